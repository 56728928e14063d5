/*
 * Keeps the wear map in a render target that accumulates from frame to frame. Impacts, footsteps
 * and grid changes append sprites to the history and raise pending; render() later draws the
 * newest of them and sets pending back to zero. When the clock runs back, render() subtracts the
 * sprites of the interval instead, and during a replay it chooses them by time. A reload clears
 * the map and redraws it from the grid in batches over successive frames. Sprites land correctly
 * only after setFieldBoundary has set the scales, and the Lua bindings at the end check script
 * arguments before they reach the tile.
 */
#include "game/replay/wear/CDegradationTile.h"

#include "engine/core/base/paDebugDraw.h"
#include "engine/core/base/paLog.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/random/paRand15.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/targets/CScreenshotService.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/frame/CRenderer.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "game/characters/CActorModel.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The render interface's blend operations: add, reverse subtract (the
// target less the sprite: plain subtract, the sprite less the target, would
// empty the map wherever it is brighter than the sprite) and max.
constexpr int32_t kBlendAdd = 0;
constexpr int32_t kBlendReverseSubtract = 2;
constexpr int32_t kBlendMax = 4;

} // namespace

// The grid keeps a pointer to this tile's config member, so a memberwise copy of a tile would have
// a grid reading the first tile's settings. Without a texture manager there is no render target:
// impacts are dropped and render() stops before drawing, but the grid still takes wear.
CDegradationTile::CDegradationTile(int32_t mapWidth, int32_t mapHeight, paTextureManager* textures,
                                   CRendertargetPool* pool, CPostProcessing* postProcessing)
    : width(mapWidth), height(mapHeight), grid(&config)
{
    m_textures.reset(textures);
    m_pool.reset(pool);
    m_postProcessing.reset(postProcessing);
    if (textures) {
        CTextureParams params("dynamic_scuff_map");
        params.width = width;
        params.height = height;
        params.depth = 1;
        params.isRenderTarget = true;
        params.isMipMapped = true;
        params.format = 0;
        params.type = 1;
        params.msaa = 0;
        m_renderTarget = textures->create(params);
    }
}

CDegradationTile::~CDegradationTile() { dispose(); }

// Can run more than once, since scripts may call it before the destructor does; the pointers
// cleared here make a second pass harmless. The target is unloaded only while the texture manager
// is still there, otherwise its pointer is just dropped.
void CDegradationTile::dispose()
{
    if (m_renderTarget && m_textures.get())
        m_renderTarget->unload();
    m_renderTarget = nullptr;
    m_stampTexture.reset(nullptr);
    m_clearSource.reset(nullptr);
    m_drawer.reset();
    m_drawerInterface = nullptr;
}

// Callers take null to mean there is no map to draw on.
CTexture2* CDegradationTile::getRenderTarget() const { return m_textures.get() ? m_renderTarget : nullptr; }

// ---- wear ---------------------------------------------------------------------------

void CDegradationTile::appendImpact(const vec2& position, const vec2& direction, float size, float strength,
                                    const vec4* colour)
{
    // The negated comparison also turns away a NaN strength.
    if (!getRenderTarget() || timeContext.replaying || !(strength > 0.0f))
        return;
    // The variant comes from the process-wide generator, not from the grid's, so a seed stored in
    // the grid does not fix it. The remainder gives 0 to 8, one for each atlas cell.
    const int32_t variant = processRand15().next() % 9;
    CDegradationSprite sprite = spriteParams.makeSprite(position.x, position.y, direction.x, direction.y, size,
                                                        strength, variant);
    // A given colour replaces ratio times strength entirely; strength then only decides whether
    // the sprite is made at all.
    if (colour) {
        sprite.colour[0] = colour->x;
        sprite.colour[1] = colour->y;
        sprite.colour[2] = colour->z;
        sprite.colour[3] = colour->w;
    }
    history.append(sprite);
    ++pending;
}

void CDegradationTile::impact(const vec2& position, const vec2& direction, float size, float strength)
{
    appendImpact(position, direction, size, strength, nullptr);
}

void CDegradationTile::drawSprite(const vec2& position, const vec2& direction, float size, float strength,
                                  const vec4& colour)
{
    appendImpact(position, direction, size, strength, &colour);
}

void CDegradationTile::restoreFrom(const CPitchDecayState& state)
{
    grid.currentState.copyFrom(state);
    // Copying the grid draws nothing by itself. The reload flag and the fresh cursor make the next
    // render() clear the map and start rebuilding it from the new state.
    reload = true;
    cursor = CDegradationCursor();
}

