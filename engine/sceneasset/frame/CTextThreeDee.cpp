/*
 * Queues pieces of text placed in the 3D world and draws them through a font renderer with a
 * signed-distance-field shader. Lua creates the object, calls init once the shader database can
 * supply the shader group, and adds text; the draw callback then turns each queued item into a
 * clip-space transform and renders it. The queue lasts for one render: renderAll empties it on
 * every path, so text that should stay visible has to be added again. The shader instance lives in
 * a database this object creates and destroys, while the caller's shader database is only held by
 * reference.
 */
#include "engine/sceneasset/frame/CTextThreeDee.h"

#include "engine/core/base/paLog.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <new>

CTextThreeDee::CTextThreeDee(CDatabase* shaderDatabase, CFontRenderer* fonts, CRenderInterface* renderer)
    : m_items(-1), m_shaderDatabase(shaderDatabase), m_fonts(fonts), m_renderer(renderer)
{
    // Paired with the release in dispose.
    if (m_shaderDatabase)
        m_shaderDatabase->addReference();
    PResult result = kPOk;
    m_textDatabase = PDatabase::create("3dtext", &result);
    if (result != kPOk)
        m_textDatabase = 0; // one of that name made elsewhere is not ours
}

CTextThreeDee::~CTextThreeDee()
{
    dispose();
    releaseItems();
}

void CTextThreeDee::init()
{
    // Once an instance exists, further calls do nothing. After a failed attempt m_instance is
    // still null, so init may be called again, but not after dispose.
    if (m_disposed || m_instance)
        return;
    PDatabase* target = PDatabase::find(m_textDatabase);
    if (!target)
        return;
    m_instance = createShaderInstanceForGroup("font_sdf3d", m_shaderDatabase,
                                              m_renderer ? m_renderer->getBackEnd() : nullptr, target);
    // Looked up once here; -1 means the group has no such parameter, and drawItem then skips
    // setting the matrix.
    m_transformIndex = m_instance ? m_instance->findParameter("customTransform", 0, nullptr) : -1;
}

// Copies the text into the queue, with null stored as an empty string. The y component of yAxis is
// negated, so (0, 1, 0) is kept as (0, -1, 0).
void CTextThreeDee::addText(const vec3& position, const vec3& yAxis, const vec3& xAxis, float size, const char* text,
                            float opacity, int32_t alignment, int32_t fontChoice)
{
    Item* item = m_items.pushBack();
    if (!item)
        return;
    // The array's memory is raw: the item (and its text) is made in place.
    ::new (item) Item{{position.x, position.y, position.z, 0.0f},
                      {yAxis.x, -yAxis.y, yAxis.z, 0.0f},
                      {xAxis.x, xAxis.y, xAxis.z, 0.0f},
                      paString::fromCString(text ? text : ""),
                      size,
                      opacity,
                      fontChoice,
                      alignment};
}

void CTextThreeDee::releaseItems()
{
    // Items were built with placement new, so their strings are destroyed by hand, before clear
    // forgets them.
    for (Item& item : m_items)
        item.text.~paString();
    m_items.clear();
}

void CTextThreeDee::itemTransform(float out[16], const Item& item, const float worldToClip[16], bool flipY)
{
    // Row-vector layout: a text point (x, y) lands at position + x * xAxis + y * yAxis. With
    // position (10, 0, 5), xAxis (1, 0, 0) and stored yAxis (0, -1, 0), point (2, 3) becomes (12,
    // -3, 5). The zero third row keeps the text flat.
    const float local[16] = {item.xAxis[0],    item.xAxis[1],    item.xAxis[2],    0.0f,
                             item.yAxis[0],    item.yAxis[1],    item.yAxis[2],    0.0f,
                             0.0f,             0.0f,             0.0f,             0.0f,
                             item.position[0], item.position[1], item.position[2], 1.0f};
    float clip[16];
    multiplyMatrix(clip, local, worldToClip);
    toDeviceClipMatrix(out, clip);
    // Multiplied in last, so it mirrors the finished clip-space y and not the text's own axes.
    if (flipY) {
        float flip[16];
        makeScaleMatrix(flip, vec3{1.0f, -1.0f, 1.0f});
        multiplyMatrix(out, out, flip);
    }
}

