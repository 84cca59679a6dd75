// "Quorvane Basic": the factory state written over the table defaults when a product starts
// without a last state, and the first factory preset of both editors.
#pragma once

#include <cstdint>

struct ZBParamPair {
    int32_t id;
    float value;
};

constexpr int kZBQuorvaneBasicCount = 43;

// Every id except the five meters, in the order the pairs are applied.
extern const ZBParamPair kZBQuorvaneBasic[kZBQuorvaneBasicCount];
