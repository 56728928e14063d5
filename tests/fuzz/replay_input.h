#pragma once
// One input of the replay fuzz target, shared with the test that replays its
// corpus: arbitrary frame records appended to a ring buffer and played back
// through the replay core and its playback instances (the base, the physics
// replay with a held-ball joint lookup, the crowd replay with three props,
// the player visual replay and the look-at replay over players 0 to 3).
// Replays will be saved and exchanged: this is their reader.
//
// Input: two bytes that size the ring (maxCount 1 to 32, data area 64 to
// 16,447 bytes), then operations until the input ends, each an opcode byte:
//   0-3  append a record: u16 length, then that many bytes (cut at the end of
//        the input); bit 0 stamps its entries' system ids with the instances'
//        ids (chosen by each id's low byte: base, physics, crowd, player
//        visual, look-at), bit 1 makes its first entry a 212-byte physics payload at 24
//   4    dropFrom, 5 expire, 6 playback: an 8-byte time follows
//   7    reset
// After each operation the ring's invariants must hold: increasing times,
// records inside the data area and apart, no more than maxCount. After the
// input, every record's time, each midpoint and the ends are played back.
// Answers false when an invariant broke; a crash or a sanitizer report is the
// other failure.
#include "engine/animation/props/CAnimatedProp.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/replay/CPhysicsReplaySystem.h"
#include "game/replay/CReplayManagerPlaybackInstance.h"
#include "game/replay/CReplayRingBuffer.h"
#include "tests/support/lua_bridge_state.h"
#include "tests/support/scene_nodes.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

namespace replayfuzz {

struct Harness {
    lua_State* L = nullptr;
    CReplayRingBuffer* ring = nullptr;
    CReplayManagerPlaybackInstance* player = nullptr;
    CReplayPlaybackContext* context = nullptr;
    static constexpr int32_t kInstances = 6;
    uint16_t ids[kInstances] = {};

    // The fuzz target keeps one for the process; a test makes its own (the
    // bridge serves the state made last) and closes it.
    static Harness& get()
    {
        static Harness h = make();
        return h;
    }
    void close()
    {
        luaCloseBridgedState(L);
        currentLuaState = nullptr;
        L = nullptr;
    }

