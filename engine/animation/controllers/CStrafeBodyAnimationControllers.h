#pragma once
// The controllers that choose a clip by the direction the player must move
// relative to the way he faces: clips are filed in rows (gait, speed or the
// batter's hand) and in the nine angle buckets; every frame the signed angle
// from the command's pose direction to its anim drive direction picks the
// nearest bucket, and the first clip of the row from that bucket on plays.
//   strafe         rows by gait (exact names), speed from the drive vectors
//   strafe batter  row 0 the clips as named, row 1 their "_m" twins
//   strafe start   rows by gait found in the clip name, speeds as given
//   start face     the strafe start's tables; selects from its anim unit
//   strafe turn    one clip per gait row, no buckets
//   turn           in and out tables by gait, switching at a threshold
//   walk stop      one row of buckets
#include "engine/animation/commands/CBodyAnimationController.h"
#include "engine/animation/controllers/detail/paControllerTables.h"

class CStrafeBodyAnimationController;
class CStrafeBatterBodyAnimationController;
class CStrafeStartBodyAnimationController;
class CStartFaceBodyAnimationController;
class CStrafeTurnBodyAnimationController;
class CTurnBodyAnimationController;
class CWalkStopBodyAnimationController;
PA_LUA_CLASS(CStrafeBodyAnimationController, g_CStrafeBodyAnimationControllerClassInfo);
PA_LUA_CLASS(CStrafeBatterBodyAnimationController, g_CStrafeBatterBodyAnimationControllerClassInfo);
PA_LUA_CLASS(CStrafeStartBodyAnimationController, g_CStrafeStartBodyAnimationControllerClassInfo);
PA_LUA_CLASS(CStartFaceBodyAnimationController, g_CStartFaceBodyAnimationControllerClassInfo);
PA_LUA_CLASS(CStrafeTurnBodyAnimationController, g_CStrafeTurnBodyAnimationControllerClassInfo);
PA_LUA_CLASS(CTurnBodyAnimationController, g_CTurnBodyAnimationControllerClassInfo);
PA_LUA_CLASS(CWalkStopBodyAnimationController, g_CWalkStopBodyAnimationControllerClassInfo);

// Channel values of these commands (4-5 hold the anim drive direction).
constexpr int32_t kStrafeSpeedValue = 6; // speed, outspeed or inspeed
constexpr int32_t kStrafeSecondValue = 7; // handedness, turnangle or outspeed

// The strafe controller; the strafe batter shares its tables and limits.
class CStrafeBodyAnimationController : public CTableBodyAnimationController {
public:
    static constexpr int32_t kRows = 4;
    static constexpr int32_t kMaxClips = 36;
    using Grid = paControllerTables::ClipGrid<kRows, paControllerLayers::kBucketCount>;

    explicit CStrafeBodyAnimationController(const paString& name) : CTableBodyAnimationController(name) {}
    // The construction table: animDriveNodeName and angleGranularity are required; the tuning keys
    // are optional.
    void readParams(const paLuaTable& params);
    const paLuaClassInfo* getClassInfo() const override { return &g_CStrafeBodyAnimationControllerClassInfo; }

    // The clip at (its gait in the group's gaits, the bucket of its angle);
    // false when the drive table is full. Unknown clips and gaits file nothing.
    bool addAnimation(CAnimationProvider& provider, const char* clipName, const paLuaTable& clip,
                      const paLuaTable& group);

    // speed is required; animDriveDirection, or angle with poseDirection.
    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;
    vec2 getMotion(CAnimationProvider& provider, const char* rootJoint, float from, float to,
                   const CBodyCommandParams& params, const CBodyCommandChannels& channels,
                   const CBodyCommandPlayState& play) override;
    void updateVelocity(CBodyCommandParams& params, CBodyCommandChannels& channels,
                        CBodyCommandPlayState& play) override;

    const Grid& getGrid() const { return m_grid; }
    float getAngleGranularity() const { return m_angleGranularity; }

protected:
    // The row this command plays from.
    virtual int32_t selectRow(const CBodyCommandParams& params, const CBodyCommandChannels& channels) const;
    // Files a known clip with its drive; false when the drive table is full.
    bool fileClip(const CAnimationProvider& provider, int32_t handle, int32_t row, int32_t degrees);
    // animDriveDirection, else poseDirection turned by angle, into values 4-5.
    static void readDriveDirection(const paLuaTable& table, CBodyCommandChannels& channels);

    Grid m_grid;
    paControllerTables::DriveTable<kMaxClips> m_drives;
    paString m_driveNode;
    paControllerLayers::Tuning m_tuning;
    float m_angleGranularity = 0.0f;
};

class CStrafeBatterBodyAnimationController final : public CStrafeBodyAnimationController {
public:
    using CStrafeBodyAnimationController::CStrafeBodyAnimationController;
    const paLuaClassInfo* getClassInfo() const override { return &g_CStrafeBatterBodyAnimationControllerClassInfo; }

    // The clip in row 0 at rightAngle, its "_m" twin in row 1 at leftAngle.
    bool addAnimation(CAnimationProvider& provider, const char* clipName, const paLuaTable& clip);
    // handedness is required (the row); the drive direction as the strafe's.
    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;

protected:
    // The handedness's integer part; a row outside 0 and 1 plays nothing.
    int32_t selectRow(const CBodyCommandParams& params, const CBodyCommandChannels& channels) const override;
};

// Strafe start; the start face controller shares its tables.
class CStrafeStartBodyAnimationController : public CTableBodyAnimationController {
public:
    static constexpr int32_t kRows = 3;
    static constexpr int32_t kMaxClips = 27;
    using Grid = paControllerTables::ClipGrid<kRows, paControllerLayers::kBucketCount>;

