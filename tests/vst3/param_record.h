// The core's record of one parameter, as the VST3 tests look it up.
#pragma once

#include <gtest/gtest.h>

#include "zbc.h"

namespace zbtest {

// Asking for an id the core does not know fails the test.
inline ZbcParamInfo rec(int id) {
    ZbcParamInfo r{};
    EXPECT_EQ(zbc_param_info(unsigned(id), &r), 0) << id;
    return r;
}

} // namespace zbtest
