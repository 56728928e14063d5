#pragma once
// The graph renderers' shared binding steps: the engine's services, the
// checked sizes and the errors a failed build raises.
#include "engine/ui/graphs/detail/paGraphScene.h"

#include <cstdint>
#include <vector>

struct lua_State;
struct paLuaClassInfo;
struct vec2;

// Above this, a renderer's vertex batch is refused: a script's counts must
// not reach the memory system's out-of-memory stop.
constexpr int64_t kMaxGraphVertices = int64_t(1) << 20;

struct paGraphLuaServices {
    PRenderInterface* renderInterface;
    paTextureManager* textures;
};
// Argument 2, the engine, and its "renderInterface" and "textureManager";
// a missing one is a Lua error naming it.
paGraphLuaServices luaGraphServices(lua_State* L, const char* owner);
// A count argument from 0 to kMaxGraphVertices, else the argument error.
uint32_t luaGraphCount(lua_State* L, int argument, int64_t value, const char* what);
// The vertices a renderer asks for, at most kMaxGraphVertices, else a Lua error.
uint32_t luaGraphVertexCapacity(lua_State* L, const char* owner, int64_t vertices);
// The Lua error of a failed build, naming the scene object.
[[noreturn]] void luaGraphBuildError(lua_State* L, const paLuaClassInfo* info, const char* name,
                                     paGraphScene::Failure failure);
// The table at index holds vec2s at 1..n (its raw length): each is copied
// into out; anything else there is a Lua error naming the entry.
void luaGraphPoints(lua_State* L, int index, const char* method, std::vector<vec2>& out);
