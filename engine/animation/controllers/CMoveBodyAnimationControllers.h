#pragma once
// The controllers of a player moving forward at a speed that changes from
// frame to frame: clips by gait row, each row with the average drive speed
// of its clips; every frame the row nearest the wanted speed and a column
// (the hand that carries the bat, or the lean in a turn) pick the clip, and
// the play rate stretches it to the wanted speed. The leaning run also keeps
// one-row tables for starting and for slowing down, chosen by the movement
// states' layer flags, with cross-fade times of their own.
#include "engine/animation/commands/CBodyAnimationController.h"
#include "engine/animation/controllers/detail/paControllerTables.h"

class CMoveBatterBodyAnimationController;
class CMoveLeanBodyAnimationController;
PA_LUA_CLASS(CMoveBatterBodyAnimationController, g_CMoveBatterBodyAnimationControllerClassInfo);
PA_LUA_CLASS(CMoveLeanBodyAnimationController, g_CMoveLeanBodyAnimationControllerClassInfo);

// Channel values: 6 the speed, 7 the hand (-1 or 1) or the lean (-1 to 1).
constexpr int32_t kMoveSpeedValue = 6;
constexpr int32_t kMoveColumnValue = 7;

// What both share: the drive speeds' play rate, the pose-rotated root
// motion and the velocity along the pose direction.
class CMoveBodyAnimationController : public CTableBodyAnimationController {
public:
    // The construction table: animDriveNodeName is required; the tuning
    // keys are optional.
    void readParams(const paLuaTable& params);
    // speed is required, the column's key (hand or lean) optional.
    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    void updateVelocity(CBodyCommandParams& params, CBodyCommandChannels& channels,
                        CBodyCommandPlayState& play) override;

protected:
    CMoveBodyAnimationController(const paString& name, const char* columnKey, float columnDefault);
    // Pushes the clip and stretches the layers' drive to the wanted speed.
    template <class Drives>
    void play(const CAnimationProvider& provider, const CBodyCommandParams& params,
              const CBodyCommandChannels& channels, const Drives& drives, int32_t clip, CBodyCommandPlayState& play);

    paString m_driveNode;
    paControllerLayers::Tuning m_tuning;
    const char* m_columnKey;
    float m_columnDefault;
};

class CMoveBatterBodyAnimationController final : public CMoveBodyAnimationController {
public:
    static constexpr int32_t kGaits = 6;
    static constexpr int32_t kHands = 2;
    static constexpr int32_t kMaxClips = 12;
    using Grid = paControllerTables::ClipGrid<kGaits, kHands>;

    explicit CMoveBatterBodyAnimationController(const paString& name);
    const paLuaClassInfo* getClassInfo() const override { return &g_CMoveBatterBodyAnimationControllerClassInfo; }

    // The clip at (its gait in gaits, its hand in hands); false when the
    // drive table is full. Unknown clips, hands and gaits file nothing.
    bool addAnimation(CAnimationProvider& provider, const char* clipName, const paLuaTable& clip,
                      const paLuaTable& group);
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;

    const Grid& getGrid() const { return m_grid; }

private:
    Grid m_grid;
    paControllerTables::DriveTable<kMaxClips> m_drives;
};

class CMoveLeanBodyAnimationController final : public CMoveBodyAnimationController {
public:
    static constexpr int32_t kGaits = 6;
    static constexpr int32_t kLeans = 3;
    static constexpr int32_t kMaxClips = 24;
    // The drive table's kinds.
    static constexpr int32_t kGaitClip = 0;
    static constexpr int32_t kStartClip = 2;
    static constexpr int32_t kSlowClip = 4;
    using Grid = paControllerTables::ClipGrid<kGaits, kLeans>;
    using Row = paControllerTables::ClipGrid<1, kLeans>;

    explicit CMoveLeanBodyAnimationController(const paString& name);
    // Also blendInto/OutOfStartLayerTime and blendInto/OutOfSlowLayerTime
    // (0.2 each).
    void readParams(const paLuaTable& params);
    const paLuaClassInfo* getClassInfo() const override { return &g_CMoveLeanBodyAnimationControllerClassInfo; }

    // The clip in the gait, slow or start table (the first whose names hold
    // its gait) at its lean column; false when the drive table is full.
    bool addAnimation(CAnimationProvider& provider, const char* clipName, const paLuaTable& clip,
                      const paLuaTable& group);
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;
    // The rate of the first start or slow layer from the newest: into it when
    // it is the newest, out of it when it lies below; else the layer rate.
    void advance(float seconds, CBodyCommandParams& params, CBodyCommandChannels& channels,
                 CBodyCommandPlayState& play) override;

    const Grid& getGaits() const { return m_gaits; }
    const Row& getStart() const { return m_start; }
    const Row& getSlow() const { return m_slow; }

private:
    Grid m_gaits;
    Row m_start;
    Row m_slow;
    paControllerTables::DriveTable<kMaxClips> m_drives;
    float m_intoStart = 5.0f;
    float m_outOfStart = 5.0f;
    float m_intoSlow = 5.0f;
    float m_outOfSlow = 5.0f;
};

extern int32_t g_CMoveBodyAnimationControllersRegistration;
// "CMoveBatterBodyAnimationController" and "CMoveLeanBodyAnimationController",
// each with construct, addAnimation and getName.
void luaRegisterMoveBodyAnimationControllers(paLuaTableScope& scope);
