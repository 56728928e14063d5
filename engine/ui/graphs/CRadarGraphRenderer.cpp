/*
 * Keeps an ordered list of watched shapes, advances them, and gathers their geometry into one list
 * that the scene draws. Adding, removing, updating and rendering all drop ended shapes first, so
 * the loops that follow can use each pointer without a test. In a frame, update comes before
 * render, because the shapes rebuild their outlines in update and render only reads them.
 * Disposing releases the scene but leaves the list, so shapes can still be updated while render
 * does nothing.
 */
#include "engine/ui/graphs/CRadarGraphRenderer.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/ui/graphs/CRadarGraphShape.h"
#include "engine/ui/graphs/detail/paGraphLua.h"

paGraphScene::Failure CRadarGraphRenderer::build(PRenderInterface* renderInterface, paTextureManager* textures,
                                                 const char* name, uint32_t countA, uint32_t countB,
                                                 const char* textureName)
{
    return m_scene.build(renderInterface, textures, name, kVerticesPerUnit * countA * countB, textureName);
}

void CRadarGraphRenderer::dropEnded()
{
    // A watch tests false once its shape has ended. Erasing shifts only the unique_ptrs, so the
    // surviving watches keep their addresses.
    std::erase_if(m_shapes, [](const std::unique_ptr<paLuaWatched<CRadarGraphShape>>& s) { return !*s; });
}

void CRadarGraphRenderer::addShape(CRadarGraphShape* shape)
{
    dropEnded();
    // A null shape is ignored, which keeps the list free of entries that never pointed at
    // anything.
    if (shape)
        m_shapes.push_back(std::make_unique<paLuaWatched<CRadarGraphShape>>(shape));
}

void CRadarGraphRenderer::removeShape(CRadarGraphShape* shape)
{
    dropEnded();
    for (auto it = m_shapes.begin(); it != m_shapes.end(); ++it) {
        if ((*it)->get() == shape) {
            m_shapes.erase(it);
            // Leaving at once matters: the erase has invalidated the iterator, and a shape listed
            // twice must keep its second entry.
            return;
        }
    }
}

void CRadarGraphRenderer::update(float dt)
{
    dropEnded();
    for (const auto& shape : m_shapes)
        shape->get()->update(dt);
}

void CRadarGraphRenderer::render(PRenderInterface* renderInterface)
{
    dropEnded();
    if (m_shapes.empty() || isDisposed())
        return;
    // Cleared once, before the loop, because each shape appends to the same geometry; clearing per
    // shape would leave only the last one.
    m_geometry.clear();
    for (const auto& shape : m_shapes)
        shape->get()->buildGeometry(m_geometry);
    m_scene.draw(renderInterface, m_geometry);
}

std::vector<CRadarGraphShape*> CRadarGraphRenderer::shapes() const
{
    // Being const, this cannot prune the list, so it skips ended shapes as it copies the pointers.
    std::vector<CRadarGraphShape*> out;
    for (const auto& shape : m_shapes)
        if (*shape)
            out.push_back(shape->get());
    return out;
}

// ---- Lua ------------------------------------------------------------------------------------

namespace {

void radarGraphConstruct(lua_State* L, const paLuaClassInfo* info, void* storage, int)
{
    const int instance = lua_gettop(L);
    const paGraphLuaServices services = luaGraphServices(L, "CRadarGraphRenderer");
    const char* name = luaL_checkstring(L, 3);
    const uint32_t countA = luaGraphCount(L, 4, luaL_checkinteger(L, 4), "countA");
    const uint32_t countB = luaGraphCount(L, 5, luaL_checkinteger(L, 5), "countB");
    const char* textureName = luaL_checkstring(L, 6);
    // Checked in 64 bits because build multiplies in 32, where 65536 x 16384 x 4 would wrap to 0.
    luaGraphVertexCapacity(L, "CRadarGraphRenderer",
                           int64_t(countA) * int64_t(countB) * CRadarGraphRenderer::kVerticesPerUnit);
    auto* renderer = ::new (storage) CRadarGraphRenderer();
    const paGraphScene::Failure failure =
        renderer->build(services.renderInterface, services.textures, name, countA, countB, textureName);
    if (failure != paGraphScene::Failure::None) {
        // The instance has not been marked as owned at this point, so a failed build must run the
        // destructor itself before raising the error.
        renderer->~CRadarGraphRenderer();
        luaGraphBuildError(L, info, name, failure);
    }
    luaMarkInstanceOwned(L, instance);
}

void radarGraphRender(CRadarGraphRenderer& self, lua_State* L, CRenderInterface* renderInterface)
{
    // render returns silently without a scene, so the script's mistake is reported here.
    if (self.isDisposed())
        luaL_error(L, "CRadarGraphRenderer.render: the renderer was disposed");
    if (!renderInterface)
        luaL_argerror(L, 2, "a CRenderInterface expected");
    self.render(renderInterface->getBackEnd());
}

} // namespace

paLuaClassInfo g_CRadarGraphRendererClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRadarGraphRenderer, g_CRadarGraphRendererRegistration);

void luaRegisterCRadarGraphRenderer(paLuaTableScope& scope)
{
    using C = CRadarGraphRenderer;
    luaRunClassRegistration(scope, g_CEngineServicesRegistration);
    luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
    // addShape and removeShape take a shape, so its class is registered before this one.
    luaRunClassRegistration(scope, g_CRadarGraphShapeRegistration);
    luaBeginClass<C>(scope, "CRadarGraphRenderer")
        .ownedConstructor(radarGraphConstruct, 5)
        .method("dispose", &C::dispose)
        .method("addShape", &C::addShape)
        .method("removeShape", &C::removeShape)
        .method("update", &C::update)
        .method("render", &radarGraphRender);
}
