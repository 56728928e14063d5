#pragma once
// One match of a knockout bracket as the bracket widget draws it: the two
// sides (a club's name, or a text shown instead), whether it has a result
// and which side lost, the two logos, the round style, the mirror flags and
// the top-left corner relative to the widget. The competition code fills a
// record of its own and hands it to CKnockoutWidget::addItem, which keeps a
// copy; scripts read the widget's copies through getItem.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CTexture2;
struct CKnockoutRoundStyle;
struct CKnockoutItem;
PA_LUA_CLASS(CKnockoutItem, g_CKnockoutItemClassInfo);

struct CKnockoutItem {
    static constexpr uint8_t kNoClub = 255;

    // A side shows its text when set, else its club's name; neither: nothing.
    uint8_t homeClubId = kNoClub;
    paString homeClubName;
    bool hasHomeText = false;
    paString homeText;
    uint8_t awayClubId = kNoClub;
    paString awayClubName;
    bool hasAwayText = false;
    paString awayText;
    bool hasResult = false;
    int32_t roundIndex = 0;
    int32_t matchIndex = 0;
    // The caller's record holds its own references; the widget's copy takes
    // references of its own.
    CTexture2* homeLogo = nullptr; // lifetime: a reference of whoever holds the record (see above)
    CTexture2* awayLogo = nullptr; // lifetime: a reference of whoever holds the record (see above)
    bool homeLost = false;
    bool awayLost = false;
    // One of the widget's four styles; another is drawn with none.
    const CKnockoutRoundStyle* style = nullptr; // lifetime: the widget's own member, never freed before it
    bool homeMirrored = false;
    bool awayMirrored = false;
    bool disabled = false;
    float x = 0.0f, y = 0.0f;

    bool hasHome() const { return homeClubId != kNoClub || hasHomeText; }
    bool hasAway() const { return awayClubId != kNoClub || hasAwayText; }
    // The side's shown text.
    const char* homeShown() const { return hasHomeText ? homeText.c_str() : homeClubName.c_str(); }
    const char* awayShown() const { return hasAwayText ? awayText.c_str() : awayClubName.c_str(); }
    void setHomeClub(uint8_t id, const paString& name);
    void setAwayClub(uint8_t id, const paString& name);
    // The loss flags: the home side lost unless it won, the away side when it did.
    void setHomeWon(bool homeWon);
    // A played match: the loss flags from its outcome.
    void setResult(bool homeWon);
    // Clears both sides, the result, the logo pointers (not released: the
    // caller's), the loss, mirror and disabled flags; round, match, style
    // and position stay.
    void reset();
};

// "CKnockoutItem" (no constructor; the widget's getItem): read-only
// roundIndex and matchIndex (1-based) and hasResult.
void luaRegisterCKnockoutItem(paLuaTableScope& scope);
