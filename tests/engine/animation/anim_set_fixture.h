#pragma once
// Small packed animation sets for the clip, provider and script tests: a
// three-node skeleton and clips with a translation, a rotation and events.
#include "engine/animation/paAnimationClasses.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "tools/blobpack/animblob.h"

#include <string>
#include <vector>

namespace animtest {

inline animblob::Clip clip(const std::string& name, float duration, std::vector<animblob::Event> events = {})
{
    animblob::Clip c;
    c.name = name;
    c.duration = duration;
    c.sampleRate = 30;
    c.keyCount = uint16_t(duration * 30.0f + 1.5f);
    animblob::Channel move;
    move.node = "root";
    move.kind = animblob::Translation;
    move.format = 16;
    animblob::Channel turn;
    turn.node = "spine";
    turn.kind = animblob::Rotation;
    turn.format = 16;
    for (uint16_t k = 0; k < c.keyCount; ++k) {
        move.values.push_back({float(k) * 0.1f, 0, 0, 0});
        turn.values.push_back({0, 0, 0, 1});
    }
    c.channels = {move, turn};
    c.metadata.events = std::move(events);
    return c;
}

// Nodes root (all three channels), spine and head (rotation), or others.
inline animblob::Set set(std::vector<animblob::Clip> clips,
                         std::vector<animblob::Node> nodes = {{"root", 7}, {"spine", 1}, {"head", 1}})
{
    animblob::Set s;
    s.nodes = std::move(nodes);
    s.clips = std::move(clips);
    return s;
}

// The value types the animation classes use, the registration list and the
// animation classes, as the program's root has them.
inline void registerAnimationScripting(paLuaTableScope& scope)
{
    luaRegisterVec2(scope);
    luaRegisterVec3(scope);
    luaRegisterQuat(scope);
    luaRegisterFrame(scope);
    luaRegisterTime(scope);
    luaRunAllClassRegistrations(scope);
    luaRegisterAnimationClasses(scope);
}

} // namespace animtest
