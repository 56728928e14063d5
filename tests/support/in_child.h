#pragma once
// Runs a test's body in a child process (GoogleTest's death-test machinery),
// for a test that leaves process-wide state behind for good (a heap, every
// segment of the arena, the first id of the process): the test then passes
// in any order and when the program is run again in the same process
// (--gtest_repeat). The child's failures are printed with the test's.
#include <gtest/gtest.h>

#include <cstdlib>

#define TV_EXPECT_IN_CHILD(body)                                                                                      \
    EXPECT_EXIT(                                                                                                      \
        {                                                                                                             \
            body;                                                                                                     \
            std::exit(::testing::Test::HasFailure() ? 1 : 0);                                                         \
        },                                                                                                            \
        ::testing::ExitedWithCode(0), "")