    static Harness make()
    {
        Harness h;
        lua_State* L = tvtest::openLuaState(luaRunAllClassRegistrations, luaRegisterCIdManager, luaRegisterCIdListBase,
                                            luaRegisterVec2, luaRegisterVec4, luaRegisterQuat, luaRegisterFrame,
                                            luaRegisterTime);
        // The joints the holders hand out: nodes of one database, made once
        // and kept for the process (a chain: ball joint, left hand, right hand).
        static tvtest::SceneNodes* joints = [] {
            auto* scene = new tvtest::SceneNodes("replayFuzzJoints");
            PNode* ball = scene->add("balljoint");
            scene->add("righthand", scene->add("lefthand", ball));
            return scene;
        }();
        PDatabase* db = joints->database();
        tvtest::SceneNodes::publish(L, "balljoint", asNode(db->findObject("balljoint")));
        tvtest::SceneNodes::publish(L, "lefthand", asNode(db->findObject("lefthand")));
        tvtest::SceneNodes::publish(L, "righthand", asNode(db->findObject("righthand")));
        const char* setup = R"lua(
            for k, v in pairs(native) do _G[k] = v end
            ring = CReplayRingBuffer()
            manager = CReplayManager()
            player = CReplayManagerPlaybackInstance(manager)
            context = CReplayPlaybackContext()
            base = CReplaySystemPlaybackInstance(ring, 'base')
            physics = CPhysicsReplaySystemPlaybackInstance(ring, 'physics')
            crowd = CCrowdReplaySystemPlaybackInstance(ring, 'crowd')
            for i = 1, 3 do crowd:addProp(CAnimatedProp()) end
            visual = CPlayerVisualReplaySystemPlaybackInstance(ring, 'visual')
            InitIdPoolType(CAttachmentInfo)
            InitIdPoolType(CActorModel)
            local playerIds = CIdManager()
            for _ = 0, 3 do playerIds:allocateId(0) end
            visual.attachmentInfoPool, visual.actorModelPool = CIdPool[CAttachmentInfo](4), CIdPool[CActorModel](4)
            for id = 0, 3 do
                visual.attachmentInfoPool:insert(id, CAttachmentInfo(), playerIds)
                -- Player 3 has no model: his attachment alone changes.
                if id < 3 then visual.actorModelPool:insert(id, CActorModel(), playerIds) end
            end
            physics.ballObject = CBallObject()
            physics.ballPosition = CBallPosition()
            physics.physicsScene = CPhysicsScene()
            physics.ballPlayerCollisionProcess = CBallPlayerCollisionProcess()
            objects = CGameObjectManager()
            physics.gameObjectManager = objects
            local nodes = {balljoint = balljoint, lefthand_balljoint = lefthand, righthand_balljoint = righthand}
            for id = 0, 3 do
                local holder = {}
                CGameObject.init(holder, id)
                function holder:getJoint(name) return nodes[name] end
                objects:addGameObject(id, holder)
            end
            InitIdPoolType(CLookAtTarget)
            lookAt = CLookAtTargetReplaySystemPlaybackInstance(ring, 'lookAt', playerIds)
            lookAt.lookAtTargetPool = CIdPool[CLookAtTarget](4)
            local players = CIdList(playerIds)
            for id = 0, 3 do
                -- Player 2 has no target record: he is skipped.
                if id ~= 2 then lookAt.lookAtTargetPool:insert(id, CLookAtTarget(), playerIds) end
                players:insert(id)
            end
            -- The player animation replay over a skeleton double: player 1
            -- has no position, player 2 no IK record, player 3 no model.
            InitIdPoolType(CPositionInfo)
            InitIdPoolType(CIKTargetInfo)
            animation = CPlayerAnimationReplaySystemPlaybackInstance(ring, 'animation')
            animation.positionInfoPool = CIdPool[CPositionInfo](4)
            animation.ikTargetInfoPool = CIdPool[CIKTargetInfo](4)
            animation.actorModelPool = visual.actorModelPool
            for id = 0, 2 do
                local skeleton = visual.actorModelPool:get(id).skeleton
                skeleton:addJoint('pelvis', nil)
                skeleton:addJoint('hand_l', 'pelvis')
                skeleton:addJoint('hand_r', 'pelvis')
            end
            for id = 0, 3 do
                if id ~= 1 then animation.positionInfoPool:insert(id, CPositionInfo(), playerIds) end
                if id ~= 2 then animation.ikTargetInfoPool:insert(id, CIKTargetInfo(), playerIds) end
            end
            for _, p in ipairs({base, physics, crowd, visual, lookAt, animation}) do
                player:addReplaySystemPlaybackInstance(p)
            end
            player:beginPlayback(context, players)
        )lua";
        if (luaL_dostring(L, setup) != 0) {
            fprintf(stderr, "replay fuzz set-up: %s\n", lua_tostring(L, -1));
            __builtin_trap();
        }
        h.L = L;
        h.ring = global<CReplayRingBuffer>(L, "ring");
        h.player = global<CReplayManagerPlaybackInstance>(L, "player");
        h.context = global<CReplayPlaybackContext>(L, "context");
        h.ids[0] = paReplayFrame::systemId(paString::fromCString("base"));
        h.ids[1] = paReplayFrame::systemId(paString::fromCString("physics"));
        h.ids[2] = paReplayFrame::systemId(paString::fromCString("crowd"));
        h.ids[3] = paReplayFrame::systemId(paString::fromCString("visual"));
        h.ids[4] = paReplayFrame::systemId(paString::fromCString("lookAt"));
        h.ids[5] = paReplayFrame::systemId(paString::fromCString("animation"));
        return h;
    }

