/*
 * Gives the statistics tables one common set of Lua members, written as templates so that they
 * bind to the concrete table class. A table's registration begins its class, calls
 * addStatisticsTableMembers and then chains its own column sorts, made from sortStatisticsTableBy.
 * The sorts all end in the table's sortRows.
 */
#pragma once
// The Lua members both statistics tables have, added to a table's class.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/ui/menus/CMenuWidget.h"

using paStatisticsTableRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

template <class T>
T* makeStatisticsTable(CTextureDrawAide* aide, paStatisticsTableRows rows)
{
    // The range type admits 1 to 1024, so the cast to int32_t loses nothing.
    return new T(aide, int32_t(rows.value));
}

template <class T>
void sortStatisticsTableByName(T& table)
{
    // The name sort is no column value but a constant of its own, which the table's update also
    // compares to colour the name stripe.
    table.sortRows(kStatisticsSortByPlayerName);
}

template <class T>
void sortStatisticsTableByClub(T& table)
{
    table.sortRows(kStatisticsSortByClubName);
}

// A sort method by one column.
template <class T, int32_t Column>
void sortStatisticsTableBy(T& table)
{
    // The column is a template argument, so each instance is a separate function that Lua calls
    // without passing a column.
    table.sortRows(Column);
}

template <class T>
void addStatisticsTableMembers(paLuaClass<T>& table)
{
    // T depends on the template, so the language requires the word template before handleFactory's
    // arguments. The script's scrollPageBy is bound to scrollRowsBy, which fills in the item count
    // itself.
    table.template handleFactory<&makeStatisticsTable<T>>()
        .method("getHighlightedPlayer", &T::getHighlightedPlayer)
        .method("setUtilTexture", &T::setUtilTexture)
        .method("scrollBy", &T::scrollBy)
        .method("scrollPageBy", &T::scrollRowsBy)
        .method("sortByPlayerName", &sortStatisticsTableByName<T>)
        .method("sortByClubName", &sortStatisticsTableByClub<T>)
        .field("colSortBgColour", &T::colSortBgColour)
        .field("colOddBgColour", &T::colOddBgColour)
        .field("colEvenBgColour", &T::colEvenBgColour)
        .field("highlightedRowColour", &T::highlightedRowColour)
        .field("titleColour", &T::titleColour)
        .field("textOddColour", &T::textOddColour)
        .field("textEvenColour", &T::textEvenColour)
        .field("textOddHighlightedColour", &T::textOddHighlightedColour)
        .field("textEvenHighlightedColour", &T::textEvenHighlightedColour)
        .property("titleFont", &T::getTitleFont, &T::setTitleFont)
        .property("textFont", &T::getTextFont, &T::setTextFont)
        .field("titleY", &T::titleY)
        .field("textY", &T::textY)
        .field("nameX", &T::nameX)
        .field("nameW", &T::nameW)
        .field("clubNameW", &T::clubNameW);
}