    explicit CStrafeStartBodyAnimationController(const paString& name) : CTableBodyAnimationController(name) {}
    // The construction table: layerBlendTime only.
    void readParams(const paLuaTable& params);
    const paLuaClassInfo* getClassInfo() const override { return &g_CStrafeStartBodyAnimationControllerClassInfo; }

    // The clip at (the gait its name contains, the bucket of its angle) with
    // its outspeed; false when the map is full.
    bool addAnimation(CAnimationProvider& provider, const char* clipName, const paLuaTable& clip,
                      const paLuaTable& group);

    // outspeed and animDriveDirection are required.
    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;
    vec2 getMotion(CAnimationProvider& provider, const char* rootJoint, float from, float to,
                   const CBodyCommandParams& params, const CBodyCommandChannels& channels,
                   const CBodyCommandPlayState& play) override;

    const Grid& getGrid() const { return m_grid; }

protected:
    Grid m_grid;
    paControllerTables::DriveTable<kMaxClips> m_filed; // outspeed, row and bucket of each clip
};

class CStartFaceBodyAnimationController final : public CStrafeStartBodyAnimationController {
public:
    using CStrafeStartBodyAnimationController::CStrafeStartBodyAnimationController;
    const paLuaClassInfo* getClassInfo() const override { return &g_CStartFaceBodyAnimationControllerClassInfo; }

    // outspeed, turnangle and animDriveDirection are required.
    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    // Of the registered anim unit's motions whose key is nearest the turn
    // angle, the one whose speed is nearest the outspeed.
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;
    // Turned by the pose, not aligned with the drive as the strafe start's.
    vec2 getMotion(CAnimationProvider& provider, const char* rootJoint, float from, float to,
                   const CBodyCommandParams& params, const CBodyCommandChannels& channels,
                   const CBodyCommandPlayState& play) override
    {
        return CTableBodyAnimationController::getMotion(provider, rootJoint, from, to, params, channels, play);
    }
    // The params' pose direction turned by the newest clip's bucket angle
    // (unturned when the clip was not filed here).
    void updateControllerVector(CBodyCommandParams& params, CBodyCommandChannels& channels,
                                CBodyCommandPlayState& play, vec2* out) override;
};

class CStrafeTurnBodyAnimationController final : public CTableBodyAnimationController {
public:
    static constexpr int32_t kRows = 3;
    using Grid = paControllerTables::ClipGrid<kRows, 1>;

    explicit CStrafeTurnBodyAnimationController(const paString& name) : CTableBodyAnimationController(name) {}
    // The construction table: layerBlendTime; animDriveNodeName is required.
    void readParams(const paLuaTable& params);
    const paLuaClassInfo* getClassInfo() const override { return &g_CStrafeTurnBodyAnimationControllerClassInfo; }

    // The clip becomes the clip of the gait its name contains.
    void addAnimation(CAnimationProvider& provider, const char* clipName, const paLuaTable& group);

    // outspeed is required.
    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;
    vec2 getMotion(CAnimationProvider& provider, const char* rootJoint, float from, float to,
                   const CBodyCommandParams& params, const CBodyCommandChannels& channels,
                   const CBodyCommandPlayState& play) override;

    const Grid& getGrid() const { return m_grid; }

private:
    Grid m_grid;
    paString m_driveNode;
};

class CTurnBodyAnimationController final : public CTableBodyAnimationController {
public:
    static constexpr int32_t kRows = 5;
    using Grid = paControllerTables::ClipGrid<kRows, paControllerLayers::kBucketCount>;

    explicit CTurnBodyAnimationController(const paString& name) : CTableBodyAnimationController(name) {}
    // The construction table: switchThreshold (0.5) and layerBlendTime ((1 - threshold) * 0.8).
    void readParams(const paLuaTable& params);
    const paLuaClassInfo* getClassInfo() const override { return &g_CTurnBodyAnimationControllerClassInfo; }

    // The clip at (the gait its name contains, the bucket of its angle) of
    // both tables, with its inspeed and outspeed.
    void addAnimation(CAnimationProvider& provider, const char* clipName, const paLuaTable& clip,
                      const paLuaTable& group);

    // inspeed, outspeed and animDriveDirection are required.
    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    // The in table with the inspeed before the switch threshold, the out
    // table with the outspeed from it on.
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;

    const Grid& getInGrid() const { return m_in; }
    const Grid& getOutGrid() const { return m_out; }
    float getSwitchThreshold() const { return m_switchThreshold; }

private:
    Grid m_in;
    Grid m_out;
    float m_switchThreshold = 0.5f;
};

class CWalkStopBodyAnimationController final : public CTableBodyAnimationController {
public:
    using Grid = paControllerTables::ClipGrid<1, paControllerLayers::kBucketCount>;

    explicit CWalkStopBodyAnimationController(const paString& name) : CTableBodyAnimationController(name) {}
    // The construction table: layerBlendTime only.
    void readParams(const paLuaTable& params);
    const paLuaClassInfo* getClassInfo() const override { return &g_CWalkStopBodyAnimationControllerClassInfo; }

    // The bucket of the clip's angle gets its handle (-1 for a clip the
    // provider lacks).
    void addAnimation(CAnimationProvider& provider, const char* clipName, const paLuaTable& clip);

    // animDriveDirection is required.
    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;

    const Grid& getGrid() const { return m_grid; }

private:
    Grid m_grid;
};

extern int32_t g_CStrafeBodyAnimationControllersRegistration;
// The seven classes above, each with construct, addAnimation and getName.
void luaRegisterStrafeBodyAnimationControllers(paLuaTableScope& scope);
