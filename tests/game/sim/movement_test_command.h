#pragma once
// A movement command kind for the tests ("CTestMoveCommand", Lua base
// CMovementCommand): at its target when within half a metre of it, with
// predicates set from its constructor; it counts its destructions. Beside it
// the command kinds' queueing operation for a queue that is a named member
// of the state (queueTestCommand, and the Lua function of that name), and
// testGuid(n), a guid from its raw number.
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/movement/CMovementCommand.h"
#include "game/sim/movement/CMovementCommandQueue.h"
#include "game/sim/movement/CMovementCommandQueueConfig.h"

#include <cstdint>

namespace simtest {

class TestMoveCommand;
inline paLuaClassInfo g_TestMoveCommandClassInfo;

class TestMoveCommand final : public CMovementCommand {
public:
    static inline int32_t s_destroyed = 0;

    explicit TestMoveCommand(vec2 target = {}, bool inherits = false) : target(target), inherits(inherits) {}
    ~TestMoveCommand() override { ++s_destroyed; }

    const paLuaClassInfo* getClassInfo() const override { return &g_TestMoveCommandClassInfo; }
    void computeIntent(const CMovementCommandStep&, CMovementIntent*) override {}
    paString instanceName() const override { return paString::fromCString("TestMove"); }
    paString factoryName() const override { return paString::fromCString("kuTestMove"); }
    int32_t typeId() const override { return -1; }
    bool isAtTarget(const vec2& position, Time) const override
    {
        const float dx = position.x - target.x;
        const float dy = position.y - target.y;
        return dx * dx + dy * dy <= 0.25f;
    }
    bool inheritsPriorContext() const override { return inherits; }

    vec2 target;
    bool inherits;
};

}  // namespace simtest

PA_LUA_CLASS(simtest::TestMoveCommand, simtest::g_TestMoveCommandClassInfo);

namespace simtest {

// Pushes {startTime, guid} into the queue member `queueName`, adds the
// command under the guid and releases what the push dropped. False when the
// state lacks the queue or the config.
inline bool queueTestCommand(CGameEntityManager& state, const char* queueName, CGuid guid,
                             CMovementCommand* command, Time startTime)
{
    auto* queue = static_cast<CMovementCommandQueue*>(state.findNamed(queueName));
    const CMovementCommandQueueConfig* config = CMovementCommandQueueConfig::find(state);
    if (!queue || !config)
        return false;
    CMovementCommandReleased released;
    queue->push(guid, startTime, *config, &released);
    state.addReference(guid, command, command, nullptr);
    for (int32_t i = 0; i < released.count; ++i)
        state.releaseReference(released.guids[i]);
    return true;
}

inline void luaQueueTestCommand(CGameEntityManager& state, const char* queueName, CGuid guid,
                                TestMoveCommand* command, Time startTime, lua_State* L)
{
    if (guid.isZero())
        luaL_error(L, "queueTestCommand: the zero guid names no command");
    if (!queueTestCommand(state, queueName, guid, command, startTime))
        luaL_error(L, "queueTestCommand: no queue %s or no config", queueName);
}

// Scripts make guids only through a manager: the tests name them by number.
inline CGuid testGuid(paLuaInteger raw) { return CGuid(uint64_t(raw.value)); }

inline void luaRegisterTestMoveCommand(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<TestMoveCommand, CMovementCommand>(scope, "CTestMoveCommand")
        .handleConstructor<vec2>()
        .registerVtable(TestMoveCommand());
    luaAddFunction(scope, "queueTestCommand", &luaQueueTestCommand);
    luaAddFunction(scope, "testGuid", &testGuid);
}

}  // namespace simtest
