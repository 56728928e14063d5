#pragma once
// The hot-spot replay view: up to eight marks where the ball made contact
// (at a world point, on a scene node, or on a joint of the batter's body),
// each fading in and out over a set duration on the filter's own clock,
// which scripts advance with the replay's. While enabled the frame renderer
// draws the picture through the library's hot-spot pass instead of its
// usual post-processing; scripts also read the nearest spot's timing into
// the snickometer.
#include "engine/asset/scene/CNode.h"
#include "engine/asset/scene/IJointMatrixSource.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"

#include <cstdint>

// What the filter feeds the snickometer: seconds since the nearest contact
// (negative before it) and that contact's strength. The game's snicko
// widget implements it (and binds "updateSnick" for scripts), since this
// library sits below the widgets.
class ISnickInput {
public:
    virtual void setSnickInput(float time, float strength) = 0;

protected:
    ~ISnickInput() = default;
};

class CHotSpotFilter final : public IHotSpotFilterFrame {
public:
    static constexpr int32_t kCapacity = 8;
    static constexpr float kFar = 3.4028235e38f;

    struct Spot {
        float position[3];
        CNode node; // none unless a node spot
        int32_t joint; // -1 unless a body spot
        Time start;
        float volume;
    };

    CHotSpotFilter() = default;
    ~CHotSpotFilter() { clearSpots(); }
    CHotSpotFilter(const CHotSpotFilter&) = delete;
    CHotSpotFilter& operator=(const CHotSpotFilter&) = delete;

    void clearSpots() { m_count = 0; }
    void update(Time now) { m_now = now; }
    void updateSnick(ISnickInput& widget) const;
    void addWorldSpot(const vec3& position, Time start, float volume);
    void addRelativeSpot(const CNode& node, const vec3& position, Time start, float volume);
    void addBatterBodyHotSpot(const vec3& worldPosition, int32_t joint, Time start, float volume);
    // The batter's collision body ("playerCollision"); watched, so once a
    // script's body is collected its spots no longer show.
    void setJointSource(const IJointMatrixSource* source) { m_joints.reset(source); }
    const IJointMatrixSource* getJointSource() const { return m_joints.get(); }

    // The spot vectors the pass gets at the current time: position and
    // radius x fade, zero for spots not showing and unused slots.
    void spotVectors(float out[kCapacity][4]) const;
    // Seconds from the spot's start to the current time.
    float ageOf(const Spot& spot) const;

    bool isActive() const { return enabled || debugEnabled; }
    bool isEnabled() const override { return isActive(); }
    // Consumes current (back to the pool); returns the target drawn into.
    CTexture2* render(IFramePassLibrary* library, CRendertargetPool* pool, CTexture2* current,
                      CTexture2* depth) override;

    int32_t getSpotCount() const { return m_count; }
    const Spot& getSpot(int32_t i) const { return m_spots[i]; }

    float radius = 0.045f;
    float inRate = 1000.0f;
    float duration = 1.0f;
    float depth = 5.0f;
    float debugDepth = 5.0f;
    bool enabled = false;
    bool debugEnabled = false;
    bool debugRender = false;

private:
    Spot* append();

    Spot m_spots[kCapacity] = {};
    int32_t m_count = 0;
    Time m_now{};
    paLuaWatched<const IJointMatrixSource> m_joints;
};

PA_LUA_CLASS(CHotSpotFilter, g_CHotSpotFilterClassInfo);
extern int32_t g_CHotSpotFilterRegistration;
void luaRegisterCHotSpotFilter(paLuaTableScope& scope);
