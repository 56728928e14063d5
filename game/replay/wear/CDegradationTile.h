#pragma once
// The pitch wear map: the render target "dynamic_scuff_map" over a
// rectangle of the ground, into whose red and green channels small sprites
// from a 3 x 3 stamp atlas are added where the ball lands, players step or
// the match's wear grows. The scripts make one tile, configure it, feed it
// wear and hand its target to the ground shaders; the frame renderer calls
// render once per frame before culling.
//
// Each frame stamps at most the 50 newest sprites additively. Every sprite
// is also kept, with the clock's time, in a ring of the 128 most recent:
// while a replay drives the clock the frame redraws the sprites of the time
// the clock moved through, and subtracts them when it runs backwards. The
// whole map can be rebuilt from the wear grids (reload), a history-full of
// sprites per frame.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "game/replay/wear/CDegradationGrid.h"
#include "game/replay/wear/CDegradationTileConfig.h"
#include "game/replay/wear/CDegradationTimeContext.h"

#include <cstdint>
#include <memory>

class CPostProcessing;
class CRendertargetPool;
class CTexture2;
class PD3DRenderInterface;
class paScreenTexture;
class paTextureManager;
struct CActorModel;

// Where a player's joints are in the world. The character rendering that
// knows it is not built yet: without a source a footstep finds no foot.
class IActorJointSource {
public:
    virtual ~IActorJointSource() = default;
    // The joint's world position; false when the model has no such joint.
    virtual bool jointWorldPosition(uint8_t id, const CActorModel& model, const char* joint, vec3* position) = 0;
};

class CDegradationTile final : public IDegradationTileFrame {
public:
    // At most this many new sprites are stamped per frame.
    static constexpr int32_t kSpritesPerFrame = 50;
    // The capture kind served while the map is bound.
    static constexpr int32_t kScreenshotKind = 1337;
    // A replay clock that stood still draws this much time before it.
    static constexpr float kStillWindow = 0.01f;

    CDegradationTile(int32_t width, int32_t height, paTextureManager* textures, CRendertargetPool* pool,
                     CPostProcessing* postProcessing);
    ~CDegradationTile() override;
    CDegradationTile(const CDegradationTile&) = delete;
    CDegradationTile& operator=(const CDegradationTile&) = delete;

    // Gives the map's reference back and forgets the textures.
    void dispose();

    // ---- wear ----------------------------------------------------------------
    // A sprite of the configured colour at a point, facing the direction;
    // ignored without a map, while replaying or unless strength > 0.
    void impact(const vec2& position, const vec2& direction, float size, float strength);
    // The same in the given colour.
    void drawSprite(const vec2& position, const vec2& direction, float size, float strength, const vec4& colour);
    // The current grid becomes the state and the map is rebuilt from it.
    void restoreFrom(const CPitchDecayState& state);
    // Raises the current grid towards the target.
    void applyDelta(const CPitchDecayState& target);
    // Wear at a point (none in paint mode).
    void decayArea(const vec2& position, float amount);
    // Wear under the stepping foot of a moving player: (x, z, amount), or
    // false when the player is too slow, off the grid, not in the pools or
    // has no such joint.
    bool footStep(uint8_t id, const CActorModel* model, const vec2& velocity, const char* eventName, vec3* out);
    // The map covers x in [-halfWidth, halfWidth] and z in [-halfLength,
    // halfLength]; the current grid takes the grid's half extents (false,
    // nothing changed, when they are zero or not finite).
    bool setFieldBoundary(float halfWidth, float halfLength, float gridHalfWidth, float gridHalfLength);
    void resetDegradation();
    void setInitialState(const CPitchDecayState& state) { grid.initialState.copyFrom(state); }
    void setReload(bool on);

    // ---- textures --------------------------------------------------------------
    void setClearSource(CTexture2* texture) { m_clearSource.reset(texture); }
    void setStampTexture(CTexture2* texture) { m_stampTexture.reset(texture); }
    // The map, or null once disposed (or when its manager went).
    CTexture2* getRenderTarget() const;
    void setJointSource(IActorJointSource* source) { m_joints = source; }

    // ---- frame -----------------------------------------------------------------
    void render(CRenderInterface* renderInterface, const CCamera& camera, CScreenshotService* screenshots) override;
    // The frame's work on the back end.
    void render(PD3DRenderInterface* renderInterface, CScreenshotService* screenshots);

    int32_t width, height;
    bool clear = true;
    bool wasReplaying = false;
    bool reload = false;
    CDegradationTileConfig config;
    CDegradationSpriteParams spriteParams;
    CDegradationTimeContext timeContext;
    float lastTime = 0.0f;
    CDegradationGrid grid;
    CDegradationSpriteHistory history;
    CDegradationCursor cursor;
    int32_t pending = 0;
    int32_t spritesAddedThisFrame = 0;
    bool paintMode = false;
    bool acceleratedWear = false;

private:
    void appendImpact(const vec2& position, const vec2& direction, float size, float strength, const vec4* colour);
    // The frame's steps, on the bound map.
    void clearStep(PD3DRenderInterface* ri);
    void drawPending(PD3DRenderInterface* ri);
    void rewind(PD3DRenderInterface* ri, float from, float to, bool clearedThisFrame);
    void reloadStep(PD3DRenderInterface* ri);
    void drawNewest(int32_t n);
    void drawWindow(float from, float to);
    void drawBatch(const int32_t* slots, int32_t n);
    void drawClearSource(bool halfTexel);
    void setBlend(PD3DRenderInterface* ri, int32_t source, int32_t destination, int32_t operation);

    CTexture2* m_renderTarget = nullptr; // lifetime: one reference of m_textures' texture, given back in dispose
    paLuaWatched<paTextureManager> m_textures;
    paLuaWatched<CRendertargetPool> m_pool;         // kept; the map takes no pool targets
    paLuaWatched<CPostProcessing> m_postProcessing; // kept; the map draws no passes
    paLuaWatched<CTexture2> m_stampTexture;
    paLuaWatched<CTexture2> m_clearSource;
    std::unique_ptr<paScreenTexture> m_drawer;
    PD3DRenderInterface* m_drawerInterface = nullptr; // lifetime: the device's, which outlives the frames; only compared
    IActorJointSource* m_joints = nullptr; // lifetime: native only (tests), cleared by the one who set it
    bool m_loggedNoJoints = false;
};

PA_LUA_CLASS(CDegradationTile, g_CDegradationTileClassInfo);
extern int32_t g_CDegradationTileRegistration;
// "CDegradationTile"(width, height, textureManager, rendertargetPool,
// postProcessing), and the renderer's "setDegradationTile", which the
// renderer's own library cannot bind (it cannot name this class).
void luaRegisterCDegradationTile(paLuaTableScope& scope);
