#pragma once
// Handlers for the headless device's broken-rule reports: fail the test, or
// collect the rules into a std::vector<plat::gfx::Violation> given as user.
#include "platform/gfx/checker.h"

#include <gtest/gtest.h>

#include <vector>

namespace tvtest {

inline void failOnDeviceRule(void*, plat::gfx::Violation violation, const char* message)
{
    ADD_FAILURE() << plat::gfx::violationName(violation) << ": " << message;
}

inline void collectDeviceRule(void* user, plat::gfx::Violation violation, const char*)
{
    static_cast<std::vector<plat::gfx::Violation>*>(user)->push_back(violation);
}

} // namespace tvtest
