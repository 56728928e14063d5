/*
 * Keeps a list of widgets in the order they were added and passes updates, fades and disposal on
 * to each in that order. Every entry stands for one hold on its widget, taken by addWidget and
 * given up in dropAll, where both dispose and the destructor end. The destructor only drops the
 * widgets; disposing them takes a call to dispose.
 */
#include "engine/ui/layout/CLayout.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/ui/widgets/CWidget.h"

CLayout::CLayout() : m_widgets(kGrowBy, kGrowBy) {}

CLayout::~CLayout() { dropAll(); }

bool CLayout::addWidget(CWidget* widget)
{
    // The slot comes before the hold, so a failed add leaves the widget's count untouched. A
    // widget added twice has two entries: it is held, updated and dropped twice.
    CWidget** entry = m_widgets.pushBack();
    if (!entry)
        return false;
    *entry = widget;
    widget->hold();
    return true;
}

void CLayout::update(CEngineServices* engine, float dt)
{
    // The count is read again on each round, so a widget added during this loop is updated in the
    // same pass.
    for (int32_t i = 0; i < m_widgets.getCount(); ++i)
        m_widgets[i]->update(engine, dt);
}

void CLayout::dispose()
{
    // All widgets are disposed before the first is dropped, so none of them ends while others are
    // still being disposed. The list is empty afterwards, and a second call finds nothing to do.
    for (int32_t i = 0; i < m_widgets.getCount(); ++i)
        m_widgets[i]->dispose();
    dropAll();
}

void CLayout::dropAll()
{
    // Taken out of the list before each drop, which may end the widget.
    while (m_widgets.getCount() > 0) {
        // Taking from the end means no remaining entry has to move.
        const int32_t last = m_widgets.getCount() - 1;
        CWidget* widget = m_widgets[last];
        m_widgets.removeAt(last);
        widget->drop();
    }
}

bool CLayout::isLoaded() const
{
    // An empty layout counts as loaded.
    for (int32_t i = 0; i < m_widgets.getCount(); ++i)
        if (!m_widgets[i]->isLoaded())
            return false;
    return true;
}

void CLayout::fadeIn(float duration)
{
    for (int32_t i = 0; i < m_widgets.getCount(); ++i)
        m_widgets[i]->fadeIn(duration);
}

void CLayout::fadeOut(float duration)
{
    for (int32_t i = 0; i < m_widgets.getCount(); ++i)
        m_widgets[i]->fadeOut(duration);
}

CWidget* CLayout::find(const paString& name) const
{
    // With duplicate names the one added first is found. The pointer comes back without an added
    // hold.
    for (int32_t i = 0; i < m_widgets.getCount(); ++i)
        if (m_widgets[i]->getName() == name)
            return m_widgets[i];
    return nullptr;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CLayoutClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLayout, g_CLayoutRegistration);

namespace {
void layoutAddWidget(CLayout& layout, lua_State* L, CWidget* widget)
{
    // A failed add leaves the count as it was, so with 8 widgets the message speaks of the 9th.
    if (!layout.addWidget(widget))
        luaL_error(L, "CLayout.addWidget: no memory for a %dth widget", int(layout.getWidgetCount() + 1));
}
} // namespace

void luaRegisterCLayout(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaBeginClass<CLayout>(scope, "CLayout")
        .ownedConstructor<>()
        .method("addWidget", &layoutAddWidget)
        .method("update", &CLayout::update)
        .method("dispose", &CLayout::dispose)
        .method("isLoaded", &CLayout::isLoaded)
        .method("fadeIn", &CLayout::fadeIn)
        .method("fadeOut", &CLayout::fadeOut)
        .method("find", &CLayout::find)
        .property("filename", &CLayout::getFilename, &CLayout::setFilename);
}
