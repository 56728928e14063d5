/*
 * Lets a Lua script initialise a crack renderer from a pitch crack shape. The shape is wrapped in
 * an adapter that forwards the renderer's geometry queries to it, and init receives both the
 * adapter and the shape. The adapter holds a bare pointer, so the shape has to outlive it, and the
 * binding ties the shape to the renderer's Lua object for that.
 */
#include "game/app/script/paPitchCrackShapeView.h"

#include "engine/asset/paAssetManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/sceneasset/marks/CPitchCrackRenderer.h"
#include "engine/sceneasset/marks/IPitchCracksGeometry.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"
#include "game/rules/pitch/CPitchCracks.h"

namespace {

class paPitchCracksShapeView final : public IPitchCracksGeometry {
public:
    explicit paPitchCracksShapeView(const CPitchCracksShape* shape) : m_shape(shape) {}

    int32_t geometryChangeIndex() const override { return m_shape->changeIndex; }
    float geometryHalfWidth() const override { return m_shape->halfWidth; }
    int32_t geometryCrackCount() const override { return m_shape->crackCount(); }
    int32_t geometryFirstPoint(int32_t crack) const override { return m_shape->crackStart(crack); }
    int32_t geometryPointCount(int32_t crack) const override { return m_shape->crackVertexCount(crack); }
    int32_t geometryTotalPoints() const override { return m_shape->vertexCount(); }
    vec2 geometryPoint(int32_t point) const override { return m_shape->vertex(point); }
    float geometryAlpha(int32_t point) const override { return m_shape->alpha(point); }

private:
    // Not owned, and the overrides dereference it without a test, which is why
    // makePitchCracksShapeView builds a view only for a non-null shape.
    const CPitchCracksShape* m_shape;
};

// The renderer keeps the shape alive while it reads it.
void luaCrackRendererInit(CPitchCrackRenderer& r, lua_State* L, paAssetManager* assets, paTextureManager* textures,
                          CPitchCracksShape* shape, CMaterialGroups* materialGroups, CShadowStage* shadows)
{
    // Adding the shaders while locked down stops native callers; a script is told.
    if (assets && assets->isLockedDown() && !assets->findAssetOf<CDatabase>("shaders/fx_cracks.shader.pc.zada#Database"))
        luaL_error(L, "CPitchCrackRenderer.init: asset manager \"%s\" is locked down; \"fx_cracks\" is not loaded",
                   assets->getManagerName().c_str());
    r.init(assets, textures, makePitchCracksShapeView(shape), shape, materialGroups, shadows);
    // Index 4 is the shape: the script's arguments count from the renderer at 1, then assets at 2
    // and textures at 3, while the parameter L takes no slot.
    luaKeepWith(L, 1, CPitchCrackRenderer::kKeptShape, 4);
}

} // namespace

std::unique_ptr<IPitchCracksGeometry> makePitchCracksShapeView(const CPitchCracksShape* shape)
{
    return shape ? std::make_unique<paPitchCracksShapeView>(shape) : nullptr;
}

PA_LUA_REGISTRATION(luaRegisterCPitchCrackRendererInit, g_CPitchCrackRendererInitRegistration);

void luaRegisterCPitchCrackRendererInit(paLuaTableScope& scope)
{
    // Has to come before luaContinueClass, which adds "init" to a class already registered. Going
    // through the list means nothing runs twice if the class was reached earlier.
    luaRunClassRegistration(scope, g_CPitchCrackRendererRegistration);
    luaRunClassRegistration(scope, g_CPitchCracksRegistration);
    luaContinueClass<CPitchCrackRenderer>(scope).method("init", luaCrackRendererInit);
}
