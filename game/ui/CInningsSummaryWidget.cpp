/*
 * Keeps the summary's texts, one counted texture reference and two arrays of slots, and shows the
 * texts to scripts as read-only values. Native code fills them through the setters, and the Lua
 * functions at the end read them back. Scripts count slots from 1 and the arrays count from 0, so
 * the range is tested before that shift.
 */
#include "game/ui/CInningsSummaryWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"

#include <cstdio>

CInningsSummaryWidget::~CInningsSummaryWidget()
{
    if (m_iconTexture)
        m_iconTexture->unload();
}

void CInningsSummaryWidget::setClubIcon(paTextureManager* textures, const char* icon)
{
    // The load below asks by the stored name, so scripts read the name the texture was requested
    // with. The old reference goes back before the new one is taken, so setting an icon again does
    // not pile up references.
    m_icon.set(icon);
    if (m_iconTexture)
        m_iconTexture->unload();
    m_iconTexture = textures ? textures->load(m_icon.c_str()) : nullptr;
}

void CInningsSummaryWidget::setScore(bool wicketsFirst, bool declared, int32_t wickets, int32_t runs)
{
    char text[paScorecardText::kBytes];
    // With 3 wickets and 120 runs this gives "3/120" when wicketsFirst, else "120/3", or "120/3
    // dec" if declared. Text too long for the buffer is cut, still null-terminated.
    snprintf(text, sizeof text, "%d/%d%s", int(wicketsFirst ? wickets : runs), int(wicketsFirst ? runs : wickets),
             declared ? " dec" : "");
    m_score.set(text);
}

void CInningsSummaryWidget::setBatter(int32_t slot, const char* name, const char* text)
{
    if (slot < 0 || slot >= kSlots)
        return;
    m_batters[slot].name.set(name);
    m_batters[slot].text.set(text);
}

void CInningsSummaryWidget::setBowler(int32_t slot, const char* name, const char* text)
{
    if (slot < 0 || slot >= kSlots)
        return;
    m_bowlers[slot].name.set(name);
    m_bowlers[slot].text.set(text);
}

// ---------------------------------------------------------------- Lua class "CInningsSummaryWidget"

paLuaClassInfo g_CInningsSummaryWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInningsSummaryWidget, g_CInningsSummaryWidgetRegistration);

namespace {

using Widget = CInningsSummaryWidget;

template <const char* (Widget::*Get)() const>
const char* textOf(const Widget& widget)
{
    return (widget.*Get)();
}

// A slot's name and text (1-4), nothing outside.
paLuaResults<const char*, 2> slotOf(const Widget::Slot& slot)
{
    paLuaResults<const char*, 2> out;
    out.add(slot.name.c_str());
    out.add(slot.text.c_str());
    return out;
}
paLuaResults<const char*, 2> batter(const Widget& widget, paLuaInteger i)
{
    // The widget's getBatter indexes its array unchecked, so this test must come first: 1 to 4
    // become 0 to 3, while 0 or 5 returns an empty result.
    if (i.value < 1 || i.value > Widget::kSlots)
        return {};
    return slotOf(widget.getBatter(int32_t(i.value - 1)));
}
paLuaResults<const char*, 2> bowler(const Widget& widget, paLuaInteger i)
{
    if (i.value < 1 || i.value > Widget::kSlots)
        return {};
    return slotOf(widget.getBowler(int32_t(i.value - 1)));
}

} // namespace

void luaRegisterCInningsSummaryWidget(paLuaTableScope& scope)
{
    luaBeginClass<Widget>(scope, "CInningsSummaryWidget")
        .ownedConstructor<>()
        .property("teamName", &textOf<&Widget::getTeamName>)
        .property("title", &textOf<&Widget::getTitle>)
        .property("icon", &textOf<&Widget::getIconName>)
        .property("score", &textOf<&Widget::getScore>)
        .property("overs", &textOf<&Widget::getOvers>)
        .method("getBatter", &batter)
        .method("getBowler", &bowler);
}
