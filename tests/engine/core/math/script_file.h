#pragma once
// Runs a Lua test script of tests/engine/core/math/scripts in a state the
// caller has filled: "" when it ran, else its error.
#include "tests/support/lua_run.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tvtest {

inline std::string runMathScript(lua_State* L, const std::string& name)
{
    const std::string path = std::string(TV_TEST_SUPPORT_DIR "/../engine/core/math/scripts/") + name;
    std::ifstream file(path);
    if (!file.good())
        return "cannot open " + path;
    std::stringstream text;
    text << file.rdbuf();
    std::string error = loadLuaChecks(L);
    if (error.empty())
        error = runLua(L, text.str(), ("@" + name).c_str());
    return error;
}

} // namespace tvtest
