#pragma once
// The computer bowler's view of the batting grid: one heat per grid space
// (how well the field covers the strokes played to balls arriving there)
// and the tuning the hot spots read. A fetch record: the bowler heat-map
// jobs write its grid spaces, each job only its own 16 bytes.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

struct CGridSpace {
    int32_t heatValue = 0;
    uint8_t heatDetermined = 0;
    uint8_t reserved[11] = {};
};
static_assert(sizeof(CGridSpace) == 16);

struct alignas(16) CBowlingKnowledge {
    static constexpr int32_t kGridSpaces = 36;

    int32_t count = kGridSpaces;
    int32_t capacity = kGridSpaces;
    int32_t reserved[2] = {};
    CGridSpace gridSpaces[kGridSpaces];
    int32_t battingGridWidthSections = 0;
    float lineBoost_wideoffside = 0.0f;
    float lineBoost_offside = 0.0f;
    float lineBoost_stumps = 0.0f;
    float lineBoost_legside = 0.0f;
    float lineBoost_widelegside = 0.0f;
    float lengthBoost_Full = 0.0f;
    float lengthBoost_Mid = 0.0f;
    float lengthBoost_Short = 0.0f;
    float releasePointBoost_fullpitch = 0.0f;
    float releasePointBoost_goodpitch = 0.0f;
    float releasePointBoost_shortpitch = 0.0f;

    // Grid spaces in use: the count kept within 0 to 36, whatever the bytes.
    int32_t gridSpaceCount() const { return count < 0 ? 0 : count > kGridSpaces ? kGridSpaces : count; }
    // Every grid space in use: heat 0, not determined; the tuning stays.
    void reset();
};
static_assert(offsetof(CBowlingKnowledge, gridSpaces) == 16 &&
                  offsetof(CBowlingKnowledge, battingGridWidthSections) == 592 && sizeof(CBowlingKnowledge) == 640,
              "the knowledge record keeps its job layout");

PA_LUA_CLASS(CGridSpace, g_CGridSpaceClassInfo);
PA_LUA_CLASS(CBowlingKnowledge, g_CBowlingKnowledgeClassInfo);
extern int32_t g_CBowlingKnowledgeRegistration;
// "CGridSpace" (heatValue, heatDetermined, getFetchSize) and
// "CBowlingKnowledge" (constructible): getFetchSize, copy, iterGridSpaces,
// reset, getGridSpaceHeat (0 to 35, else a Lua error) and the tuning fields.
void luaRegisterCBowlingKnowledge(paLuaTableScope& scope);
