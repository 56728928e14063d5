/*
 * Keeps up to two bats' mark textures, queueing impacts per slot and turning them into pixels
 * later, when the frame is drawn. A bat takes a slot with acquireSlot and claims it with
 * bindMaterial; addImpact then queues marks there and copies them to the history if one is set.
 * draw hands the back end to updateMarks, which stamps each dirty slot that has a render target
 * and empties its queue. initialise has to come before bindMaterial, or there is no texture to
 * bind.
 */
#include "game/charrender/wear/CBatVisualDegradation.h"

#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/frame/CRenderer.h"

#include <cstring>

namespace {

constexpr const char* kDecalMap = "decal_map";
constexpr const char* kMarkTextureNames[CBatVisualDegradation::kSlotCount] = {"bat0_marks", "bat1_marks"};

// Marks fall in the middle band of the texture, 0.24 to 0.76 both ways.
float bandPosition(int32_t draw) { return float(draw % 1000) * 0.001f * 0.52f + 0.24f; }

} // namespace

CBatVisualDegradation::CBatVisualDegradation() = default;
CBatVisualDegradation::~CBatVisualDegradation() { dispose(); }

// Can be called again: textures already held are kept, so no second reference is taken on them.
void CBatVisualDegradation::initialise(paTextureManager* textures)
{
    if (!textures)
        return;
    // Watched rather than owned, so that dispose can tell whether the manager still exists before
    // it unloads anything.
    m_textures.reset(textures);
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (m_slots[i].markTexture)
            continue;
        CTextureParams params(kMarkTextureNames[i]);
        params.width = kMarkWidth;
        params.height = kMarkHeight;
        params.depth = 1;
        // updateMarks passes over a texture that is not a render target, so without this flag no
        // mark would be drawn.
        params.isRenderTarget = true;
        params.isMipMapped = false;
        params.format = 0;
        params.type = 1;
        params.msaa = 0;
        m_slots[i].markTexture = textures->create(params);
    }
    if (!m_impactTexture)
        m_impactTexture = textures->load(kImpactTexturePath);
}

// Affects only later clears and stamps; pixels already in a mark texture keep their old colour, as
// no slot is made dirty here.
void CBatVisualDegradation::setRGB(float r, float g, float b)
{
    red = r;
    green = g;
    blue = b;
}

void CBatVisualDegradation::dispose()
{
    // Once the manager has gone its textures went with it.
    const bool managerAlive = m_textures.get() != nullptr;
    for (Slot& s : m_slots) {
        if (s.markTexture && managerAlive)
            s.markTexture->unload();
        s.markTexture = nullptr;
    }
    if (m_impactTexture && managerAlive)
        m_impactTexture->unload();
    m_impactTexture = nullptr;
    m_drawer.reset();
    m_drawerInterface = nullptr;
}

// Finding a slot does not reserve it: it counts as taken only once bindMaterial stores a material,
// so two calls with no bind between them return the same index.
int32_t CBatVisualDegradation::acquireSlot()
{
    for (int32_t i = 0; i < kSlotCount; ++i) {
        Slot& s = m_slots[i];
        if (s.material)
            continue;
        // Marks still queued for the slot's previous bat must not be stamped onto the new one.
        s.pendingMarks.clear();
        s.dirty = true;
        s.clearPending = true;
        if (history) {
            // The count is held to 0..kMaxPoints to keep the loop inside the array: -3 reads no
            // marks, 14 reads ten.
            const int32_t count = history->cherryCount < 0                      ? 0
                                  : history->cherryCount > CBatState::kMaxPoints ? CBatState::kMaxPoints
                                                                                 : history->cherryCount;
            // Queued oldest first, so newer marks blend over older ones.
            for (int32_t m = 0; m < count; ++m)
                if (CBatWearPoint* mark = s.pendingMarks.pushBack())
                    *mark = history->cherries[m];
        }
        return i;
    }
    // A third bat shares the first bat's texture and marks.
    return 0;
}

void CBatVisualDegradation::bindMaterial(int32_t index, PShaderInstance* material)
{
    Slot* s = slotAt(index);
    if (!s || !material || material->findParameter(kDecalMap, 0, nullptr) < 0)
        return;
    s->material = material;
    material->setParameterByName(kDecalMap, s->markTexture, nullptr, 0, 0);
}

// The match matters when a third bat has taken over slot 0: the first bat's late release then
// leaves the newer binding alone.
void CBatVisualDegradation::releaseMaterial(int32_t index, PShaderInstance* material)
{
    Slot* s = slotAt(index);
    if (!s || !s->material || s->material != material)
        return;
    material->setParameterByName(kDecalMap, nullptr, nullptr, 0, 0);
    s->material = nullptr;
}

// Frees the slot whatever material it holds. Texture and queue stay as they are until acquireSlot
// empties the one and marks the other for clearing.
void CBatVisualDegradation::releaseSlot(int32_t index)
{
    Slot* s = slotAt(index);
    if (!s)
        return;
    if (s->material)
        s->material->setParameterByName(kDecalMap, nullptr, nullptr, 0, 0);
    s->material = nullptr;
}

