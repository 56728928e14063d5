/*
 * Turns what a script passes to a graph renderer into checked C++ values, and a failed scene build
 * into a script error. Counts stay 64-bit until they have been compared with the limit, and only
 * then are narrowed to the 32-bit capacity a scene is built with. A refusal leaves by a Lua error,
 * so a helper that returns has accepted its input.
 */
#include "engine/ui/graphs/detail/paGraphLua.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"

paGraphLuaServices luaGraphServices(lua_State* L, const char* owner)
{
    // A null engine ends in the same error as a missing renderer, so the textureManager lookup
    // further down can use engine without a test of its own.
    auto* engine = static_cast<CEngineServices*>(luaCheckClassArgument(L, &g_CEngineServicesClassInfo, 2));
    auto* renderer = engine ? static_cast<CRenderInterface*>(engine->findService("renderInterface")) : nullptr;
    if (!renderer || !renderer->getBackEnd())
        luaL_error(L, "%s: the engine has no renderInterface service", owner);
    auto* textures = static_cast<paTextureManager*>(engine->findService("textureManager"));
    if (!textures)
        luaL_error(L, "%s: the engine has no textureManager service", owner);
    return {renderer->getBackEnd(), textures};
}

uint32_t luaGraphCount(lua_State* L, int argument, int64_t value, const char* what)
{
    // Both ends are allowed: 0 and 1048576 pass, 1048577 is refused. The message prints the value
    // as a double because Lua's formatter has no 64-bit integer conversion.
    if (value < 0 || value > kMaxGraphVertices)
        luaL_argerror(L, argument,
                      lua_pushfstring(L, "%s %f is outside 0 to %d", what, double(value), int(kMaxGraphVertices)));
    return uint32_t(value);
}

uint32_t luaGraphVertexCapacity(lua_State* L, const char* owner, int64_t vertices)
{
    // Tested before the cast, which would turn -1 into 4294967295.
    if (vertices < 0 || vertices > kMaxGraphVertices)
        luaL_error(L, "%s: %f vertices a frame is more than the %d a renderer may hold", owner, double(vertices),
                   int(kMaxGraphVertices));
    return uint32_t(vertices);
}

void luaGraphBuildError(lua_State* L, const paLuaClassInfo* info, const char* name, paGraphScene::Failure failure)
{
    // Anything but DatabaseExists is reported as the batch, so call this only after a build that
    // did not return None.
    if (failure == paGraphScene::Failure::DatabaseExists)
        luaL_error(L, "%s: a scene named \"%s_database\" exists already", info->name, name);
    luaL_error(L, "%s: the vertex batch \"%s_immediate\" could not be made", info->name, name);
    // luaL_error does not return but is declared as if it did; this keeps the [[noreturn]] promise
    // for the compiler.
    __builtin_unreachable();
}

void luaGraphPoints(lua_State* L, int index, const char* method, std::vector<vec2>& out)
{
    luaL_checktype(L, index, LUA_TTABLE);
    const size_t n = lua_objlen(L, index);
    // Refused before the resize, so an oversized table allocates nothing.
    if (n > size_t(kMaxGraphVertices))
        luaL_error(L, "%s: %d points are more than %d", method, int(n > INT32_MAX ? INT32_MAX : n),
                   int(kMaxGraphVertices));
    out.resize(n);
    // One pop for each push keeps the Lua stack at the same depth however many points there are. A
    // bad entry raises its error after out was resized and the entries before it were copied.
    for (size_t i = 0; i < n; ++i) {
        lua_rawgeti(L, index, int(i + 1));
        const auto* point = static_cast<const vec2*>(luaToClassInstance(L, &g_vec2ClassInfo, -1));
        if (!point)
            luaL_error(L, "%s: the points' entry [%d] is not a vec2", method, int(i + 1));
        out[i] = *point;
        lua_pop(L, 1);
    }
}
