#pragma once
// One month of a tour's calendar: a grid of six weeks by seven days, Monday
// first, with the month's title, the day names, each day's number, and for
// a day with a fixture its icon, a sub-title and two content lines, filled
// by whether it has been played and won. One cell of the month is the
// active day; keys and the mouse move it, and a move off the month tells
// the script which day of the neighbouring month to show instead.
//
// Cells are numbered row by row (row x 7 + column), rows 0-5, columns 0-6
// for Monday to Sunday.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"
#include "engine/ui/widgets/CWidgetFader.h"

#include <tuple>

class CFontRenderer;
class CTexture2;
class CTextureDrawAide;
class paTextureManager;
class CEventCalendarWidget;
PA_LUA_CLASS(CEventCalendarWidget, g_CEventCalendarWidgetClassInfo);

struct CalendarCell {
    bool hasEvent = false;
    bool played = false;
    bool won = false;
    paString title;
    paString contentLine1;
    paString contentLine2;
    CTexture2* eventIcon = nullptr; // lifetime: owned reference, given back by releaseUnusedEventIcons, addEvent or dispose
    CWidgetFader highlightFader;
};

class CEventCalendarWidget : public CWidget {
public:
    static constexpr int32_t kRows = 6;
    static constexpr int32_t kColumns = 7;
    static constexpr int32_t kCells = kRows * kColumns;
    // The highlight's fade in and out, in seconds.
    static constexpr float kHighlightFade = 0.2f;

    // Where a move leads: changed when the highlight moved within the month;
    // a month step of -1 or +1 (the highlight stays) names the day of the
    // neighbouring month to show instead.
    struct Move {
        bool changed = false;
        int32_t monthStep = 0;
        int32_t otherDay = 0;
    };

    explicit CEventCalendarWidget(CTextureDrawAide* aide);
    ~CEventCalendarWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CEventCalendarWidgetClassInfo)

    // Gives back every texture, the cells' icons included.
    void dispose() override;
    // Nothing while disabled or until the four textures have loaded.
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;

    // Adds a reference of its own (the script keeps its texture).
    void setUtilTexture(CTexture2* texture);
    // Each takes the caller's reference; those held before are given back.
    void setTextures(CTexture2* box, CTexture2* otherMonth, CTexture2* fill, CTexture2* highlight);

    // Shows the month (1-12; the binding refuses others) with `day` active.
    void setupForYearMonth(int32_t year, int32_t month, int32_t day);
    Move tryMoveHighlight(int32_t row, int32_t column);
    Move moveHighlight(int32_t dCol, int32_t dRow);
    // The grid cell under a virtual-screen point: false off the grid, or
    // while the box sizes are not positive and finite.
    bool cellUnderPoint(float px, float py, int32_t* row, int32_t* column) const;
    int32_t getDaysFromStartOfMonth() const;
    // (first tour day shown, one past the last, cell of the first).
    std::tuple<int32_t, int32_t, int32_t> getTourDaysShown(int32_t tourYear, int32_t tourMonth) const;
    // The day a cell shows, and its month: -1 the previous, 0 this, +1 the next.
    int32_t dayOfCell(int32_t row, int32_t column, int32_t* monthStep) const;

    // What the tour records fill the cells with.
    void clearEvents();
    void releaseUnusedEventIcons();
    // Marks dayCount cells from startCell (0 or more; a placement past the
    // last row stops there). The first day loads the icon and takes the
    // title and the lines cut to eventTextContentWrapWidth; the others show
    // "Day" and their day of the fixture's totalDays.
    void addEvent(CFontRenderer* fonts, paTextureManager* textures, int32_t startCell, int32_t dayCount,
                  int32_t totalDays, bool played, bool won, const paString& title, const paString& line1,
                  const paString& line2, const char* iconPath);

    const CalendarCell& cell(int32_t index) const { return m_cells[index]; }
    int32_t getYear() const { return m_year; }
    int32_t getMonth() const { return m_month; }
    int32_t getFirstRow() const { return m_firstRow; }
    int32_t getFirstWeekday() const { return m_firstWeekday; }
    const char* getMonthTitle() const { return m_monthTitle.c_str(); }

    float boxWidth = 0.0f, boxHeight = 0.0f; // the grid's column and row pitch
    vec4 fillColourActiveMonth{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 fillColourFullPlayedWon{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 fillColourFullPlayedDidNotWin{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 fillColourFullNotPlayed{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 fillColourHighlighted{0.0f, 0.0f, 0.0f, 0.0f};
    paWidgetFont monthNameFont;
    vec4 monthNameColour{0.0f, 0.0f, 0.0f, 0.0f};
    float monthNameY = 0.0f;
    paWidgetFont dayNameFont;
    vec4 dayNameColour{0.0f, 0.0f, 0.0f, 0.0f};
    float dayNameY = 0.0f;
    paWidgetFont dayNumberFont;
    vec4 dayNumberColourNormal{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 dayNumberColourHighlighted{0.0f, 0.0f, 0.0f, 0.0f};
    float dayNumberX = 0.0f, dayNumberY = 0.0f; // right edge and top within a cell
    float eventIconX = 0.0f, eventIconY = 0.0f;
    vec4 eventTextColourNormal{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 eventTextColourHighlighted{0.0f, 0.0f, 0.0f, 0.0f};
    float eventTextX = 0.0f, eventTextNoIconX = 0.0f;
    paWidgetFont eventTextSubTitleFont;
    float eventTextSubTitleY = 0.0f;
    paWidgetFont eventTextContentFont;
    float eventTextContentY = 0.0f;
    float eventTextContentRowHeight = 0.0f;
    float eventTextContentWrapWidth = 0.0f;
    int32_t activeRow = 0;
    int32_t activeCol = 0;

private:
    int32_t monthLength() const;
    int32_t previousMonthLength() const;
    void drawCell(CEngineServices* engine, CFontRenderer* fonts, int32_t row, int32_t column, float dt);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr;       // lifetime: owned reference, given back by dispose or a new one
    CTexture2* m_boxTexture = nullptr;        // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_otherMonthTexture = nullptr; // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_fillTexture = nullptr;       // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_highlightTexture = nullptr;  // lifetime: owned reference, given back by dispose or a new load
    CUIQuad m_boxQuad;
    CUIQuad m_iconQuad;
    CalendarCell m_cells[kCells];
    int32_t m_year = 2000;
    int32_t m_month = 1;
    paFixedString260 m_monthTitle;
    int32_t m_firstRow = 0;
    int32_t m_firstWeekday = 0;
};

extern int32_t g_CEventCalendarWidgetRegistration;
// "CEventCalendarWidget" (base "CWidget", made with the draw aide; on the
// start-up registration list): setUtilTexture(texture), loadTextures(engine,
// box, otherMonth, fill, highlight), setupForYearMonth(year, month 1-12, day),
// moveHighlight(dCol, dRow) -> changed[, monthStep, otherDay],
// moveDayInMonthToUnderMouse(x, y, _, clicked, wheel) -> clicked, changed[,
// wheel sign] or false, moveEventUnderMouse(x, y, _, clicked, wheel) ->
// flag[, offset], getDaysFromStartOfMonth(), getTourDaysShown(year, month) ->
// first, end, cell; the layout, colour and font properties and activeRow,
// activeCol.
void luaRegisterCEventCalendarWidget(paLuaTableScope& scope);
