#pragma once
// A thick line through a series of points, with an optional filled area
// down (or up) to a baseline, drawn straight into whatever target the
// render interface has bound. Points are virtual pixels of the 1280 by 720
// screen; the renderer's own scene (see detail/paGraphScene.h) draws them
// in normalised device coordinates with one texture.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/ui/graphs/detail/paGraphScene.h"

#include <cstdint>
#include <vector>

class CRenderInterface;

class CLineGraphRenderer {
public:
    // A frame holds one table of up to maxPoints points: 2 fill and 2 line
    // vertices a point.
    static constexpr uint32_t kVerticesPerPoint = 4;

    CLineGraphRenderer() = default;
    ~CLineGraphRenderer() { dispose(); }
    CLineGraphRenderer(const CLineGraphRenderer&) = delete;
    CLineGraphRenderer& operator=(const CLineGraphRenderer&) = delete;

    paGraphScene::Failure build(PRenderInterface* renderInterface, paTextureManager* textures, const char* name,
                                uint32_t maxPoints, const char* textureName);
    // The texture, the vertex batch and the scene go; a second call does nothing.
    void dispose() { m_scene.release(); }
    bool isDisposed() const { return !m_scene.isBuilt(); }

    // The fill (only when fillColour's alpha is above 0), then the line.
    void renderTable(PRenderInterface* renderInterface, const std::vector<vec2>& points, float baselineY,
                     float thickness, const vec4& lineColour, const vec4& fillColour);
    // The same geometry, without drawing: an empty list gives no batch.
    static void buildGeometry(paGraphGeometry& out, const std::vector<vec2>& points, float baselineY,
                              float thickness, const vec4& lineColour, const vec4& fillColour);

    const paGraphScene& scene() const { return m_scene; }
    // Where the binding reads a script's points, kept to save allocations.
    std::vector<vec2>& pointScratch() { return m_points; }

private:
    paGraphScene m_scene;
    paGraphGeometry m_geometry;
    std::vector<vec2> m_points;
};

PA_LUA_CLASS(CLineGraphRenderer, g_CLineGraphRendererClassInfo);
extern int32_t g_CLineGraphRendererRegistration;
// "CLineGraphRenderer"(engine, name, maxPoints, textureName): renderTable,
// dispose. A name whose scene exists already is a Lua error.
void luaRegisterCLineGraphRenderer(paLuaTableScope& scope);
