#pragma once
// Ball marks on the face of the batters' bats. Two bats can be in play at
// once, each with a small mark texture of its own ("bat0_marks",
// "bat1_marks", 64 x 256) that the bat's material takes as its "decal_map".
// An impact queues a mark; once a frame the renderer has the queued marks
// stamped into the texture as alpha-blended quads of the impact image, so
// marks build up from frame to frame. Each bat's ten most recent marks are
// also kept in the player's bat state of the match, so that a bat bound
// again starts from a cleared texture with those marks stamped anew.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "game/players/bat/CBatState.h"

#include <cstdint>
#include <memory>

class CTexture2;
class PRenderInterface;
class PShaderInstance;
class paScreenTexture;
class paTextureManager;

class CBatVisualDegradation final : public IBatWearFrame {
public:
    static constexpr int32_t kSlotCount = 2;
    static constexpr int32_t kMarkWidth = 64;
    static constexpr int32_t kMarkHeight = 256;
    // A stamp spans this far either side of its centre across the texture;
    // down the texture it is scaled by width / height, so it is square in
    // pixels.
    static constexpr float kStampHalfSize = 0.2f;
    static constexpr const char* kImpactTexturePath = "textures/effects/ballimpact.texture";

    struct Slot {
        PShaderInstance* material = nullptr; // lifetime: the visual's; it releases the slot before the instance goes
        paGrowArray<CBatWearPoint> pendingMarks{-1};
        CTexture2* markTexture = nullptr; // lifetime: one reference, given back in dispose
        bool dirty = false;
        bool clearPending = false;
    };

    CBatVisualDegradation();
    ~CBatVisualDegradation() override;
    CBatVisualDegradation(const CBatVisualDegradation&) = delete;
    CBatVisualDegradation& operator=(const CBatVisualDegradation&) = delete;

    // Makes the mark textures not made yet and loads the impact image.
    void initialise(paTextureManager* textures);
    void setRGB(float r, float g, float b);
    // Gives back both mark textures and the impact image.
    void dispose();

    // The first slot without a material, emptied, to be cleared and given
    // the history's marks; 0, unchanged, when both are taken.
    int32_t acquireSlot();
    // Binds the material only when it has a "decal_map" parameter.
    void bindMaterial(int32_t slot, PShaderInstance* material);
    // Frees the slot only when that material is the bound one.
    void releaseMaterial(int32_t slot, PShaderInstance* material);
    void releaseSlot(int32_t slot);
    // Queues a mark at a random point of the texture's middle band and
    // records it in the history (the oldest goes when ten are kept).
    void addImpact(int32_t slot, float intensity, float opacity);
    // The bat state of the match whose marks this bat keeps, or none; it is
    // read at the next acquireSlot. The caller keeps it alive while set.
    void setHistory(CBatState* record) { history = record; }

    // Stamps the queued marks of each slot that has a render target.
    void updateMarks(PRenderInterface* ri);
    void draw(CRenderInterface* renderInterface) override;

    const Slot& slot(int32_t index) const { return m_slots[index]; }
    CTexture2* impactTexture() const { return m_impactTexture; }

    float red = 1.0f, green = 0.0f, blue = 0.0f;
    CBatState* history = nullptr; // lifetime: the match state's; see setHistory
    // Where marks fall; presentation only, but the history it fills is
    // saved with the match, so it starts from a fixed seed.
    Random random{0x0ba7};

private:
    Slot* slotAt(int32_t index) { return index >= 0 && index < kSlotCount ? &m_slots[index] : nullptr; }
    void stamp(PRenderInterface* ri, Slot& slot);

    Slot m_slots[kSlotCount];
    CTexture2* m_impactTexture = nullptr; // lifetime: one reference, given back in dispose
    paLuaWatched<paTextureManager> m_textures;
    std::unique_ptr<paScreenTexture> m_drawer;
    PRenderInterface* m_drawerInterface = nullptr; // lifetime: the device's; only compared
};

PA_LUA_CLASS(CBatVisualDegradation, g_CBatVisualDegradationClassInfo);
extern int32_t g_CBatVisualDegradationRegistration;
// "CBatVisualDegradation"() with initialise, setRGB and dispose, and the
// renderer's "batVisualDegradation", which the renderer's own library
// cannot bind (it cannot name this class).
void luaRegisterCBatVisualDegradation(paLuaTableScope& scope);
