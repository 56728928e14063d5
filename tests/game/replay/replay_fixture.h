#pragma once
// A bridge state with every registration of the list run (the replay classes
// among them) and the natives copied into the globals, plus test systems whose
// payloads the test decides and playback instances that record their calls.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/replay/CReplaySystem.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace tvtest {

// Writes `payload` (when due), or asks for more bytes than any writer has.
class TestReplaySystem : public CReplaySystem {
public:
    using CReplaySystem::CReplaySystem;
    void record(CReplayRecordWriter& writer, int32_t) override
    {
        ++records;
        if (oversize)
            writer.write(payload.data(), writer.capacity + 1);
        else
            writer.write(payload.data(), int32_t(payload.size()));
    }
    float getRecordInterval() const override { return interval; }
    int32_t beginRecording(const CIdList*, uint8_t id) override { return 100 + id; }

    std::vector<uint8_t> payload{1, 2, 3};
    float interval = 1.0f / 30.0f;
    bool oversize = false;
    int32_t records = 0;
};

struct PlaybackCall {
    std::vector<uint8_t> payload0, payload1;
    int64_t time0, time1;
    float t;
    int32_t value;
};

class TestReplayPlayback : public CReplaySystemPlaybackInstance {
public:
    using CReplaySystemPlaybackInstance::CReplaySystemPlaybackInstance;
    void playbackFrame(CReplayRecordReader& r0, const uint8_t* record0, CReplayRecordReader& r1,
                       const uint8_t* record1, float t, int32_t value) override
    {
        PlaybackCall c;
        c.payload0.resize(size_t(r0.size));
        c.payload1.resize(size_t(r1.size));
        r0.read(c.payload0.data(), r0.size);
        r1.read(c.payload1.data(), r1.size);
        c.time0 = paReplayFrame::readTime(record0).microseconds;
        c.time1 = paReplayFrame::readTime(record1).microseconds;
        c.t = t;
        c.value = value;
        calls.push_back(c);
    }
    CReplaySystemPlaybackLocation getPlaybackLocation() const override { return location; }
    int32_t beginPlayback(const CIdList*) override { return 7; }

    CReplaySystemPlaybackLocation location = kReplayBeforeAnimation;
    std::vector<PlaybackCall> calls;
};

} // namespace tvtest

PA_LUA_CLASS(tvtest::TestReplaySystem, g_TestReplaySystemClassInfo);
PA_LUA_CLASS(tvtest::TestReplayPlayback, g_TestReplayPlaybackClassInfo);

namespace tvtest {

// The physics replay recording: the ring buffer `ring`, its system `physics`
// in `manager`'s frame-end list, a recording `context` and `ids`.
inline constexpr const char* kPhysicsReplayRecordingLua = R"lua(
            ring = CReplayRingBuffer()
            ring:initialise(256, 256 * 240)
            physics = CPhysicsReplaySystem(ring, 'physics')
            manager = CReplayManager()
            manager:addFrameEndReplaySystem(physics)
            context = CReplayRecordingContext()
            ids = CIdList(CIdManager())
)lua";

// A ball in a physics scene (`scene`, `params`, its simulation `task`) and
// its release, dropped onto the ground; deliver(frames) releases it and
// steps that many frames.
inline constexpr const char* kDroppedBallSceneLua = R"lua(
            scene = CPhysicsScene(CIdManager(), nil, nil)
            createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.07, mass = 0.16,
                                            friction = 0.5, restitution = 0.5})
            params = CPhysicsSceneParams()
            params.groundFriction, params.groundRestitution = 0.5, 0.5
            scene.params = params
            task = CPhysicsSimulationTask(120, params)
            scene.physicsProcess:addTask(task)
            release = CPhysicsState()
            scene:writeToPhysicsState(release)
            release.time = Time.FromMicroseconds(1000000)
            -- Dropped from 3 cm at 2 m/s: the ball lands within the second step.
            release.position = vec3(0, 0.066, 0)
            release.velocity = vec3(0, -2, 0)
            function deliver(frames)
                task:initPhysicsState(release)
                for f = 1, frames do
                    task:advanceToTime(Time.FromMicroseconds(1000000 + f * 16667))
                    scene.physicsProcess:update()
                end
            end
)lua";

void registerReplayTestClasses(paLuaTableScope& scope);

class ReplayLuaTest : public LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunAllClassRegistrations(scope);
        luaRegisterCIdManager(scope);
        luaRegisterCIdListBase(scope);
        luaRegisterBitMasks(scope);
        luaRegisterVec2(scope);
        luaRegisterVec4(scope);
        luaRegisterQuat(scope);
        luaRegisterFrame(scope);
        luaRegisterTime(scope);
        registerReplayTestClasses(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        ASSERT_EQ(runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
        currentLuaState = L;
    }

    // The native object of a global, as the class.
    template <class T>
    T* global(const char* name)
    {
        lua_getglobal(L, name);
        T* object = static_cast<T*>(luaToClassInstance(L, paLuaClassOf<T>::info(), -1));
        lua_settop(L, -2);
        return object;
    }
    void run(const std::string& code) { ASSERT_EQ(runLua(L, code), ""); }
};

} // namespace tvtest
