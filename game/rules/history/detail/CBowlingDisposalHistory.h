#pragma once
// The bowling disposal history: the last 10 deliveries, each with the
// pitch's decay and cracks as they were at the release, so that a delivery
// can be flown again on the pitch as it was then.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/rules/history/detail/CBallDisposalHistoryEntry.h"
#include "game/rules/history/detail/paDisposalHistoryRing.h"

class CBowlingDisposalHistory : public paDisposalHistoryRing<CBallDisposalWithDegradationHistoryEntry, 10> {};

PA_LUA_CLASS(CBowlingDisposalHistory, g_CBowlingDisposalHistoryClassInfo);
extern int32_t g_CBowlingDisposalHistoryRegistration;
// "CBowlingDisposalHistory()": the batting history's members and popHead()
// (an error when empty).
void luaRegisterCBowlingDisposalHistory(paLuaTableScope& scope);
