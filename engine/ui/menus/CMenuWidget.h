#pragma once
// The base of every scrolling list: a window of `displayCount` visible rows
// over the derived menu's items, the item in the first row (`startIndex`),
// the highlighted row within the window (`highlightIndex`), one fader per
// visible row for the highlight's fade, the row height and width that mouse
// picking uses, and an optional scroll bar that follows the menu's fades,
// enabled state and scrolling. The menu does not know its items: a derived
// menu supplies the count and draws each row; the update draws every
// visible row, the highlighted one last.
//
// Indices are 0-based here and 1-based in Lua; "none" is -1 here, 0 there.
#include "engine/luabind/paLuaWatched.h"
#include "engine/ui/widgets/CWidget.h"
#include "engine/ui/widgets/CWidgetFader.h"

#include <vector>

class CScrollBarWidget;
class CMenuWidget;
PA_LUA_CLASS(CMenuWidget, g_CMenuWidgetClassInfo);

class CMenuWidget : public CWidget {
public:
    // The display counts a script may ask for.
    static constexpr int32_t kMaxDisplayCount = 1024;
    // The highlight's fade in and out when it moves, in seconds.
    static constexpr float kHighlightFade = 0.1f;

    // No selection yet, `displayCount` cleared row faders (1 to
    // kMaxDisplayCount), no scroll bar, row height and width 0.
    explicit CMenuWidget(int32_t displayCount);
    ~CMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CMenuWidgetClassInfo)

    // The base update, then the rows at the widget's position.
    void update(CEngineServices* engine, float dt) override;
    // The widget's, then the scroll bar's alike.
    void fadeIn(float duration) override;
    void fadeOut(float duration) override;
    void setEnabled(bool enabled) override;

    // Sets the window and the highlighted row (-1 to displayCount - 1),
    // fading the old row's highlight out and the new one's in; tells the
    // scroll bar the new first item. Whether anything changed.
    virtual bool setActiveItem(int32_t start, int32_t highlight);
    // The derived menu's number of items.
    virtual int32_t itemCount() const = 0;
    // The 1-based visible row under a virtual-screen point, or -1.
    virtual int32_t getItemUnderMouse(float px, float py) const;
    // Derived menus report items that cannot be chosen.
    virtual bool getItemIsEnabled(int32_t index) const;
    // Draws one visible row at the menu's position (x, y) for that row of
    // the window: rows past the item count are the derived menu's to skip;
    // highlightAlpha is the fader value times the row's highlight fade.
    virtual void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row,
                        bool highlighted, float highlightAlpha) = 0;

    // What derived menus call; each ends in setActiveItem and answers its
    // result. In a list of `count` items: move the active item by `step`
    // (stepMenuSelection); bring the window and highlight back into the
    // list; make `index` the active item, in the first row where the list
    // allows; move the window by `delta` items, keeping the highlight on its
    // item where it can (whether the window moved).
    bool moveSelection(int32_t count, int32_t step, bool wrap);
    bool clampSelection(int32_t count);
    bool selectItem(int32_t count, int32_t index);
    bool scrollPageBy(int32_t count, int32_t delta);
    // Advances the row faders and draws the rows at (x, y); nothing at all
    // while disabled.
    void updateRows(CEngineServices* engine, float dt, float x, float y);

    // Gives the scroll bar the menu's enabled state and keeps it (watched,
    // not held: the scripts keep it alive while the menu uses it).
    void setScrollBar(CScrollBarWidget* bar);
    // The scroll bar, or null without one; a scroll bar that ended is the
    // Lua error (outside a script, the fatal stop).
    CScrollBarWidget* scrollBar() const;

    int32_t getDisplayCount() const { return m_displayCount; }
    int32_t getStartIndex() const { return m_startIndex; }
    int32_t getHighlightIndex() const { return m_highlightIndex; }
    int32_t getActiveItemIndex() const { return m_startIndex + m_highlightIndex; }
    const CWidgetFader& rowFader(int32_t row) const { return m_rowFaders[size_t(row)]; }

    float rowHeight = 0.0f; // virtual pixels, for mouse picking
    float w = 0.0f;         // the rows' width, for mouse picking

private:
    int32_t m_displayCount;
    int32_t m_startIndex = -1;
    int32_t m_highlightIndex = -1;
    std::vector<CWidgetFader> m_rowFaders;
    paLuaWatched<CScrollBarWidget> m_scrollBar;
    bool m_hasScrollBar = false;
};

extern int32_t g_CMenuWidgetRegistration;
// "CMenuWidget" (base "CWidget"; no constructor, the derived menus have
// theirs): setScrollBar(bar), setActiveItem(start, highlight) (1-based; 0 is
// none) -> changed, getItemUnderMouse(x, y) -> 1-based row or -1,
// getItemIsEnabled(index), processScrollBarMouseInteraction(x, y, flag,
// pressed, number) -> handled, upwards, onTrack or nothing; properties
// startIndex, highlightIndex, activeItemIndex, displayCount, itemCount (read),
// rowHeight, w.
void luaRegisterCMenuWidget(paLuaTableScope& scope);
