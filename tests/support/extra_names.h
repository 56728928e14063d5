#pragma once
// A test hook for the digest tests: with TV_EXTRA_NAMES=<count> in the
// environment, the program interns that many unrelated permanent names, in a
// scrambled order (paPermanentNames::internUnrelatedNames), before its first
// test. Name ids that depended on what a process interned before would then
// differ from a plain run's, and so would every digest that holds one; the
// digest tests run again this way (tests/CMakeLists.txt,
// scripts/fma-check.sh) and must give the same bytes.
#include "engine/core/text/paPermanentNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tvtest {

constexpr const char* kExtraNamesVariable = "TV_EXTRA_NAMES";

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
            paPermanentNames::internUnrelatedNames(int32_t(std::atoi(count)), 0x2545F491u);
    }
};

// One environment per program, however many test files include this.
inline ::testing::Environment* const g_extraNamesEnvironment =
    ::testing::AddGlobalTestEnvironment(new ExtraNamesEnvironment);

} // namespace tvtest
