#pragma once
// The clip tables of the directional and gait controllers: a grid of clip
// handles (rows by gait, hand or kind; columns by angle bucket, hand or lean)
// with an average speed per row, and a fixed map from a clip handle to its
// drive vector and where it was filed. Also the table reads those
// controllers share: required keys through paLuaTable::getRequiredField,
// optional numbers and vec2 values, and a checked angle.
#include "engine/animation/commands/paControllerLayers.h"
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"

#include <cstdint>

class CAnimationProvider;
class paLuaTable;
struct lua_State;

namespace paControllerTables {

// Rows x Columns clip handles (-1 none), each row's average speed and the
// count of rows in use (the highest filed row + 1).
template <int32_t Rows, int32_t Columns>
struct ClipGrid {
    int32_t clips[Rows][Columns];
    float speeds[Rows] = {};
    int32_t rowCount = 0;

    ClipGrid()
    {
        for (auto& row : clips)
            for (int32_t& clip : row)
                clip = -1;
    }
    // Files the clip at (row, column) and takes its speed into the row's
    // average over the clips the row held before.
    void file(int32_t row, int32_t column, int32_t handle, float speed)
    {
        int32_t usable = 0;
        for (int32_t c = 0; c < Columns; ++c)
            usable += clips[row][c] != -1 ? 1 : 0;
        speeds[row] = paControllerLayers::averageSpeed(speeds[row], usable, speed);
        clips[row][column] = handle;
        rowCount = rowCount > row + 1 ? rowCount : row + 1;
    }
    // The row nearest the speed; -1 while no row is in use.
    int32_t nearestRow(float speed) const { return paControllerLayers::nearestIndex(speed, speeds, rowCount); }
    // The first clip of the row from the column on (wrapping); -1 for none.
    int32_t firstFrom(int32_t row, int32_t column) const
    {
        return row >= 0 && row < Rows ? paControllerLayers::firstValidFrom(clips[row], Columns, column) : -1;
    }
};

// Where a registered clip was filed, with its drive vector (anim-drive
// displacement per second, x and z) and, for the strafe controllers, the
// unit direction of its angle.
struct DriveEntry {
    int32_t handle; // the key
    vec2 drive;
    vec2 direction;
    float speed; // a speed given with the clip (the strafe-start table's outspeed)
    int32_t kind;
    int32_t row;
    int32_t column;
};

template <int32_t Capacity>
class DriveTable {
public:
    // Adds or updates the clip's entry; false (and nothing changes) when the
    // clip is new and the table is full.
    bool put(const DriveEntry& entry)
    {
        if (!m_map.find(entry.handle) && m_map.getCount() >= Capacity)
            return false;
        bool found = false;
        m_map.slotAt(m_map.insert(entry.handle, &found)) = entry;
        return true;
    }
    const DriveEntry* find(int32_t handle) const { return handle >= 0 ? m_map.find(handle) : nullptr; }
    int32_t count() const { return m_map.getCount(); }
    // The pose turned by the angle of the bucket (column) the newest layer's
    // clip was filed at: the facing that clip ends in. The pose itself when
    // the clip was not filed here.
    vec2 facingOfNewest(const CBodyCommandPlayState& play, const vec2& pose) const
    {
        const DriveEntry* e = find(play.contextHandles[0]);
        return e ? rotateByAngle2(pose, float(-180 + 45 * e->column)) : pose;
    }
    // The layers' drive vectors blended (a clip the table lacks drives (0, 0)).
    vec2 blendedDrive(const CBodyCommandPlayState& play) const
    {
        vec2 drives[paControllerLayers::kLayerCount];
        for (int32_t i = 0; i < paControllerLayers::kLayerCount; ++i) {
            const DriveEntry* e = find(play.contextHandles[i]);
            drives[i] = e ? e->drive : vec2{0.0f, 0.0f};
        }
        return paControllerLayers::blendDrives(play, drives);
    }

private:
    paInlineHashMap<DriveEntry, Capacity> m_map;
};

// A clip's anim-drive displacement per second (x, y, z); zero for a clip the
// provider lacks.
vec3 clipDrive(const CAnimationProvider& provider, int32_t handle);
// An angle in degrees a script gave for a clip's field; outside [-180, 180]
// (where its bucket would lie outside the row) the script's Lua error naming
// the clip and the angle.
int32_t checkedDegrees(lua_State* L, int64_t degrees, const char* clipName, const char* field);
// The bucket of that angle.
int32_t checkedBucket(lua_State* L, int64_t degrees, const char* clipName, const char* field);

// A Lua error with the message (filled with name), logged first, when the table
// lacks the field: the required-field path, for fields of any type.
void requireField(const paLuaTable& table, const char* field, const char* format, const char* name);
float requireNumber(const paLuaTable& table, const char* field, const char* format, const char* name);
int32_t requireInteger(const paLuaTable& table, const char* field, const char* format, const char* name);
vec2 requireVec2(const paLuaTable& table, const char* field, const char* format, const char* name);
// A required string, read in place: valid while the table holds it. Natives
// keep no counted string across a call that may raise a Lua error (which
// skips destructors). A value that is not a string is a Lua error.
const char* requireText(const paLuaTable& table, const char* field, const char* format, const char* name);
// An optional field: false when it is nil (out unchanged); a value of the
// wrong type is the script's Lua error.
bool optionalNumber(const paLuaTable& table, const char* field, float& out);
bool optionalInteger(const paLuaTable& table, const char* field, int64_t& out);
bool optionalVec2(const paLuaTable& table, const char* field, vec2& out);

// The controllers' channel values by number (6 to 13 are the controller's).
inline float& value(CBodyCommandChannels& channels, int32_t number)
{
    return *paControllerLayers::channelValue(channels, number);
}
inline float value(const CBodyCommandChannels& channels, int32_t number)
{
    return *paControllerLayers::channelValue(const_cast<CBodyCommandChannels&>(channels), number);
}

// The construction shared by the table-built controllers: pushes the new
// controller's Lua value and keeps the provider at stack index `provider` in
// it, so addAnimation finds the provider while the controller lives; returns
// the count pushed.
int luaPushWithProvider(lua_State* L, CBodyAnimationController* controller, int provider);
// The provider the controller at stack index 1 keeps (a Lua error when it
// was collected or disposed).
CAnimationProvider& luaKeptProvider(lua_State* L);
// For addAnimation: a raw copy of the script's table (its nested tables
// too), pushed, so the reads that fill the controller run no script code;
// then a Lua error if the controller at stack index 1 is no longer `c`
// (the copying may have run a finaliser that ended it).
paLuaTable luaRawCopy(lua_State* L, const paLuaTable& table);
void luaCheckController(lua_State* L, const CBodyAnimationController& c);

} // namespace paControllerTables

// What the table-built controllers share: their name (for messages), the
// layers' cross-fade at their blend rate, and the usual rules the kinds
// override where theirs differ: the root motion turned by the pose
// direction, the measured root velocity, no target facing.
class CTableBodyAnimationController : public CBodyAnimationController {
public:
    const paString& getName() const { return m_name; }
    float getBlendRate() const { return m_blendRate; }
    void advance(float seconds, CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState& play) override
    {
        paControllerLayers::rampLayers(play, m_blendRate, seconds);
    }

protected:
    explicit CTableBodyAnimationController(const paString& name) : m_name(name) {}

    paString m_name;
    float m_blendRate = 1.0f / 0.2f;
};
