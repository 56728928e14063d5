#pragma once
// The scrolling table of batting and fielding figures: one row per player
// with the short name, optionally the club, and fourteen numeric columns
// (twelve without the fours and sixes), sortable by any column.
#include "game/metagame/statistics/CBattingStatisticRow.h"
#include "game/ui/tables/detail/paStatisticsTableWidget.h"

class CStatisticsBattingMenuWidget;
PA_LUA_CLASS(CStatisticsBattingMenuWidget, g_CStatisticsBattingMenuWidgetClassInfo);

class CStatisticsBattingMenuWidget final
    : public paStatisticsTableWidget<CBattingStatisticRow, &battingRowBefore> {
public:
    CStatisticsBattingMenuWidget(CTextureDrawAide* aide, int32_t displayCount);

    PA_LUA_HANDLE_CLASS_TABLE(g_CStatisticsBattingMenuWidgetClassInfo)

    // Competition figures have no fours and sixes: those two columns go.
    void setShowBoundaryColumns(bool show) { m_showBoundaryColumns = show; }
    bool getShowBoundaryColumns() const { return m_showBoundaryColumns; }

protected:
    int32_t shownColumnCount() const override;
    int32_t shownColumn(int32_t position) const override;
    int32_t shownSortColumn() const override;
    const char* columnTitleKey(int32_t column) const override;
    void cellText(const CBattingStatisticRow& row, int32_t column, paFixedString& out) const override;
    float columnWidth() const override;

private:
    bool m_showBoundaryColumns = true;
};

extern int32_t g_CStatisticsBattingMenuWidgetRegistration;
// The enum "CBattingColumns" and "CStatisticsBattingMenuWidget" (base
// "CMenuWidget", made with the draw aide and the visible rows):
// getHighlightedPlayer, setUtilTexture, scrollBy(n), scrollPageBy(n) ->
// moved, sortByPlayerName, sortByClubName and one sort per column; the
// style properties of the statistics tables.
void luaRegisterCStatisticsBattingMenuWidget(paLuaTableScope& scope);
