#pragma once
// Body animation controllers whose clips are chosen by the values a script
// puts into a command's table rather than by the player's motion:
// - batting: up to three clips of a stroke blended by the batting code's
//   barycentric weights, from the mirrored row for a left-handed batter;
// - reflex: up to three clips, each number packing a clip index and weight;
// - preference: no clips of its own, forwards to one of several registered
//   controllers chosen by the command's `preference`;
// - height: the clips for a short, an average and a tall player blended to
//   the player's height.
// Channel values (paControllerLayers numbering) are noted per class.
#include "engine/animation/commands/CBodyAnimationController.h"
#include "engine/animation/commands/CBodyAnimationControllerSet.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaHeld.h"

#include <cstdint>

class CBattingBodyAnimationController;
class CReflexBodyAnimationController;
class CPreferenceBodyAnimationController;
class CHeightAnimationController;
PA_LUA_CLASS(CBattingBodyAnimationController, g_CBattingBodyAnimationControllerClassInfo);
PA_LUA_CLASS(CReflexBodyAnimationController, g_CReflexBodyAnimationControllerClassInfo);
PA_LUA_CLASS(CPreferenceBodyAnimationController, g_CPreferenceBodyAnimationControllerClassInfo);
PA_LUA_CLASS(CHeightAnimationController, g_CHeightAnimationControllerClassInfo);

// Values 6-8 `blendWeights`, 9-11 `blendIndices` (1-based clip numbers),
// 12 handedness (0 right, 1 left).
class CBattingBodyAnimationController final : public CBodyAnimationController {
public:
    static constexpr int32_t kColumns = 32;

    explicit CBattingBodyAnimationController(const paString& controllerName);
    const paLuaClassInfo* getClassInfo() const override { return &g_CBattingBodyAnimationControllerClassInfo; }

    // The clip into the next column of row 0, and with mirror its "_m" twin
    // into row 1; false (nothing added) once every column is used.
    bool addAnimation(CAnimationProvider& provider, const char* clip, bool mirror);
    int32_t getClip(int32_t row, int32_t column) const { return m_clips[row][column]; }

    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;
    void updateVelocity(CBodyCommandParams& params, CBodyCommandChannels& channels,
                        CBodyCommandPlayState& play) override;

    paString name;
    paLuaHeld<CAnimationProvider> provider;

private:
    int32_t m_clips[2][kColumns];
    int32_t m_clipCount = 0;
};

// Values 7-9 `blendWeights`: each a clip index (the number truncated) and a
// weight ((a - floor(a)) * 2).
class CReflexBodyAnimationController final : public CBodyAnimationController {
public:
    static constexpr int32_t kEntries = 32;

    explicit CReflexBodyAnimationController(const paString& controllerName);
    const paLuaClassInfo* getClassInfo() const override { return &g_CReflexBodyAnimationControllerClassInfo; }

    // Entry index = the clip's handle; a clip the provider lacks changes
    // nothing. The index must lie in 0-31 (the caller checks).
    void addAnimation(CAnimationProvider& provider, const char* clip, int32_t index);
    int32_t getClip(int32_t index) const { return m_clips[index]; }

    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;

    paString name;
    paLuaHeld<CAnimationProvider> provider;

private:
    int32_t m_clips[kEntries];
};

// Forwards every operation to entry preference mod n (the command's
// `preference` as an unsigned byte); the chosen entry's name stands for the
// command's clip name when the clips are chosen. Each entry holds its
// controller. Without entries every operation does nothing (logged when a
// command is configured).
class CPreferenceBodyAnimationController final : public CBodyAnimationController {
public:
    explicit CPreferenceBodyAnimationController(const paString& controllerName);
    ~CPreferenceBodyAnimationController() override;
    const paLuaClassInfo* getClassInfo() const override { return &g_CPreferenceBodyAnimationControllerClassInfo; }

    // Appends {the set's controller under name (its default when none), name}.
    void addAnimation(const CBodyAnimationControllerSet& set, const paString& entryName);
    int32_t getEntryCount() const { return m_entries.getCount(); }
    // The entry the params choose, or null without entries.
    CBodyAnimationController* choose(const CBodyCommandParams& params, const paString** entryName = nullptr) const;

    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;
    void advance(float seconds, CBodyCommandParams& params, CBodyCommandChannels& channels,
                 CBodyCommandPlayState& play) override;
    vec2 getMotion(CAnimationProvider& provider, const char* rootJoint, float from, float to,
                   const CBodyCommandParams& params, const CBodyCommandChannels& channels,
                   const CBodyCommandPlayState& play) override;
    void updateVelocity(CBodyCommandParams& params, CBodyCommandChannels& channels,
                        CBodyCommandPlayState& play) override;

    paString name;
    // Read by addAnimation; held so that a set a script let go is seen as gone.
    paLuaHeld<CBodyAnimationControllerSet> controllerSet;

private:
    struct Entry {
        CBodyAnimationController* controller; // lifetime: held (hold/drop)
        paString name;
    };
    paGrowArray<Entry> m_entries{4};
};

// Value 6 the play rate, 7 the height. The clips are those for the heights
// 160, 179 and 210 (short, average, tall), in the order added.
class CHeightAnimationController final : public CBodyAnimationController {
public:
    static constexpr int32_t kClipCount = 3;
    static constexpr float kMinHeight = 160.0f;
    static constexpr float kDefaultHeight = 179.0f;
    static constexpr float kMaxHeight = 210.0f;

    explicit CHeightAnimationController(const paString& controllerName);
    const paLuaClassInfo* getClassInfo() const override { return &g_CHeightAnimationControllerClassInfo; }

    // False (nothing added) once three clips are named.
    bool addAnimation(const paString& clip);

    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;
    // The average clip's root displacement alone, turned by the pose direction.
    vec2 getMotion(CAnimationProvider& provider, const char* rootJoint, float from, float to,
                   const CBodyCommandParams& params, const CBodyCommandChannels& channels,
                   const CBodyCommandPlayState& play) override;
    // "playrate": value 6.
    float* getValue(CBodyCommandChannels& channels, const paString& valueName) override;

    paString name;

private:
    paString m_clips[kClipCount];
    int32_t m_clipCount = 0;
};

extern int32_t g_CScriptedBodyControllersRegistration;
// "CBattingBodyAnimationController", "CReflexBodyAnimationController",
// "CPreferenceBodyAnimationController", "CHeightAnimationController".
void luaRegisterScriptedBodyControllers(paLuaTableScope& scope);
