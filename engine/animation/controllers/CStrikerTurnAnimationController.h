#pragma once
// Turns a player on the spot towards a wanted facing with clips filed by
// turn angle in the nine angle buckets, in two rows: the clips as named for
// a player whose hand is "right", their "_m" twins (filed at the mirrored
// angle) for any other hand. It reports as the command's target facing the
// facing the played clip ends in.
#include "engine/animation/commands/CBodyAnimationController.h"
#include "engine/animation/controllers/detail/paControllerTables.h"

class CStrikerTurnAnimationController;
PA_LUA_CLASS(CStrikerTurnAnimationController, g_CStrikerTurnAnimationControllerClassInfo);

class CStrikerTurnAnimationController final : public CTableBodyAnimationController {
public:
    static constexpr int32_t kMaxClips = 18;
    // Channel values: the play rate at configuration, the turn angle, the row.
    static constexpr int32_t kPlayrateValue = 6;
    static constexpr int32_t kTurnAngleValue = 7;
    static constexpr int32_t kRowValue = 8;

    explicit CStrikerTurnAnimationController(const paString& name) : CTableBodyAnimationController(name) {}
    // The construction table's layerBlendTime (0.2 when absent).
    void readParams(const paLuaTable& params);
    const paLuaClassInfo* getClassInfo() const override { return &g_CStrikerTurnAnimationControllerClassInfo; }

    // Files the clip at rotationAngle in row 0 and its "_m" twin at the
    // negated angle in row 1; false when the clip map is full. A clip the
    // provider lacks files nothing but holds one entry of the map (shared by
    // all such clips).
    bool addAnimation(CAnimationProvider& provider, const char* clipName, const paLuaTable& clip);

    // targetFacing, poseDirection and hand are required.
    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;
    vec2 getMotion(CAnimationProvider& provider, const char* rootJoint, float from, float to,
                   const CBodyCommandParams& params, const CBodyCommandChannels& channels,
                   const CBodyCommandPlayState& play) override;
    // The params' pose direction turned by the newest clip's bucket angle;
    // the pose direction itself when no filed clip plays.
    void updateControllerVector(CBodyCommandParams& params, CBodyCommandChannels& channels,
                                CBodyCommandPlayState& play, vec2* out) override;

    // The clip filed at (row, bucket); -1 none.
    int32_t clipAt(int32_t row, int32_t bucket) const { return m_grid.clips[row][bucket]; }

private:
    bool file(CAnimationProvider& provider, const char* name, int32_t row, int32_t degrees);

    paControllerTables::ClipGrid<2, paControllerLayers::kBucketCount> m_grid;
    paControllerTables::DriveTable<kMaxClips> m_filed; // row and bucket of each filed clip
    bool m_unknownFiled = false;                       // a clip without a handle was added
};

extern int32_t g_CStrikerTurnAnimationControllerRegistration;
// "CStrikerTurnAnimationController": construct, addAnimation, getName.
void luaRegisterCStrikerTurnAnimationController(paLuaTableScope& scope);
