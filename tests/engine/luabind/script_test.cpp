// Runs each Lua assertion script of the scripts folder in a fresh state with
// the test classes bound into `native`.
#include "lua_test_support.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
std::vector<std::string> scriptNames()
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(TV_LUABIND_SCRIPTS)) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0)
                names.push_back(name.substr(0, name.size() - 4));
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class LuaScripts : public LuaFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(LuaScripts, Bridge)
{
    std::ifstream file(std::string(TV_LUABIND_SCRIPTS) + "/" + GetParam() + ".lua");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    ok(text.str());
}

INSTANTIATE_TEST_SUITE_P(Bridge, LuaScripts, ::testing::ValuesIn(scriptNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
}
