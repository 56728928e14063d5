#pragma once
// A test hook for the digest tests: with TV_EXTRA_NAMES=<count> in the
// environment, the program interns that many unrelated permanent names, in a
// scrambled order, before its first test. Name ids that depended on what a
// process interned before would then differ from a plain run's, and so would
// every digest that holds one; the digest tests run again this way
// (tests/CMakeLists.txt, scripts/fma-check.sh) and must give the same bytes.
#include "engine/core/text/paPermanentNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tvtest {

constexpr const char* kExtraNamesVariable = "TV_EXTRA_NAMES";

// Interns `count` names "extra_name_<n>" in an order scrambled by `seed`.
inline void internExtraNames(int32_t count, uint32_t seed)
{
    std::vector<int32_t> order(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
        order[size_t(i)] = i;
    uint32_t x = seed | 1u;
    for (int32_t i = count - 1; i > 0; --i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::swap(order[size_t(i)], order[x % uint32_t(i + 1)]);
    }
    for (const int32_t n : order) {
        char name[32];
        snprintf(name, sizeof name, "extra_name_%d", int(n));
        paPermanentNames::idOf(name);
    }
}

// The variable a second process of a two-process test gets: more extra names
// than this process interned, so that the two processes' tables differ.
inline std::string extraNamesForSecondProcess()
{
    const char* count = std::getenv(kExtraNamesVariable);
    return std::string(kExtraNamesVariable) + "=" + std::to_string((count ? std::atoi(count) : 0) + 257);
}

class ExtraNamesEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* count = std::getenv(kExtraNamesVariable);
        if (count && *count)
            internExtraNames(int32_t(std::atoi(count)), 0x2545F491u);
    }
};

// One environment per program, however many test files include this.
inline ::testing::Environment* const g_extraNamesEnvironment =
    ::testing::AddGlobalTestEnvironment(new ExtraNamesEnvironment);

} // namespace tvtest