// The returned count can exceed the history's capacity, because each cell has its own budget;
// drawNewest limits it to what is stored.
void CDegradationTile::applyDelta(const CPitchDecayState& target) { pending += grid.applyDelta(history, target); }

void CDegradationTile::decayArea(const vec2& position, float amount)
{
    if (!paintMode)
        pending += grid.addWear(history, position.x, position.y, amount, acceleratedWear);
}

bool CDegradationTile::footStep(uint8_t id, const CActorModel* model, const vec2& velocity, const char* eventName,
                                vec3* out)
{
    if (!model)
        return false;
    // Any event name other than "leftfootup" selects the right foot.
    const char* joint = std::strcmp(eventName, "leftfootup") == 0 ? "LeftFoot" : "RightFoot";
    if (!m_joints) {
        if (!m_loggedNoJoints)
            paLogLine("CDegradationTile: no joint positions yet (no character rendering); footsteps add no wear");
        m_loggedNoJoints = true;
        return false;
    }
    vec3 foot;
    if (!m_joints->jointWorldPosition(id, *model, joint, &foot))
        return false;
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    if (!(speed > 1.5f) || !grid.currentState.isContained(vec2(foot.x, foot.z)))
        return false;
    // Only speed above 1.5 wears the pitch: a velocity of (3, 4) has speed 5 and gives 0.35. The
    // result holds ground x, ground z and this amount, not a position in space, and is filled in
    // paint mode too, although the grid then stays unchanged.
    const float amount = (speed - 1.5f) * 0.1f;
    if (!paintMode)
        pending += grid.addWear(history, foot.x, foot.z, amount, acceleratedWear);
    *out = vec3(foot.x, foot.z, amount);
    return true;
}

bool CDegradationTile::setFieldBoundary(float halfWidth, float halfLength, float gridHalfWidth, float gridHalfLength)
{
    // The resize is tried on a copy, so a refusal leaves the grid and the sprite parameters as
    // they were.
    CPitchDecayState resized = grid.currentState;
    if (!resized.resize(vec2(gridHalfWidth, gridHalfLength)))
        return false;
    spriteParams.minX = -halfWidth;
    spriteParams.minZ = -halfLength;
    spriteParams.maxX = halfWidth;
    spriteParams.maxZ = halfLength;
    // Maps the covered rectangle to 0 to 1: a half width of 40 gives a scale of 1/80, so x -40
    // lands on 0 and x 40 on 1. The half extents must not be zero, which the Lua binding checks
    // before calling.
    spriteParams.scaleX = 1.0f / (2.0f * halfWidth);
    spriteParams.scaleZ = 1.0f / (2.0f * halfLength);
    // The copy takes the current colour ratio along, and the grid's next sprite from stampCell
    // uses it.
    grid.spriteParams = spriteParams;
    grid.currentState = resized;
    return true;
}

void CDegradationTile::resetDegradation()
{
    history.reset();
    grid.currentState.fill(0.0f);
    // The history is now empty, so a count left over would refer to sprites that no longer exist.
    // The map itself is wiped by the next render() that can draw.
    pending = 0;
    clear = true;
}

void CDegradationTile::setReload(bool on)
{
    reload = on;
    // Restarting the cursor also zeroes its batch count, which is how render() knows to clear the
    // map first. Switching reload on during a rebuild therefore begins it again.
    cursor = CDegradationCursor();
}

// ---- frame -------------------------------------------------------------------------

void CDegradationTile::render(CRenderInterface* renderInterface, const CCamera&, CScreenshotService* screenshots)
{
    // A null back end is passed on: the other overload still updates its counters, then returns
    // before drawing.
    render(renderInterface ? renderInterface->getBackEnd() : nullptr, screenshots);
}

void CDegradationTile::setBlend(PD3DRenderInterface* ri, int32_t source, int32_t destination, int32_t operation)
{
    ri->setBlendFuncSeparate(true, source, destination, source, destination);
    ri->setBlendEquation(operation, operation);
}