    template <class T>
    static T* global(lua_State* L, const char* name)
    {
        lua_getglobal(L, name);
        T* object = static_cast<T*>(luaToClassInstance(L, paLuaClassOf<T>::info(), -1));
        lua_settop(L, -2);
        if (!object)
            __builtin_trap();
        return object;
    }
};

inline bool invariantsHold(const CReplayRingBuffer& ring)
{
    if (ring.count() < 0 || ring.count() > ring.maxCount())
        return false;
    const uint8_t* start = ring.data();
    const uint8_t* end = start + ring.sizeBytes();
    for (int32_t i = ring.tailIndex(); i < ring.headIndex(); ++i) {
        const CReplayRingBuffer::Entry& e = ring.entry(i);
        if (e.record < start || e.length < 8 || e.record + e.length > end)
            return false;
        if (i > ring.tailIndex() && !(ring.timeAt(i - 1) < ring.timeAt(i)))
            return false;
        for (int32_t j = ring.tailIndex(); j < i; ++j) {
            const CReplayRingBuffer::Entry& f = ring.entry(j);
            if (e.record < f.record + f.length && f.record < e.record + e.length)
                return false;
        }
    }
    return true;
}

inline void play(Harness& h, Time time)
{
    const paLuaCurrentState current(h.L);
    h.player->playbackFrame(h.L, *h.context, kReplayBeforeAnimation, time);
    h.player->playbackFrame(h.L, *h.context, kReplayAfterAnimation, time);
}

inline bool feedReplayInput(Harness& h, const uint8_t* data, size_t size)
{
    const paLuaCurrentState current(h.L);
    if (size < 2)
        return true;
    h.ring->initialise(1 + (data[0] & 31), 64 + ((data[1] & 0x7F) << 7) + (data[1] >> 7));
    size_t at = 2;
    auto take = [&](void* out, size_t n) {
        const size_t got = size - at < n ? size - at : n;
        std::memset(out, 0, n);
        std::memcpy(out, data + at, got);
        at += got;
    };
    static uint8_t record[65536];
    while (at < size) {
        const uint8_t op = data[at++] & 7;
        if (op <= 3) {
            uint16_t length;
            take(&length, 2);
            const size_t got = size - at < length ? size - at : length;
            std::memcpy(record, data + at, got);
            at += got;
            if (op & 1)
                for (int32_t i = 0; i < 5 && 12 + 6 * i + 2 <= int32_t(got); ++i)
                    paReplayFrame::writeU16(record + 12 + 6 * i, h.ids[record[12 + 6 * i] % Harness::kInstances]);
            if ((op & 2) && got >= size_t(paPhysicsReplay::kRecordBytes)) {
                paReplayFrame::writeU16(record + 12, h.ids[1]);
                paReplayFrame::writeU16(record + 14, paPhysicsReplay::kPayloadOffset);
                paReplayFrame::writeU16(record + 16, paPhysicsReplay::kPayloadBytes);
            }
            h.ring->append(record, int32_t(got));
        } else if (op == 7) {
            h.ring->reset();
        } else {
            Time t;
            take(&t.microseconds, 8);
            if (op == 4)
                h.ring->dropFrom(t);
            else if (op == 5)
                h.ring->expire(t);
            else
                play(h, t);
        }
        if (!invariantsHold(*h.ring))
            return false;
    }
    if (!h.ring->isEmpty()) {
        play(h, Time{INT64_MIN});
        play(h, Time{INT64_MAX});
        for (int32_t i = h.ring->tailIndex(); i < h.ring->headIndex(); ++i) {
            const Time t = h.ring->timeAt(i);
            play(h, t);
            if (i + 1 < h.ring->headIndex())
                play(h, Time::lerp(0.5, t, h.ring->timeAt(i + 1)));
        }
    }
    return invariantsHold(*h.ring);
}

} // namespace replayfuzz
