/*
 * Turns the field lines and dots that scripts create into coloured strip vertices and draws them
 * through an immediate batch. The Lua bindings at the end call a wrapper object, which owns the
 * renderer that holds the shapes. On each draw the renderer computes one matrix, gathers the
 * visible default-shader shapes into a scratch vector and submits it, then refills that vector for
 * each visible shape with its own shader. Shapes rebuild their geometry as they are emitted, so a
 * script's change shows at the next draw. After dispose the renderer is gone: drawing does
 * nothing, and script calls that need it raise a Lua error.
 */
#include "engine/sceneasset/frame/CFieldHudLines.h"

#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/render/immediate/paShaderDrawScope.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <cmath>
#include <cstdio>

namespace {

// Texture coordinates share the paHudPoint type, so v arrives in its z member. The flat (x, z)
// pair gets yOffset as its height.
paHudVertex vertexAt(const paHudPoint& p, const vec4& colour, const paHudPoint& texCoord, float yOffset)
{
    return {{p.x, yOffset, p.z}, {colour.x, colour.y, colour.z, colour.w}, texCoord.x, texCoord.z};
}

// Colour of the joining vertices: with zero alpha as well as zero area, the joins between shapes
// add nothing visible.
const vec4 kClear(0.0f, 0.0f, 0.0f, 0.0f);

// A null length leaves LineLength untouched. The default batch passes null because it mixes lines
// of different lengths, so no single value would fit.
void setShaderValues(PShaderInstance* shader, const float matrix[16], const float* length)
{
    // A negative index means the shader has no such parameter, and the matrix is then left out.
    const int32_t index = shader->findParameter("ImmediateModeMatrix", 0, nullptr);
    if (index >= 0)
        shader->setMatrixParameter(index, matrix);
    shader->setFloatParameter("ZBias", 0.0f, 0);
    if (length)
        shader->setFloatParameter("LineLength", *length, 0);
}

} // namespace