void CDegradationTile::render(PD3DRenderInterface* ri, CScreenshotService* screenshots)
{
    // Read again each frame, so a change to the configured ratio reaches the impacts made after
    // it.
    spriteParams.setRatio(config.degradationRatio.x, config.degradationRatio.y, config.degradationRatio.z,
                          config.degradationRatio.w);
    // Taken before the per-frame cap, so it reports the sprites that were waiting and not the
    // number drawn.
    spritesAddedThisFrame = pending;
    if (reload) {
        // With no batch drawn yet the map still shows the old wear. Later batches must not clear,
        // as they add to what earlier ones drew.
        if (cursor.batches == 0)
            clear = true;
        history.reset();
    }
    // Returning here leaves clear, pending and lastTime untouched, so that work waits for a frame
    // that can draw.
    CTexture2* map = getRenderTarget();
    if (!map || !ri)
        return;
    ri->setDepthTarget(nullptr, 0, 0);
    ri->setRenderTarget(0, map, 0, 0);
    ri->setClearDepth(1.0f);
    ri->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);

    // The blend set on the render interface must reach every quad: the
    // drawer sets none, and the textured screen shader's pass keeps none.
    if (!m_drawer || m_drawerInterface != ri) {
        m_drawer = std::make_unique<paScreenTexture>(ri);
        m_drawerInterface = ri;
    }
    m_drawer->reset();
    m_drawer->setBlending(false);
    if (PShaderInstance* textured = getScreenTextureTexturedShaderInstance())
        if (PShaderGroup* group = textured->getShaderGroup(); group && group->getPassCount() > 0) {
            group->getPass(0).clearBlend();
            group->getPass(0).clearBlendEquation();
        }

    const bool clearedThisFrame = clear;
    // Without a clear only depth is reset, because the colour holds the wear gathered over earlier
    // frames.
    if (clear)
        clearStep(ri);
    else
        ri->clear(PRenderInterface::kClearDepth);
    // Sprites change red and green only. This has to follow clearStep, which opens all four
    // channels to copy the base image.
    ri->setColorMask(true, true, false, false);

    const float t = timeContext.time;
    // An unchanged clock takes the forward branch, so ordinary impacts are drawn even while time
    // stands still.
    if (lastTime > t) {
        rewind(ri, t, lastTime, clearedThisFrame);
    } else {
        setBlend(ri, kPBlendOne, kPBlendOne, kBlendAdd);
        if (reload) {
            reloadStep(ri);
        } else {
            pending = std::min(pending, kSpritesPerFrame);
            drawPending(ri);
        }
    }
    // Serviced after the drawing, so a screenshot includes this frame's sprites.
    if (screenshots)
        screenshots->serviceRequests(paScreenshotFrame{ri->device(), map->getDeviceTexture(), width, height},
                                     kScreenshotKind);
    ri->setColorMask(true, true, true, true);
    // Sprites appended before the next render() get this time. As drawWindow includes its start,
    // the window from lastTime to the next time picks them up.
    history.time = t;
    lastTime = t;
    clear = false;
}

void CDegradationTile::clearStep(PD3DRenderInterface* ri)
{
    if (!m_clearSource.get()) {
        ri->setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        ri->clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth);
        return;
    }
    ri->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    ri->setClearDepth(1.0f);
    ri->clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth);
    ri->setColorMask(true, true, true, true);
    // One and zero as factors make the base image replace the target's contents instead of adding
    // to them.
    ri->setBlendFuncSeparate(true, kPBlendOne, kPBlendZero, kPBlendOne, kPBlendZero);
    drawClearSource(true);
}

// Draws the base image over the whole target with whatever blend the caller has set: clearStep
// replaces, rewind takes the maximum.
void CDegradationTile::drawClearSource(bool halfTexel)
{
    m_drawer->texture = m_clearSource.get();
    m_drawer->setColour(vec4(1.0f, 1.0f, 1.0f, 1.0f));
    m_drawer->setRect(0.0f, 0.0f, 1.0f, 1.0f);
    m_drawer->s[0] = m_drawer->t[0] = 0.0f;
    m_drawer->s[1] = m_drawer->t[1] = 1.0f;
    m_drawer->halfTexel = halfTexel;
    m_drawer->draw();
}

void CDegradationTile::drawPending(PD3DRenderInterface* ri)
{
    const bool replaying = timeContext.replaying;
    const float t = timeContext.time;
    // The frame on which replaying changes also selects by time, so the first frame after a replay
    // ends does not yet draw by count.
    if (replaying || replaying != wasReplaying) {
        // When the clock has not moved, a window from lastTime to t would be empty, so it reaches
        // back by kStillWindow instead.
        drawWindow(lastTime < t ? lastTime : t - kStillWindow, t);
        pending = 0;
    } else {
        // Paint mode blends by the sprite's alpha, so paint covers what lies below it instead of
        // adding up. The additive blend is put back afterwards for later draws in the frame.
        if (paintMode && pending > 0)
            setBlend(ri, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha, kBlendAdd);
        drawNewest(pending);
        pending = 0;
        if (paintMode)
            setBlend(ri, kPBlendOne, kPBlendOne, kBlendAdd);
    }
    wasReplaying = replaying;
}

