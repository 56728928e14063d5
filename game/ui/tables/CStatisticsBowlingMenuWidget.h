#pragma once
// The scrolling table of bowling figures: one row per player with the short
// name, optionally the club, and eleven numeric columns, sortable by any.
#include "game/metagame/statistics/CBowlingStatisticRow.h"
#include "game/ui/tables/detail/paStatisticsTableWidget.h"

class CStatisticsBowlingMenuWidget;
PA_LUA_CLASS(CStatisticsBowlingMenuWidget, g_CStatisticsBowlingMenuWidgetClassInfo);

class CStatisticsBowlingMenuWidget final
    : public paStatisticsTableWidget<CBowlingStatisticRow, &bowlingRowBefore> {
public:
    CStatisticsBowlingMenuWidget(CTextureDrawAide* aide, int32_t displayCount);

    PA_LUA_HANDLE_CLASS_TABLE(g_CStatisticsBowlingMenuWidgetClassInfo)

protected:
    int32_t shownColumnCount() const override { return BowlingColumnCount; }
    int32_t shownColumn(int32_t position) const override { return position; }
    int32_t shownSortColumn() const override { return m_sortColumn; }
    const char* columnTitleKey(int32_t column) const override;
    void cellText(const CBowlingStatisticRow& row, int32_t column, paFixedString& out) const override;
    float columnWidth() const override;
};

extern int32_t g_CStatisticsBowlingMenuWidgetRegistration;
// The enum "CBowlingColumns" and "CStatisticsBowlingMenuWidget" (base
// "CMenuWidget", made with the draw aide and the visible rows): as the
// batting table, with the bowling sorts.
void luaRegisterCStatisticsBowlingMenuWidget(paLuaTableScope& scope);
