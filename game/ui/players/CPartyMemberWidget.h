#pragma once
// The profile badge of a local player: a rank base image, an optional chip,
// the rank image of the player's experience level, the gamertag, the
// experience line ("<label>: 12,345") and the progress through the level
// ("<label>: 1,229 / 1,230", or "<label>: -" past the last level). The level,
// the texts and the rank image are worked out when the player is set; each
// frame only draws.
//
// The party member whose name it shows lives in the application above this
// library: it is set through setPartyMember with the function that reads its
// name, and watched, so a member that ended is a Lua error at the next draw.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"

#include <cstdint>

class CPartyMember;
class CTexture2;
class CTextureDrawAide;
class CPartyMemberWidget;
PA_LUA_CLASS(CPartyMemberWidget, g_CPartyMemberWidgetClassInfo);

class CPartyMemberWidget : public CWidget {
public:
    // Reads a member's current name.
    using MemberName = paString (*)(const CPartyMember& member);

    explicit CPartyMemberWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CPartyMemberWidgetClassInfo)

    // Gives back the three textures.
    void dispose() override;
    // Nothing (the fader stands still) while disabled, not loaded or without
    // a name; else the images, the gamertag and the two lines. The progress
    // line keeps its own alpha: it does not fade with the widget.
    void update(CEngineServices* engine, float dt) override;
    // The rank base and chip textures there and loaded (not the rank image).
    bool isLoaded() const override;

    // Each takes over the caller's reference, giving back the one held.
    void adoptTextures(CTexture2* rankBase, CTexture2* chip);
    // Stores the name, gives back the rank image and works out the level,
    // the texts and the new rank image's name. The caller loads that image
    // (adoptRankTexture) unless rankTextureFormat is empty.
    void setPartyMemberInfo(const paString& name, uint32_t xp);
    void adoptRankTexture(CTexture2* rank);
    // The shown name empty and the rank image given back; the member stays.
    void unsetPartyMember();
    void setPartyMember(CPartyMember* member, MemberName nameOf);
    // Null when none was set or it ended.
    CPartyMember* getPartyMember() const { return m_member.get(); }

    // A format with exactly one integer conversion (no other "%" but
    // "%%"): false, nothing changed, for any other.
    bool setRankTextureFormat(const paString& format);
    const paString& getRankTextureFormat() const { return m_rankTextureFormat; }
    // rankTextureFormat filled with the level of the last player set.
    const char* rankTextureName() const { return m_rankTextureName.c_str(); }
    int32_t getLevel() const { return m_level; }
    const char* xpText() const { return m_xpText.c_str(); }
    const char* xpProgressText() const { return m_xpProgressText.c_str(); }
    const paString& getShownName() const { return m_name; }

    // Layout and look the scripts set; offsets from the widget's position.
    float rankBaseX = 0.0f, rankBaseY = 0.0f;
    float chipX = 0.0f, chipY = 0.0f;
    bool chipEnabled = false;
    float rankX = 0.0f, rankY = 0.0f;
    paWidgetFont xpFont;
    vec4 xpColour{0.0f, 0.0f, 0.0f, 0.0f};
    float xpTextX = 0.0f, xpTextY = 0.0f;
    bool xpTextAlignRight = false;
    paString xpTextBaseStr;
    paWidgetFont xpProgressFont;
    vec4 xpProgressColour{0.0f, 0.0f, 0.0f, 0.0f};
    float xpProgressX = 0.0f, xpProgressY = 0.0f;
    paString xpProgressBaseStr;
    bool xpProgressAlignRight = false;
    paWidgetFont gamertagFont;
    vec4 gamertagColour{0.0f, 0.0f, 0.0f, 0.0f};
    float gamertagX = 0.0f, gamertagY = 0.0f;
    bool gamertagAlignRight = false;

private:
    void drawImage(CUIQuad& quad, CTexture2* texture, float x, float y);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    paString m_name;
    paFixedString260 m_xpText;
    paFixedString260 m_xpProgressText;
    paFixedString260 m_rankTextureName;
    int32_t m_level = 1;
    paString m_rankTextureFormat;
    CUIQuad m_rankBaseQuad;
    CUIQuad m_chipQuad;
    CUIQuad m_rankQuad;
    CTexture2* m_rankBaseTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_chipTexture = nullptr;     // lifetime: as m_rankBaseTexture
    CTexture2* m_rankTexture = nullptr;     // lifetime: as m_rankBaseTexture, and by a new player or unset
    paLuaWatched<CPartyMember> m_member;    // watched: the party may end the member
    bool m_memberSet = false;
    MemberName m_memberName = nullptr;
};

extern int32_t g_CPartyMemberWidgetRegistration;
// "CPartyMemberWidget" (base "CWidget", made with the draw aide):
// loadTextures(engine, rankBaseName, chipName), setFonts(engine, xpFont,
// gamertagFont, xpProgressFont), setPartyMemberInfo(engine, name, xp),
// unsetPartyMember; properties rankBaseX, rankBaseY, chipX, chipY, rankX,
// rankY, xpTextX, xpTextY, xpProgressX, xpProgressY, gamertagX, gamertagY,
// chipEnabled, xpTextAlignRight, xpProgressAlignRight, gamertagAlignRight,
// rankTextureFormat (one integer conversion, else a Lua error),
// xpTextBaseStr, xpProgressBaseStr, xpColour, xpProgressColour,
// gamertagColour. The party member's setPartyMember and partyMember are
// added by the application, which owns the members. On the start-up list
// for that reason; the game widget hub's party member row asks for it.
void luaRegisterCPartyMemberWidget(paLuaTableScope& scope);
// What the application's additions use: loads the rank image of the level
// just set, through the engine's "textureManager" (a Lua error without one).
void luaLoadPartyMemberRank(lua_State* L, CPartyMemberWidget& widget, CEngineServices* engine, const char* method);