void CDegradationTile::rewind(PD3DRenderInterface* ri, float from, float to, bool clearedThisFrame)
{
    // Takes away what drawing the same window forwards added. Only sprites still in the history
    // can be subtracted; those already overwritten stay on the map.
    setBlend(ri, kPBlendOne, kPBlendOne, kBlendReverseSubtract);
    drawWindow(from, to);
    // Never below the base image the map started from.
    if (m_clearSource.get()) {
        ri->setBlendEquation(kBlendMax, kBlendMax);
        drawClearSource(clearedThisFrame);
    }
    // The factors are still one and one, so restoring the equation brings back the additive blend.
    ri->setBlendEquation(kBlendAdd, kBlendAdd);
    pending = 0;
}

void CDegradationTile::reloadStep(PD3DRenderInterface* ri)
{
    int32_t budget = kSpritesPerFrame;
    // The last call returns false but may still have made sprites, which the second block draws. A
    // grid with no wear above its initial state makes none, and the rebuild then amounts to the
    // clear alone.
    const bool remain = grid.regenerate(history, cursor);
    if (!remain) {
        reload = false;
    } else if (cursor.made > 0) {
        // A count above zero stops render() from clearing the map again on the next frame.
        ++cursor.batches;
        pending = std::min(cursor.made, budget);
        budget -= spritesAddedThisFrame;
        if (pending != 0)
            drawPending(ri);
    }
    // With cells remaining the batch's newest sprites are drawn twice, and
    // a budget the frame's earlier sprites spent gives a negative pending
    // (no new sprites; a replay's window is still drawn).
    if (cursor.made > 0) {
        ++cursor.batches;
        pending = std::min(cursor.made, budget);
        if (pending != 0)
            drawPending(ri);
    }
    pending = 0;
}

void CDegradationTile::drawNewest(int32_t n)
{
    // The count asked for can exceed what is stored, for example after a large applyDelta.
    n = std::min(n, history.count);
    if (n <= 0)
        return;
    int32_t slots[CDegradationSpriteHistory::kCapacity];
    for (int32_t i = 0; i < n; ++i) {
        // Walks back from the newest sprite. With 128 stored and writeIndex 2, four sprites use
        // slots 1, 0, 127 and 126.
        int32_t slot = history.writeIndex - 1 - i;
        while (slot < 0)
            slot += history.count;
        slots[i] = slot % history.count;
    }
    drawBatch(slots, n);
}

void CDegradationTile::drawWindow(float from, float to)
{
    int32_t slots[CDegradationSpriteHistory::kCapacity];
    int32_t n = 0;
    for (int32_t i = 0; i < history.count; ++i) {
        const float time = history.at(i).time;
        // The start is included and the end is not, so adjoining windows never share a sprite: one
        // stamped 10.0 belongs to 10.0 to 10.03 and not to the window ending at 10.0. Rewinding
        // over the same interval selects the same sprites.
        if (from <= time && time < to)
            slots[n++] = i;
    }
    drawBatch(slots, n);
}

void CDegradationTile::drawBatch(const int32_t* slots, int32_t n)
{
    if (n <= 0)
        return;
    // The arrays have room for one full history, so n must not exceed kCapacity; drawNewest and
    // drawWindow both keep to that. Edges take two values per sprite, low then high, and colours
    // take four.
    constexpr int32_t kMax = CDegradationSpriteHistory::kCapacity;
    float xs[kMax * 2], ys[kMax * 2], ss[kMax * 2], ts[kMax * 2], angles[kMax], colours[kMax * 4];
    for (int32_t i = 0; i < n; ++i) {
        const CDegradationSprite& s = history.at(slots[i]);
        xs[i * 2] = s.targetU0;
        xs[i * 2 + 1] = s.targetU1;
        ys[i * 2] = s.targetV0;
        ys[i * 2 + 1] = s.targetV1;
        ss[i * 2] = s.atlasU0;
        ss[i * 2 + 1] = s.atlasU1;
        ts[i * 2] = s.atlasV0;
        ts[i * 2 + 1] = s.atlasV1;
        angles[i] = s.angle;
        std::memcpy(colours + i * 4, s.colour, sizeof s.colour);
    }
    m_drawer->texture = m_stampTexture.get();
    // Set on each batch because drawClearSource shares this drawer and may have left the
    // half-texel offset on.
    m_drawer->halfTexel = false;
    m_drawer->drawRotatedBatch(n, xs, ys, ss, ts, angles, colours);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CDegradationTileClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDegradationTile, g_CDegradationTileRegistration);

