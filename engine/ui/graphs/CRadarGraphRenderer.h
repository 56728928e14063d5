#pragma once
// Draws a list of radar shapes (CRadarGraphShape), each filled and outlined,
// straight into whatever target the render interface has bound, through a
// scene of its own (see detail/paGraphScene.h). The shapes are the scripts':
// the list watches them, and one that ends drops out of it.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/ui/graphs/detail/paGraphScene.h"

#include <cstdint>
#include <memory>
#include <vector>

class CRadarGraphShape;

class CRadarGraphRenderer {
public:
    static constexpr uint32_t kVerticesPerUnit = 4;

    CRadarGraphRenderer() = default;
    ~CRadarGraphRenderer() { dispose(); }
    CRadarGraphRenderer(const CRadarGraphRenderer&) = delete;
    CRadarGraphRenderer& operator=(const CRadarGraphRenderer&) = delete;

    // The vertex batch holds 4 x countA x countB vertices a frame.
    paGraphScene::Failure build(PRenderInterface* renderInterface, paTextureManager* textures, const char* name,
                                uint32_t countA, uint32_t countB, const char* textureName);
    void dispose() { m_scene.release(); }
    bool isDisposed() const { return !m_scene.isBuilt(); }

    // A shape added twice is advanced and drawn twice; removing takes out
    // its first entry, and one not listed changes nothing.
    void addShape(CRadarGraphShape* shape);
    void removeShape(CRadarGraphShape* shape);
    void update(float dt);
    // Every shape in list order; nothing without shapes.
    void render(PRenderInterface* renderInterface);

    // The listed shapes still alive, in order.
    std::vector<CRadarGraphShape*> shapes() const;
    const paGraphScene& scene() const { return m_scene; }

private:
    void dropEnded();

    std::vector<std::unique_ptr<paLuaWatched<CRadarGraphShape>>> m_shapes;
    paGraphScene m_scene;
    paGraphGeometry m_geometry;
};

PA_LUA_CLASS(CRadarGraphRenderer, g_CRadarGraphRendererClassInfo);
extern int32_t g_CRadarGraphRendererRegistration;
// "CRadarGraphRenderer"(engine, name, countA, countB, textureName): addShape,
// removeShape, update, render, dispose. A name whose scene exists already
// is a Lua error.
void luaRegisterCRadarGraphRenderer(paLuaTableScope& scope);