paFieldHudLines::paFieldHudLines(PRenderInterface* renderInterface, CDatabase* shaders, const char* defaultShader)
{
    // Named after the object: 16 hex digits keep every live one distinct.
    char name[64];
    std::snprintf(name, sizeof name, "paFieldLineMarkers0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    PResult result = kPOk;
    m_database = PDatabase::create(name, &result);
    // Zero stands for "no database" from here on; the destructor tests it before destroying.
    if (result != kPOk)
        m_database = 0;
    if (PDatabase* database = PDatabase::find(m_database)) {
        PRootNode* root = createNamedRootNode(database, "root", nullptr);
        m_camera = database->createCameraNode("simpleFullScreenCamera");
        if (root && m_camera)
            root->addChild(m_camera);
    }
    // Needs m_database already set, because the instance is created inside that database.
    m_defaultShader = instanceShaderFrom(shaders, defaultShader, renderInterface);
    std::snprintf(name, sizeof name, "paFieldLineMarkersImm0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    m_immediate = std::make_unique<paImmediateRenderInstance>(renderInterface, name, kCapacity);
}

paFieldHudLines::~paFieldHudLines()
{
    // Scripts' views of the shapes end with them.
    for (const std::unique_ptr<CFieldHudLine>& line : m_lines)
        luaForgetObjectPointer(&g_CFieldHudLineClassInfo, line.get());
    for (const std::unique_ptr<CFieldHudDot>& dot : m_dots)
        luaForgetObjectPointer(&g_CFieldHudDotClassInfo, dot.get());
    // Shapes and batch go before the database: shapes may still refer to shader instances that
    // live in it.
    m_lines.clear();
    m_dots.clear();
    m_immediate.reset();
    // The database owns the shader and camera, so the pointers are only cleared here, not deleted.
    m_defaultShader = nullptr;
    m_camera = nullptr;
    if (m_database)
        PDatabase::destroy(m_database);
    m_database = 0;
}

CFieldHudLine* paFieldHudLines::addLine(int32_t controlPoints)
{
    // The vector holds pointers, so its growth never moves a shape, and the returned address stays
    // valid until this object is destroyed.
    m_lines.push_back(std::make_unique<CFieldHudLine>(controlPoints));
    return m_lines.back().get();
}

CFieldHudDot* paFieldHudLines::addDot(int32_t segments)
{
    m_dots.push_back(std::make_unique<CFieldHudDot>(segments));
    return m_dots.back().get();
}

PShaderInstance* paFieldHudLines::instanceShaderFrom(CDatabase* shaders, const char* name,
                                                     PRenderInterface* renderInterface)
{
    // The new instance belongs to this object's database, not to the one the shader group comes
    // from, so it ends with this object.
    PDatabase* own = PDatabase::find(m_database);
    if (!own || !shaders || !name)
        return nullptr;
    return createShaderInstanceForGroup(name, shaders, renderInterface, own);
}

// Appends the line to a strip that may already hold other shapes. An open line of 3 control points
// has 6 edge points and gives 1 + 6 + 2 = 9 vertices; a loop adds 2 more, making 11. A line
// without edges appends nothing.
void paFieldHudLines::emitLine(std::vector<paHudVertex>& out, CFieldHudLine& line, float yOffset,
                               const float* cameraWorld) const
{
    line.buildEdges();
    const std::vector<paHudPoint>& edges = line.getEdges();
    const std::vector<paHudPoint>& texCoords = line.getTexCoords();
    const int32_t e = int32_t(edges.size());
    if (e == 0)
        return;
    // Remembers where this line starts, so the camera-plane step below moves its own vertices and
    // not those of earlier shapes.
    const size_t first = out.size();
    auto colourOf = [&](int32_t k) {
        vec4 c = line.edgeColour(k);
        c.w *= line.alpha;
        return c;
    };
    // A transparent copy of the first point leads in. Together with the two copies that end the
    // previous shape, it makes every triangle between the shapes repeat a position, so the joins
    // have no area.
    out.push_back(vertexAt(edges[0], kClear, texCoords[0], yOffset));
    for (int32_t k = 0; k < e; ++k)
        out.push_back(vertexAt(edges[size_t(k)], colourOf(k), texCoords[size_t(k)], yOffset));
    // Closing the ribbon repeats the first edge pair. Both vertices take the colour of edge point
    // 0, so a gradient ends on its starting colour there.
    if (line.loop) {
        out.push_back(vertexAt(edges[0], colourOf(0), texCoords[0], yOffset));
        out.push_back(vertexAt(edges[1], colourOf(0), texCoords[1], yOffset));
    }
    // Copied by value before the pushes, which may reallocate the vector.
    const paHudVertex last = out.back();
    for (int i = 0; i < 2; ++i) {
        out.push_back(last);
        for (int c = 0; c < 4; ++c)
            out.back().colour[c] = 0.0f;
    }
    if (!line.screenAligned || !cameraWorld)
        return;
    // Upright in the camera plane: x runs against the camera's right, z up.
    float right[3] = {cameraWorld[0], cameraWorld[1], cameraWorld[2]};
    // Rows 0 and 1 of the camera's world matrix serve as its right and up axes. They are
    // normalised so that a scaled camera does not resize the line; a zero axis stays zero instead
    // of being divided by.
    float up[3] = {cameraWorld[4], cameraWorld[5], cameraWorld[6]};
    for (float* axis : {right, up}) {
        const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        for (int i = 0; len > 0.0f && i < 3; ++i)
            axis[i] /= len;
    }
    const float o[3] = {line.origin.x, line.origin.y, line.origin.z};
    // Runs over the joining vertices too, so they stay on the points they copy. The yOffset
    // written earlier is overwritten. With right (1, 0, 0), up (0, 1, 0) and origin (10, 0, 5),
    // the point x = 2, z = 3 lands at (8, 3, 5).
    for (size_t k = first; k < out.size(); ++k) {
        const float x = out[k].position[0], z = out[k].position[2];
        for (int i = 0; i < 3; ++i)
            out[k].position[i] = o[i] + z * up[i] - x * right[i];
    }
}

// Uses the same joining scheme as emitLine, so lines and dots can follow each other in one strip:
// a fan of f vertices adds f + 3.
void paFieldHudLines::emitDot(std::vector<paHudVertex>& out, CFieldHudDot& dot, float yOffset) const
{
    dot.buildFan();
    const std::vector<paHudPoint>& fan = dot.getFan();
    const std::vector<paHudPoint>& texCoords = dot.getFanTexCoords();
    if (fan.empty())
        return;
    vec4 colour = dot.colour;
    colour.w *= dot.alpha;
    out.push_back(vertexAt(fan[0], kClear, texCoords[0], yOffset));
    for (size_t k = 0; k < fan.size(); ++k)
        out.push_back(vertexAt(fan[k], colour, texCoords[k], yOffset));
    out.push_back(vertexAt(fan.back(), kClear, texCoords.back(), yOffset));
    out.push_back(out.back());
}

void paFieldHudLines::buildDefaultBatch(std::vector<paHudVertex>& out, float yOffset, const float* cameraWorld,
                                        bool* anyCustom)
{
    out.clear();
    bool custom = false;
    for (const std::unique_ptr<CFieldHudLine>& line : m_lines) {
        // Written as a negated comparison so that a NaN alpha is skipped along with zero and
        // negative ones.
        if (!(line->alpha > 0.0f))
            continue;
        // Shapes with their own shader are only noted here; render emits them later, one batch
        // each.
        if (line->customShaderInstance.get())
            custom = true;
        else
            emitLine(out, *line, yOffset, cameraWorld);
    }
    for (const std::unique_ptr<CFieldHudDot>& dot : m_dots) {
        if (!(dot->alpha > 0.0f))
            continue;
        if (dot->customShaderInstance.get())
            custom = true;
        else
            emitDot(out, *dot, yOffset);
    }
    if (anyCustom)
        *anyCustom = custom;
}

void paFieldHudLines::immediateMatrix(float out[16], const float viewProjection[16], bool flipY)
{
    toDeviceClipMatrix(out, viewProjection);
    if (flipY) {
        float flip[16];
        makeScaleMatrix(flip, vec3{1.0f, -1.0f, 1.0f});
        multiplyMatrix(out, out, flip);
    }
}

void paFieldHudLines::drawBatch(PRenderInterface* renderInterface, PShaderInstance* shader,
                                const std::vector<paHudVertex>& vertices)
{
    if (vertices.empty() || !m_immediate)
        return;
    // The scope gets this object's own camera. The view's camera takes effect through the
    // ImmediateModeMatrix parameter and the screen-aligned positions instead.
    paShaderDrawScope scope(renderInterface, m_camera, shader, -1);
    // A frame's batches past the capacity are refused (and logged) by the
    // batch itself: scripts add the shapes, so too many skip the draw.
    if (!m_immediate->begin(&scope, paImmediateRenderInstance::kTriangleStrip, uint32_t(vertices.size())))
        return;
    // Reached only when begin returned false, which means the batch is open; a refused one returns
    // above without calling end.
    for (const paHudVertex& v : vertices) {
        m_immediate->setTexCoord(v.u, v.v);
        m_immediate->setColour(v.colour);
        m_immediate->addVertex(v.position[0], v.position[1], v.position[2]);
    }
    m_immediate->end();
}

void paFieldHudLines::render(PRenderInterface* renderInterface, PCameraNode* camera, bool flipY, float yOffset)
{
    float identity[16];
    setIdentityMatrix(identity);
    // Without a camera the identity stands in for both matrices, so positions go to the clip
    // conversion untransformed.
    const float* viewProjection = camera ? camera->getViewProjectionMatrix() : identity;
    const float* cameraWorld = camera ? camera->getWorldMatrix() : identity;
    float matrix[16];
    immediateMatrix(matrix, viewProjection, flipY);
    if (m_defaultShader)
        setShaderValues(m_defaultShader, matrix, nullptr);
    bool anyCustom = false;
    // Runs even without a default shader, because it also finds out whether the custom pass below
    // is needed.
    buildDefaultBatch(m_scratch, yOffset, cameraWorld, &anyCustom);
    if (renderInterface)
        renderInterface->beginMarker("paFieldHudLines");
    if (m_defaultShader)
        drawBatch(renderInterface, m_defaultShader, m_scratch);
    if (anyCustom) {
        for (const std::unique_ptr<CFieldHudLine>& line : m_lines) {
            PShaderInstance* shader = line->customShaderInstance.get();
            if (!shader || !(line->alpha > 0.0f))
                continue;
            // The scratch vector can be reused because drawBatch has already passed on the
            // previous shape's vertices; its storage is kept between shapes and frames.
            m_scratch.clear();
            emitLine(m_scratch, *line, yOffset, cameraWorld);
            // Read after emitLine, which has brought the edges up to date through buildEdges.
            const float length = line->getLength();
            setShaderValues(shader, matrix, &length);
            drawBatch(renderInterface, shader, m_scratch);
        }
        for (const std::unique_ptr<CFieldHudDot>& dot : m_dots) {
            PShaderInstance* shader = dot->customShaderInstance.get();
            if (!shader || !(dot->alpha > 0.0f))
                continue;
            m_scratch.clear();
            emitDot(m_scratch, *dot, yOffset);
            const float length = 0.0f; // a dot keeps no length
            setShaderValues(shader, matrix, &length);
            drawBatch(renderInterface, shader, m_scratch);
        }
    }
    if (renderInterface)
        renderInterface->endMarker();
}

CFieldHudLines::CFieldHudLines(CRenderInterface* renderInterface, CDatabase* shaders, const char* defaultShader)
    : m_renderer(std::make_unique<paFieldHudLines>(renderInterface ? renderInterface->getBackEnd() : nullptr, shaders,
                                                   defaultShader))
{
    // The parameter hides the member of the same name, hence this->. Scripts that create shader
    // instances later use this stored interface, while draw uses the one it is handed.
    this->renderInterface.reset(renderInterface);
}

CFieldHudLines::~CFieldHudLines() { dispose(); }

void CFieldHudLines::dispose() { m_renderer.reset(); }

void CFieldHudLines::draw(CRenderInterface* renderInterface, PCameraNode* camera, bool flipVertically)
{
    if (!enabled || !m_renderer)
        return;
    m_renderer->render(renderInterface ? renderInterface->getBackEnd() : nullptr, camera, flipVertically, yOffset);
}

// ---- Lua --------------------------------------------------------------------------

namespace {

using Hud = CFieldHudLines;

// Gate for bindings that need the renderer. luaL_error does not return, so the dereference is
// reached only while a renderer exists.
paFieldHudLines& live(lua_State* L, Hud& self)
{
    if (!self.getRenderer())
        luaL_error(L, "CFieldHudLines: used after dispose");
    return *self.getRenderer();
}
CFieldHudLine* luaAddLine(Hud& self, lua_State* L, int32_t n)
{
    // Checked here so that a script's negative count becomes a Lua error and never reaches the
    // shape's constructor; zero is accepted.
    if (n < 0)
        luaL_error(L, "CFieldHudLines.addLine: a line needs 0 or more control points, not %d", int(n));
    return live(L, self).addLine(n);
}
CFieldHudDot* luaAddDot(Hud& self, lua_State* L, int32_t s)
{
    if (s < 0)
        luaL_error(L, "CFieldHudLines.addDot: a dot needs 0 or more segments, not %d", int(s));
    return live(L, self).addDot(s);
}
PShaderInstance* luaInstanceShader(Hud& self, lua_State* L, CDatabase* shaders, const char* name)
{
    // The stored interface may be null; a null back end is then passed on.
    CRenderInterface* ri = self.renderInterface.get();
    return live(L, self).instanceShaderFrom(shaders, name, ri ? ri->getBackEnd() : nullptr);
}
void luaDispose(Hud& self) { self.dispose(); }
float getYOffset(const Hud& self) { return self.yOffset; }
void setYOffset(Hud& self, float y) { self.yOffset = y; }
bool getEnabled(const Hud& self) { return self.enabled; }
void setEnabled(Hud& self, bool on) { self.enabled = on; }

} // namespace

paLuaClassInfo g_CFieldHudLinesClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFieldHudLines, g_CFieldHudLinesRegistration);

void luaRegisterCFieldHudLines(paLuaTableScope& scope)
{
    // Classes that the constructor and methods below take or return are registered before this
    // one.
    luaRunClassRegistration(scope, g_CDatabaseRegistration);
    luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
    luaRunClassRegistration(scope, g_CFieldHudLineRegistration);
    luaRunClassRegistration(scope, g_CFieldHudDotRegistration);
    luaBeginClass<Hud>(scope, "CFieldHudLines")
        .ownedConstructor<CRenderInterface*, CDatabase*, const char*>()
        .method("addLine", luaAddLine)
        .method("addDot", luaAddDot)
        .method("instanceShader", luaInstanceShader)
        .method("dispose", luaDispose)
        .property("yOffset", getYOffset, setYOffset)
        .property("enabled", getEnabled, setEnabled);
}