void CBatVisualDegradation::addImpact(int32_t index, float intensity, float opacity)
{
    Slot* s = slotAt(index);
    if (!s)
        return;
    // bandPosition uses only the draw's last three digits: 12500 gives 500 * 0.001 * 0.52 + 0.24 =
    // 0.5.
    const int32_t r1 = random.nextInt31();
    const int32_t r2 = random.nextInt31();
    const CBatWearPoint mark{bandPosition(r1), bandPosition(r2), intensity, opacity};
    if (CBatWearPoint* pending = s->pendingMarks.pushBack())
        *pending = mark;
    s->dirty = true;
    if (!history)
        return;
    if (history->cherryCount >= CBatState::kMaxPoints) {
        // The ranges overlap, hence memmove. Entries 1 to 9 move down to 0 to 8 and the new mark
        // takes 9, which keeps the array oldest first.
        std::memmove(&history->cherries[0], &history->cherries[1],
                     sizeof(CBatWearPoint) * (CBatState::kMaxPoints - 1));
        history->cherries[CBatState::kMaxPoints - 1] = mark;
        history->cherryCount = CBatState::kMaxPoints;
    } else {
        const int32_t at = history->cherryCount < 0 ? 0 : history->cherryCount;
        history->cherries[at] = mark;
        history->cherryCount = at + 1;
    }
}

// ---- frame ---------------------------------------------------------------------------

void CBatVisualDegradation::draw(CRenderInterface* renderInterface)
{
    updateMarks(renderInterface ? renderInterface->getBackEnd() : nullptr);
}

// A slot that is passed over stays dirty, so its marks wait for a later frame.
void CBatVisualDegradation::updateMarks(PRenderInterface* ri)
{
    if (!ri)
        return;
    for (Slot& s : m_slots)
        if (s.dirty && s.markTexture && s.markTexture->isRenderTarget())
            stamp(ri, s);
}

void CBatVisualDegradation::stamp(PRenderInterface* ri, Slot& s)
{
    // The current targets are remembered because stamping happens in the middle of a frame; a
    // failed query leaves a null texture, which the restore below allows for.
    PBoundTarget colour{nullptr, 0, 0};
    PBoundTarget depth{nullptr, 0, 0};
    if (ri->getRenderTarget(0, &colour) != kPOk)
        colour = PBoundTarget{nullptr, 0, 0};
    if (ri->getDepthTarget(&depth) != kPOk)
        depth = PBoundTarget{nullptr, 0, 0};
    ri->resetRenderTargets();
    ri->setDepthTarget(nullptr, 0, 0);
    ri->setRenderTarget(0, s.markTexture, 0, 0);
    const int32_t width = s.markTexture->getWidth();
    const int32_t height = s.markTexture->getHeight();
    ri->setViewport(0, 0, width, height);

    // Cleared only on the first stamp after acquireSlot, and outside the marks test, so a bat
    // without history also loses its predecessor's marks.
    if (s.clearPending) {
        ri->setClearColor(red, green, blue, 0.0f);
        ri->clear(PRenderInterface::kClearColour);
        s.clearPending = false;
    }

    if (s.pendingMarks.getCount() > 0) {
        // The drawer is built for one back end, so it is made again when a different one comes in.
        if (!m_drawer || m_drawerInterface != ri) {
            m_drawer = std::make_unique<paScreenTexture>(ri);
            m_drawerInterface = ri;
        }
        paScreenTexture& quad = *m_drawer;
        const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
        // At 64 x 256 the aspect is 0.25 and halfHeight 0.05, so a stamp reaches 12.8 pixels from
        // its centre both ways.
        const float halfHeight = kStampHalfSize * aspect;
        for (const CBatWearPoint& mark : s.pendingMarks) {
            quad.reset();
            quad.texture = m_impactTexture;
            quad.textureAlpha = true;
            quad.setBlending(true);
            // mark.c scales the tint and mark.a is passed on as alpha: with the default red, c =
            // 0.5 gives (0.5, 0, 0).
            quad.setColour(vec4(mark.c * red, mark.c * green, mark.c * blue, mark.a));
            // Centres from addImpact lie between 0.24 and 0.76, so across the texture a quad stays
            // within 0.04 to 0.96.
            quad.setRect(mark.x - kStampHalfSize, mark.y - halfHeight, mark.x + kStampHalfSize, mark.y + halfHeight);
            quad.draw();
        }
    }

    // The mark texture is detached before the earlier targets return, so that it is free to be
    // sampled by the bat's material.
    ri->resetRenderTargets();
    s.pendingMarks.clear();
    s.dirty = false;
    if (colour.texture)
        ri->setRenderTarget(0, colour.texture, colour.face, colour.level);
    // Set even when null, which puts back the state of having no depth target.
    ri->setDepthTarget(depth.texture, depth.face, depth.level);
}

// ---- Lua ------------------------------------------------------------------------------

namespace {

using T = CBatVisualDegradation;

// The renderer's property lives here: the renderer cannot name this class.
T* luaRendererBatWear(const CRenderer& self)
{
    // The cast is unchecked and relies on the setter below storing nothing but this class.
    return static_cast<T*>(const_cast<void*>(self.batVisualDegradation.object()));
}
void luaSetRendererBatWear(CRenderer& self, lua_State* L, T* wear)
{
    self.batVisualDegradation.set(wear, wear);
    luaPushObjectPointer(L, &g_CBatVisualDegradationClassInfo, wear);
    // The index is that of the object just pushed; the pop afterwards leaves the stack as it was
    // found.
    luaKeepRendererBatWear(L, lua_gettop(L));
    lua_pop(L, 1);
}

} // namespace

paLuaClassInfo g_CBatVisualDegradationClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBatVisualDegradation, g_CBatVisualDegradationRegistration);

void luaRegisterCBatVisualDegradation(paLuaTableScope& scope)
{
    // CRenderer has to be registered before luaContinueClass can add a property to it.
    luaRunClassRegistration(scope, g_CRendererRegistration);
    luaBeginClass<T>(scope, "CBatVisualDegradation")
        .ownedConstructor<>()
        .method("initialise", &T::initialise)
        .method("setRGB", &T::setRGB)
        .method("dispose", &T::dispose);
    luaContinueClass<CRenderer>(scope).property("batVisualDegradation", &luaRendererBatWear, &luaSetRendererBatWear);
}
