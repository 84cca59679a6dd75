/*
 * Holds a single test without assertions, so running it succeeds.
 */
#include <gtest/gtest.h>
TEST(Placeholder, Unit) {}
