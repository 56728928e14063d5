#pragma once
// The field's script state with a job manager (one worker per queue) bound
// as the global "manager", for scripts that create, push and wait for the
// fielding jobs.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaClass.h"
#include "tests/game/players/field_lua_fixture.h"

#include <memory>

namespace fieldingtest {

class FieldingJobsLuaTest : public playertest::FieldLuaTest {
protected:
    void SetUp() override
    {
        FieldLuaTest::SetUp();
        const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
        manager.reset(new CJobManager(configs, 64, 16));
        paJobType::registerAll();
        lua_getglobal(L, "native");
        {
            paLuaTableScope scope(L);
            luaRegisterCJobManager(scope);
        }
        luaPushObjectPointer(L, &g_CJobManagerClassInfo, manager.get());
        lua_setglobal(L, "manager");
    }
    void TearDown() override
    {
        FieldLuaTest::TearDown();
        manager.reset();
    }

    std::unique_ptr<CJobManager> manager;
};

} // namespace fieldingtest