void CTextThreeDee::renderAll(const float worldToClip[16], bool flipY)
{
    if (!m_fonts || m_items.getCount() == 0) {
        releaseItems();
        return;
    }
    if (!m_instance) {
        // Logged once per object, since this path can be reached every frame.
        if (!m_loggedNoGroup)
            paLogLine("3D text: no \"font_sdf3d\" shader instance, so nothing is drawn");
        m_loggedNoGroup = true;
        releaseItems();
        return;
    }
    // Quads buffered earlier by other users go out before depth testing is switched on. The second
    // flush sends this text while the test is still on.
    m_fonts->flushBufferedQuads();
    for (int32_t i = 0; i < 16; ++i)
        m_camera[i] = worldToClip[i];
    m_fonts->setDepthTest(true);
    for (const Item& item : m_items)
        drawItem(item, flipY);
    m_fonts->flushBufferedQuads();
    m_fonts->setDepthTest(false);
    releaseItems();
}

// The first view with a camera uses up the queue, so a later view draws only what was added since.
void CTextThreeDee::draw(CRenderInterface*, PCameraNode* camera, bool flipVertically)
{
    // A view without a camera has no world to place text in; the queue
    // waits for one that has.
    if (camera)
        renderAll(camera->getViewProjectionMatrix(), flipVertically);
}

void CTextThreeDee::drawItem(const Item& item, bool flipY)
{
    const float sdf[4] = {0.5f, 0.5f, 0.0f, 0.0f};
    const float keyline[4] = {0.0f, 0.0f, 0.0f, item.opacity};
    const float inset[4] = {1.0f, 1.0f, 1.0f, item.opacity};
    // Each only where the group has it (statuses 3 and 5 otherwise).
    m_instance->setVec4Parameter("sdfParameters", sdf, 0);
    m_instance->setVec4Parameter("keylineColour", keyline, 0);
    m_instance->setVec4Parameter("insetColour", inset, 0);
    CFont* font = m_fonts->loadFont(item.fontChoice != 0 ? "MenuItem" : "Cricket.ttf_sdf", 1.0f);
    float transform[16];
    itemTransform(transform, item, m_camera, flipY);
    if (m_transformIndex >= 0)
        m_instance->setMatrixParameter(m_transformIndex, transform);
    m_fonts->setShaderInstance(m_instance);
    const paTextMetrics size =
        m_fonts->measureText(item.text.c_str(), 0.0f, 0.0f, item.size, item.size, font, true);
    // Shifts the text against its position: for a width of 80, alignment 0 or less gives x = 0, 1
    // gives -40 (centred) and anything higher gives -80 (ends at the position).
    const float x = item.alignment <= 0 ? 0.0f : item.alignment == 1 ? -size.width * 0.5f : -size.width;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    m_fonts->renderText(item.text.c_str(), x, -size.height, item.size, item.size, 0.0f, white, font, true, flipY);
    // Detaches the instance so that later text from other users of the shared renderer doesn't
    // pick up this shader.
    m_fonts->setShaderInstance(nullptr);
    m_fonts->unloadFont(font);
}

void CTextThreeDee::dispose()
{
    // Lua may call dispose before the destructor does; the flag makes the second call harmless.
    // Items still queued are left for the destructor or the next render to free.
    if (m_disposed)
        return;
    m_disposed = true;
    m_instance = nullptr; // goes with the "3dtext" database
    m_transformIndex = -1;
    if (m_shaderDatabase && m_shaderDatabase->getManager())
        m_shaderDatabase->release();
    m_shaderDatabase = nullptr;
    if (m_textDatabase)
        PDatabase::destroy(m_textDatabase);
    m_textDatabase = 0;
}

// ---- Lua --------------------------------------------------------------------------

namespace {
void text3DInit(CTextThreeDee& t) { t.init(); }
void text3DAddText(CTextThreeDee& t, const vec3& position, const vec3& yAxis, const vec3& xAxis, float size,
                const char* text, float opacity, int32_t alignment, int32_t fontChoice)
{
    t.addText(position, yAxis, xAxis, size, text, opacity, alignment, fontChoice);
}
void text3DDispose(CTextThreeDee& t) { t.dispose(); }
} // namespace

paLuaClassInfo g_CTextThreeDeeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTextThreeDee, g_CTextThreeDeeRegistration);

void luaRegisterCTextThreeDee(paLuaTableScope& scope)
{
    // The constructor bound below takes these three classes as arguments, so their registrations
    // are run first.
    luaRunClassRegistration(scope, g_CDatabaseRegistration);
    luaRunClassRegistration(scope, g_CFontRendererRegistration);
    luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
    luaBeginClass<CTextThreeDee>(scope, "CTextThreeDee")
        .ownedConstructor<CDatabase*, CFontRenderer*, CRenderInterface*>()
        .method("init", text3DInit)
        .method("addText", text3DAddText)
        .method("dispose", text3DDispose);
}
