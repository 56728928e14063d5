#pragma once
// What a script over player animations starts from on a NetworkScene's
// skeleton: native's members as globals, then `provider`, `skeleton` (the
// set), `sceneNode` (the scene's root as a CNode) and
//     newPlayer(name, at, facing)
// an initialised CPlayerAnimation named name ("p1") at the vec2 at (0, 0)
// facing the vec2 facing (0, 1), with the joint class "arm" and no
// controllers. Returns the Lua error, "" when none.
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/asset/scene/CNode.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PNode.h"
#include "tests/support/lua_run.h"

#include <string>

namespace animtest {

inline std::string setPlayerScriptGlobals(lua_State* L, CAnimationProvider* provider, CAnimationSet* set,
                                          PNode* root)
{
    const std::string copied = tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end");
    if (!copied.empty())
        return copied;
    luaPushObjectPointer(L, &g_CAnimationProviderClassInfo, provider);
    lua_setglobal(L, "provider");
    luaPushObjectPointer(L, &g_CAnimationSetClassInfo, set);
    lua_setglobal(L, "skeleton");
    luaPushValue(L, CNode::of(root));
    lua_setglobal(L, "sceneNode");
    return tvtest::runLua(L, R"lua(
        function newPlayer(name, at, facing)
            local a = CPlayerAnimation()
            local classes = CJointClassSet()
            classes:registerJointClass(skeleton, "arm")
            a:initialise(name or "p1", sceneNode, at or vec2(0, 0), facing or vec2(0, 1), provider, nil, nil,
                         CBodyAnimationControllerSet(), classes, 1.0)
            return a
        end
    )lua");
}

} // namespace animtest