namespace {

using T = CDegradationTile;

// The map's size is the scripts': a side the device cannot hold is their error.
void luaConstructTile(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    // Taken first, while the top of the stack is still the instance.
    const int instance = lua_gettop(L);
    const paLuaCurrentState current(L);
    const lua_Integer w = luaL_checkinteger(L, 2), h = luaL_checkinteger(L, 3);
    // The range is tested before narrowing to 32 bits: 4294967297 would otherwise become 1 and
    // pass.
    if (w < 1 || h < 1 || w > paTextureManager::kMaxScriptSide || h > paTextureManager::kMaxScriptSide)
        luaL_error(L, "CDegradationTile: the map's sides must lie in 1 to %d, not %d x %d",
                   int(paTextureManager::kMaxScriptSide), int(w), int(h));
    auto* textures = static_cast<paTextureManager*>(luaCheckClassArgument(L, &g_CTextureManagerClassInfo, 4));
    auto* pool = static_cast<CRendertargetPool*>(luaCheckClassArgument(L, &g_CRendertargetPoolClassInfo, 5));
    auto* post = static_cast<CPostProcessing*>(luaCheckClassArgument(L, &g_CPostProcessingClassInfo, 6));
    // All arguments are checked by now, so a Lua error raised by those checks leaves no
    // constructed tile behind. Ownership is marked only once the object exists.
    new (storage) CDegradationTile(int32_t(w), int32_t(h), textures, pool, post);
    luaMarkInstanceOwned(L, instance);
}

// The pool record of the id in a pool argument that must hold T records.
template <class R>
const R* poolRecord(lua_State* L, int index, CIdPoolBase* base, uint8_t id)
{
    const paLuaClassInfo* pool = luaUserdataClass(L, index);
    // The cast below is unchecked, so the element class must match first. The message subtracts 1
    // because self takes the first stack slot: index 3 is the script's argument 2.
    if (!pool || pool->elementClass != paLuaClassOf<R>::info())
        luaL_error(L, "onFootStep: argument %d must be a pool of %s", index - 1, paLuaClassOf<R>::info()->name);
    const CIdPool* records = static_cast<const CIdPool*>(base);
    luaCheckIdPoolRoom(L, index, records, int32_t(sizeof(R)));
    return findPoolRecord<R>(records, id);
}

// An id missing from either pool finds no foot (nil).
paLuaOptional<vec3> luaOnFootStep(T& self, lua_State* L, paLuaId id, CIdPoolBase* actors, CIdPoolBase* velocities,
                                  CIdPoolBase*, const char* eventName)
{
    const CActorModel* model = poolRecord<CActorModel>(L, 3, actors, id.value);
    const CVelocityInfo* velocity = poolRecord<CVelocityInfo>(L, 4, velocities, id.value);
    paLuaOptional<vec3> out;
    if (model && velocity)
        out.present = self.footStep(id.value, model, velocity->velocity, eventName, &out.value);
    return out;
}

void luaSetFieldBoundary(T& self, lua_State* L, float halfWidth, float halfLength, float gridHalfWidth,
                         float gridHalfLength, float, float)
{
    // The scales divide by these extents, so zero is refused here. The grid's own extents are
    // judged by the resize inside setFieldBoundary, which runs only if the earlier tests pass.
    if (!std::isfinite(halfWidth) || !std::isfinite(halfLength) || halfWidth == 0.0f || halfLength == 0.0f ||
        !self.setFieldBoundary(halfWidth, halfLength, gridHalfWidth, gridHalfLength))
        luaL_error(L, "setFieldBoundary: the half extents must be finite and not zero");
}

void luaDebugDrawGridValues(T& self, const CPitchDecayState& other)
{
    const CPitchDecayState& current = self.grid.currentState;
    char text[64];
    for (int32_t row = 0; row < CPitchDecayState::kRows; ++row)
        for (int32_t column = 0; column < CPitchDecayState::kColumns; ++column) {
            // The tile's value stands above the other state's, which is in brackets; both are read
            // at the same cell and placed by the tile's own grid.
            formatToBuffer(text, sizeof text, "%1.2f\n(%1.2f)", double(current.cell(column, row)),
                           double(other.cell(column, row)));
            const vec2 centre = current.cellCentre(column, row);
            debugText3d(text, vec3(centre.x, 0.0f, centre.y), vec4(1.0f, 0.0f, 0.0f, 1.0f), 0.75f);
        }
}

bool luaOnOff(const T& self, bool T::*flag) { return self.*flag; }
template <bool T::*Flag>
bool getFlag(const T& self) { return luaOnOff(self, Flag); }
template <bool T::*Flag>
void setFlag(T& self, bool on) { self.*Flag = on; }
// Goes through setReload instead of setFlag, since setting the flag alone would leave the cursor
// where the last rebuild stopped.
void setReloadFromLua(T& self, bool on) { self.setReload(on); }

paLuaView<CDegradationTimeContext> getTimeContext(T& self) { return {&self.timeContext}; }
// Assigning a clock or a configuration only checks its class: the tile keeps its own.
void setTimeContext(T&, CDegradationTimeContext*) {}
paLuaView<CDegradationTileConfig> getConfig(T& self) { return {&self.config}; }
void setConfig(T&, CDegradationTileConfig*) {}
// Changes made through this view append no sprites; a reload brings the map into line with them.
paLuaView<CPitchDecayState> getDecayState(T& self) { return {&self.grid.currentState}; }
vec2 getGridSize(const T& self) { return self.grid.currentState.gridSize(); }
float getHistoryAge(const T& self) { return self.history.age(); }
int32_t getSpritesAdded(const T& self) { return self.spritesAddedThisFrame; }

// The renderer's setter lives here: the renderer cannot name this class.
void luaSetRendererDegradationTile(CRenderer& self, lua_State* L, CDegradationTile* tile)
{
    self.degradationTile.set(tile, tile);
    // Pushed only so the keeping call can find the tile by stack index; the pop leaves the stack
    // as it was.
    luaPushObjectPointer(L, &g_CDegradationTileClassInfo, tile);
    luaKeepRendererDegradationTile(L, lua_gettop(L));
    lua_pop(L, 1);
}

} // namespace

