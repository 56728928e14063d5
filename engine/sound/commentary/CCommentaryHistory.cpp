/*
 * Keeps a deadline for each id and tells how much time is left until it. addItem stores the
 * deadline, and getTimeoutInfo subtracts the current time from it. Expired entries are dropped
 * during such a query, not by a timer, which is why the query changes the map. Both times must
 * come from the same clock.
 */
#include "engine/sound/commentary/CCommentaryHistory.h"

#include "engine/luabind/paLuaBind.h"

void CCommentaryHistory::addItem(const paString& id, float deadline)
{
    if (id.isNull())
        return;
    bool found;
    const int32_t index = m_entries.insertStringKey(id, &found);
    // A known id takes the new deadline just as a new one does; a negative index means there is no
    // slot, and the deadline is not kept.
    if (index >= 0)
        m_entries.slotAt(index).deadline = deadline;
}

float CCommentaryHistory::getTimeoutInfo(const paString& id, float now)
{
    if (id.isNull())
        return 0.0f;
    bool found;
    const int32_t index = m_entries.lookup(id, &found);
    if (!found)
        return 0.0f;
    const float deadline = m_entries.slotAt(index).deadline;
    // With a deadline of 12, asking at 10 gives 2 and asking at 13 erases the entry and gives 0.
    // At exactly 12 the answer is also 0, but the entry stays.
    if (now > deadline) {
        m_entries.eraseStringKeySlot(index);
        return 0.0f;
    }
    return deadline - now;
}

// ---------------------------------------------------------------- Lua class "CCommentaryHistory"

paLuaClassInfo g_CCommentaryHistoryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCommentaryHistory, g_CCommentaryHistoryRegistration);

namespace {

// The middle number is accepted for the scripts' sake and plays no part.
void commentaryHistoryAddItem(CCommentaryHistory& history, paString id, double unused, double deadline)
{
    (void)unused;
    history.addItem(id, float(deadline));
}

double commentaryHistoryTimeout(CCommentaryHistory& history, paString id, double now)
{
    // The time is narrowed to float just as the deadline was, so equal script numbers still
    // compare equal.
    return double(history.getTimeoutInfo(id, float(now)));
}

} // namespace

void luaRegisterCCommentaryHistory(paLuaTableScope& scope)
{
    luaBeginClass<CCommentaryHistory>(scope, "CCommentaryHistory")
        .ownedConstructor<>()
        .method("addItem", &commentaryHistoryAddItem)
        .method("clear", &CCommentaryHistory::clear)
        .method("getTimeoutInfo", &commentaryHistoryTimeout);
}
