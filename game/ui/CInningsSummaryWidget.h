#pragma once
// The innings summary panel's least form: the team name, the title, the
// club icon asked for, the score and overs texts and four batter and four
// bowler slots, as the match result's summary texts set them. It draws
// nothing; the game UI grows it into the real widget.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/ui/paScorecardText.h"

#include <cstdint>

class CTexture2;
class paTextureManager;

class CInningsSummaryWidget {
public:
    static constexpr int32_t kSlots = 4;

    struct Slot {
        paScorecardText name;
        paScorecardText text;
    };

    CInningsSummaryWidget() = default;
    ~CInningsSummaryWidget();
    CInningsSummaryWidget(const CInningsSummaryWidget&) = delete;
    CInningsSummaryWidget& operator=(const CInningsSummaryWidget&) = delete;

    void setTeamName(const char* name) { m_teamName.set(name); }
    void setTitle(const char* title) { m_title.set(title); }
    // Takes a reference to the icon's texture from the manager (the real
    // widget picks its mirrored or small form); null textures keep the name
    // only.
    void setClubIcon(paTextureManager* textures, const char* icon);
    // "%d/%d" of wickets then runs when wicketsFirst, else runs then wickets,
    // and " dec" when the innings was declared.
    void setScore(bool wicketsFirst, bool declared, int32_t wickets, int32_t runs);
    void setOvers(const char* overs) { m_overs.set(overs); }
    // Slots outside 0-3 are ignored.
    void setBatter(int32_t slot, const char* name, const char* text);
    void setBowler(int32_t slot, const char* name, const char* text);

    const char* getTeamName() const { return m_teamName.c_str(); }
    const char* getTitle() const { return m_title.c_str(); }
    const char* getIconName() const { return m_icon.c_str(); }
    const CTexture2* getIconTexture() const { return m_iconTexture; }
    const char* getScore() const { return m_score.c_str(); }
    const char* getOvers() const { return m_overs.c_str(); }
    const Slot& getBatter(int32_t slot) const { return m_batters[slot]; }
    const Slot& getBowler(int32_t slot) const { return m_bowlers[slot]; }

private:
    paScorecardText m_teamName;
    paScorecardText m_title;
    paScorecardText m_icon;
    CTexture2* m_iconTexture = nullptr;
    paScorecardText m_score;
    paScorecardText m_overs;
    Slot m_batters[kSlots];
    Slot m_bowlers[kSlots];
};

PA_LUA_CLASS(CInningsSummaryWidget, g_CInningsSummaryWidgetClassInfo);
extern int32_t g_CInningsSummaryWidgetRegistration;
// "CInningsSummaryWidget" (constructible): the read-only texts teamName,
// title, icon, score and overs; getBatter(i) and getBowler(i) (1-4: name and
// text, nothing outside).
void luaRegisterCInningsSummaryWidget(paLuaTableScope& scope);