void luaRegisterCDegradationTile(paLuaTableScope& scope)
{
    // The renderer's class must be registered before the last statement here adds a method to it.
    luaRunClassRegistration(scope, g_CRendererRegistration);
    luaRunClassRegistration(scope, g_CDegradationTileConfigRegistration);
    luaRunClassRegistration(scope, g_CDegradationTimeContextRegistration);
    luaBeginClass<T>(scope, "CDegradationTile")
        .ownedConstructor(luaConstructTile, 5)
        .method("dispose", &T::dispose)
        .method("impact", &T::impact)
        .method("drawSprite", &T::drawSprite)
        .method("restoreFrom", &T::restoreFrom)
        .method("applyDelta", &T::applyDelta)
        .method("decayArea", &T::decayArea)
        .method("onFootStep", &luaOnFootStep)
        .method("setClearSource", &T::setClearSource)
        .method("setStampTexture", &T::setStampTexture)
        .method("getRenderTarget", &T::getRenderTarget)
        .method("setFieldBoundary", &luaSetFieldBoundary)
        .method("resetDegradation", &T::resetDegradation)
        .method("setInitialState", &T::setInitialState)
        .method("debugDrawGridValues", &luaDebugDrawGridValues)
        .property("clear", &getFlag<&T::clear>, &setFlag<&T::clear>)
        .property("timeContext", &getTimeContext, &setTimeContext)
        .property("config", &getConfig, &setConfig)
        .property("reload", &getFlag<&T::reload>, &setReloadFromLua)
        .property("paintMode", &getFlag<&T::paintMode>, &setFlag<&T::paintMode>)
        .property("acceleratedWear", &getFlag<&T::acceleratedWear>, &setFlag<&T::acceleratedWear>)
        .property("spritesAddedThisFrame", &getSpritesAdded)
        .property("gridSize", &getGridSize)
        .property("spriteHistoryAge", &getHistoryAge)
        .property("decayState", &getDecayState);
    luaContinueClass<CRenderer>(scope).method("setDegradationTile", &luaSetRendererDegradationTile);
}
