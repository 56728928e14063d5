/*
 * Compares vectors and quaternions component by component within an absolute tolerance and returns
 * a gtest AssertionResult, so that a failing EXPECT_TRUE prints both the computed and the wanted
 * values. A NaN component fails, since no ordered comparison with NaN is true. A tolerance of 0
 * asks for equal values but still takes -0 and 0 as equal.
 */
#pragma once
// Comparisons within a tolerance for the math tests.
#include "engine/core/math/paQuat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

constexpr float kTol = 1e-5f;
const float kPi = 3.14159265f;
const float kHalfRoot2 = 0.70710678f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

inline ::testing::AssertionResult nearVec(const vec2& got, const vec2& want, float tol = kTol)
{
    if (std::fabs(got.x - want.x) <= tol && std::fabs(got.y - want.y) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ") want (" << want.x << ", "
                                         << want.y << ")";
}

inline ::testing::AssertionResult nearVec(const vec3& got, const vec3& want, float tol = kTol)
{
    if (std::fabs(got.x - want.x) <= tol && std::fabs(got.y - want.y) <= tol && std::fabs(got.z - want.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                         << want.x << ", " << want.y << ", " << want.z << ")";
}

// The sign counts here: (0, 0, 0, 1) against (0, 0, 0, -1) differs by 2 in w and fails.
inline ::testing::AssertionResult nearQuat(const quat& got, const quat& want, float tol = kTol)
{
    if (std::fabs(got.x - want.x) <= tol && std::fabs(got.y - want.y) <= tol && std::fabs(got.z - want.z) <= tol &&
        std::fabs(got.w - want.w) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << ", " << got.w
                                         << ") want (" << want.x << ", " << want.y << ", " << want.z << ", " << want.w
                                         << ")";
}

// q or -q: both are the same rotation.
inline ::testing::AssertionResult sameRotation(const quat& got, const quat& want, float tol = kTol)
{
    if (nearQuat(got, want, tol))
        return ::testing::AssertionSuccess();
    // If this fails too, the message shows want negated, because it comes from the second
    // comparison.
    return nearQuat(got, quat(-want.x, -want.y, -want.z, -want.w), tol);
}

inline uint32_t fourthWord(const vec3& v)
{
    // Copies bytes 12 to 15 of the object as raw bits, so a vec3 has to occupy at least 16 bytes.
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const char*>(&v) + 12, 4);
    return w;
}
