#pragma once
// Throwing animations: each with the ground speeds it suits, the throwing
// hand and the urgency; the catalogue a script fills (with per-name speed
// ranges and branch-into frames), and the filters and sort that pick the
// animation for a throw. The catalogue is never filtered in place: the free
// functions work on a copy of its list (CThrowAnimationList), which scripts
// get from getThrowAnimations.
#include "engine/animation/props/CHandEnum.h"
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/core/math/geometry/CRange.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"
#include "game/fielding/returns/CThrowConfig.h"

#include <cstdint>

struct CThrowData {
    static constexpr int32_t kNameSize = 64;
    static constexpr int32_t kFetchSize = 88;

    char animName[kNameSize] = {}; // zero-padded; no terminator when all 64 are used
    float duration = 0.0f;         // seconds
    CRange throwSpeedRange;        // ground speeds, m/s
    int32_t urgency = kThrowUrgency_Low;
    int32_t hand = kHand_None;

    bool nameEquals(const char* name) const;
};

static_assert(sizeof(CThrowData) == CThrowData::kFetchSize, "throw data layout");

struct CThrowAnimationList {
    static constexpr int32_t kCapacity = 128;
    static constexpr int32_t kFetchSize = 8 + kCapacity * CThrowData::kFetchSize;

    CKnowledgeList<CThrowData, kCapacity> list;

    CThrowAnimationList() { list.setCapacity(); }
};

// The filters move the last entry into a removed entry's slot, so the
// survivors do not keep their order.
void filterAnimListByThrowingHand(CThrowAnimationList* list, int32_t hand);
void filterAnimListByUrgency(CThrowAnimationList* list, int32_t urgency);
// Keeps the entries whose range holds the speed, ends included.
void filterAnimListByThrowSpeed(CThrowAnimationList* list, float speed);
// Nearest average speed first, by the engine's quickSort (not stable); of
// two equally near, the lower average first.
void sortAnimListByThrowSpeedFitness(CThrowAnimationList* list, float speed);

// Where selectAnimation's draws are seeded from. Play takes the clock; tests
// and replays fix the source. A clock seed differs between machines, so if
// the choice ever enters game state one machine draws it and sends it.
using paThrowAnimationSeedFn = int32_t (*)();
void setThrowAnimationSeedSource(paThrowAnimationSeedFn source); // null: the clock

class CThrowAnimList {
public:
    static constexpr int32_t kMaxNames = 128;
    struct RangeSlot {
        paString name; // the key
        CRange range;
    };
    struct FrameSlot {
        paString name; // the key
        int32_t frame;
    };
    using RangeMap = paInlineHashMap<RangeSlot, kMaxNames, paStringKey>;
    using FrameMap = paInlineHashMap<FrameSlot, kMaxNames, paStringKey>;
    static_assert(RangeMap::kSlotCount == 170 && FrameMap::kSlotCount == 170, "170 slots for 128 names");

    static const int32_t kFetchSize;

    // False when the list is full (the entry is dropped).
    bool addThrowAnimation(const char* animName, float duration, float minSpeed, float maxSpeed, int32_t hand,
                           int32_t urgency);
    // One of the best-fitting animations for the hand (and urgency, when
    // given), drawn evenly among those of equal best average; an empty
    // record when none has the hand.
    CThrowData selectAnimation(int32_t hand, float throwSpeed, const int32_t* urgency) const;
    // The first entry of that exact name, or an empty record.
    CThrowData getThrowData(const char* animName) const;
    // A new name when the map holds 128 is a fatal error; scripts are
    // refused before (hasRoomFor).
    void addThrowAnimationSpeedRange(const paString& animName, float min, float max);
    const CRange* getThrowAnimationSpeedRange(const paString& animName) const;
    void addBranchIntoFrame(const paString& animName, int32_t frame);
    const int32_t* getBranchIntoFrame(const paString& animName) const;
    bool rangesHaveRoomFor(const paString& animName) const;
    bool framesHaveRoomFor(const paString& animName) const;

    const CThrowAnimationList& getThrowAnimations() const { return m_animations; }

private:
    RangeMap m_speedRanges;
    FrameMap m_branchFrames;
    CThrowAnimationList m_animations;
};

PA_LUA_VALUE_CLASS(CThrowData, g_CThrowDataClassInfo);
PA_LUA_VALUE_CLASS(CThrowAnimationList, g_CThrowAnimationListClassInfo);
PA_LUA_CLASS(CThrowAnimList, g_CThrowAnimListClassInfo);
extern int32_t g_CThrowAnimationRegistration;
// "CThrowData" (read-only), "CThrowAnimationList" (getCount, get(i) 1-based),
// "CThrowAnimList" (a 129th name in a map is a Lua error naming the map) and
// the four list functions.
void luaRegisterCThrowAnimation(paLuaTableScope& scope);
