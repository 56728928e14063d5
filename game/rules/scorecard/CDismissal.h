#pragma once
// How a batter got out in one innings: the batter, the method, when (over,
// ball, runs) and the two fielding players involved. An innings keeps up to
// ten in registration order; the record is part of the match state's raw
// network image, so its layout is fixed.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

// ORDER: saved and sent as the byte value. Retired is "retired - not out"
// and does not count as a wicket; RetiredOut ("retired - out") does. The
// later values come after the older ones so that stored methods keep their
// meaning; 8, "caught and bowled", is also the scorecard's text index for it.
// A batter who cannot bat (absent, or retired and not coming back) has a
// Retired entry, so the dismissals show who is still available: an innings
// is complete when every batter but one has an entry, out or not.
enum EDismissalMethod : uint8_t {
    kDismissalDidNotBat = 0,
    kDismissalNotDismissed = 1,
    kDismissalBowled = 2,
    kDismissalCaught = 3,
    kDismissalStumped = 4,
    kDismissalRunOut = 5,
    kDismissalLBW = 6,
    kDismissalRetired = 7,
    kDismissalCaughtAndBowled = 8,
    kDismissalRetiredOut = 9,
    kDismissalMethodCount = 10,
};

// True for the methods that take a wicket: every one but did not bat, not out
// and retired - not out. Values outside the vocabulary take none.
bool isWicketDismissal(uint8_t method);

struct CDismissal {
    static constexpr int32_t kNoAsset = -1;
    static constexpr int32_t kKeyedFieldCount = 7;
    static constexpr int32_t kKeyedDataSize = 18;

    int32_t batterAssetId = kNoAsset;
    int32_t primaryDismissalAssetId = kNoAsset;   // the bowler credited
    int32_t secondaryDismissalAssetId = kNoAsset; // catcher, stumper or thrower; -1 none
    uint16_t dismissalBall = 0;
    uint16_t dismissalRuns = 0;
    uint8_t dismissalMethod = kDismissalDidNotBat;
    uint8_t dismissalOver = 0;
    uint8_t unused[2] = {};

    // The saved record (raw little-endian fields, 18 data bytes).
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Starts from a newly registered dismissal and copies each stored field.
    // False when a field lies outside the buffer (the record is then as
    // newly registered).
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};

static_assert(sizeof(CDismissal) == 20, "a dismissal is 20 bytes of the match state's image");

PA_LUA_CLASS(CDismissal, g_CDismissalClassInfo);
extern int32_t g_CDismissalRegistration;
// "CDismissal": no constructor; the seven fields as integer properties.
void luaRegisterCDismissal(paLuaTableScope& scope);
