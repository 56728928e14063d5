#pragma once
// The batting disposal history: the last 640 disposals of the ball off the
// bat, each enough to fly that ball again, found by position or by id.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/rules/history/detail/CBallDisposalHistoryEntry.h"
#include "game/rules/history/detail/paDisposalHistoryRing.h"

class CBattingDisposalHistory : public paDisposalHistoryRing<CBallDisposalHistoryEntry, 640> {};

PA_LUA_CLASS(CBattingDisposalHistory, g_CBattingDisposalHistoryClassInfo);
extern int32_t g_CBattingDisposalHistoryRegistration;
// "CBattingDisposalHistory()" (owned by its Lua value): pushHead(entry),
// head, getEntry(i) (0 = oldest; outside 0 to count - 1 an error),
// getEntryById(id), count, reset(). The entries it hands out are its own
// slots, alive until a later push writes over them.
void luaRegisterCBattingDisposalHistory(paLuaTableScope& scope);
