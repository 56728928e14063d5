#pragma once
// What the batting and bowling statistics tables share: their own copy of
// the rows, the sorts, the header line of column titles over full-height
// column stripes (the sorted column in its own colour), and the rows with
// the player's short name, the club and one centred text per column. A
// table supplies its columns: how many are shown, the title and cell text
// of each, which shown column is the sorted one and the column width.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/asset/content/paStringTable.h"
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/statistics/paStatisticsOrder.h"

#include <algorithm>
#include <memory>
#include <vector>

class CFont;

// Cell texts are built in a buffer of this many characters.
struct paStatisticsCellText : paFixedString {
    static constexpr int32_t kCapacity = 32;
    char storage[kCapacity + 1];
    paStatisticsCellText() { init(storage, kCapacity); }
};

template <class Row, bool (*RowBefore)(const Row&, const Row&, int32_t)>
class paStatisticsTableWidget : public CMenuWidget {
public:
    paStatisticsTableWidget(CTextureDrawAide* aide, int32_t displayCount) : CMenuWidget(displayCount), m_aide(aide) {}

    // Gives the stripe texture back.
    void dispose() override { releaseUiTexture(m_utilTexture); }
    int32_t itemCount() const override { return int32_t(m_rows.size()); }

    // Copies of the rows, in their order; the scroll bar's range follows.
    // The sort column and the active item stay as they were.
    // Each row's player is watched: a record its manager frees or
    // compresses away leaves the row without a player.
    void setRows(const Row* rows, int32_t count)
    {
        m_rows.assign(rows, rows + std::max(count, 0));
        m_players.clear();
        for (const Row& row : m_rows)
            m_players.push_back(std::make_unique<paLuaWatched<CPlayer>>(row.player));
        if (CScrollBarWidget* bar = scrollBar())
            bar->setRange(itemCount(), getDisplayCount());
    }
    const std::vector<Row>& rows() const
    {
        refreshPlayers();
        return m_rows;
    }

    // The player of the active row, or null.
    CPlayer* getHighlightedPlayer() const
    {
        if (getStartIndex() < 0 || getHighlightIndex() < 0)
            return nullptr;
        const int64_t index = int64_t(getStartIndex()) + getHighlightIndex();
        return index < int64_t(m_rows.size()) ? m_players[size_t(index)]->get() : nullptr;
    }
    // Holds the texture with a reference of its own; the one held before is
    // given back.
    void setUtilTexture(CTexture2* texture)
    {
        texture->addRef();
        replaceUiTexture(m_utilTexture, texture);
    }
    bool scrollBy(int32_t step) { return moveSelection(itemCount(), step, true); }
    bool scrollRowsBy(int32_t delta) { return scrollPageBy(itemCount(), delta); }
    // Sorts the rows by a column value or the name or club sort; the window
    // and highlight stay on their screen rows.
    void sortRows(int32_t sort)
    {
        refreshPlayers();
        std::vector<size_t> order(m_rows.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [this, sort](size_t a, size_t b) { return RowBefore(m_rows[a], m_rows[b], sort); });
        std::vector<Row> rows;
        std::vector<std::unique_ptr<paLuaWatched<CPlayer>>> players;
        for (size_t i : order) {
            rows.push_back(m_rows[i]);
            players.push_back(std::move(m_players[i]));
        }
        m_rows.swap(rows);
        m_players.swap(players);
        m_sortColumn = sort;
    }
    int32_t getSortColumn() const { return m_sortColumn; }

    // Null when none is set, or the one set was unloaded.
    CFont* getTitleFont() const { return m_titleFont.peek(); }
    void setTitleFont(CFont* font) { m_titleFont.reset(font); }
    CFont* getTextFont() const { return m_textFont.peek(); }
    void setTextFont(CFont* font) { m_textFont.reset(font); }

    // Nothing at all while disabled; else the base update, the stripes with
    // the titles and the visible rows, the highlighted one last.
    void update(CEngineServices* engine, float dt) override
    {
        if (!isEnabled())
            return;
        CWidget::update(engine, dt);
        const float x = getX(), y = getY(), opacity = m_fader.value;
        CFontRenderer* fonts = fontRendererOf(engine);
        CFont* font = m_titleFont.use("statistics table", "title font");
        const vec4 title = colourWithAlpha(titleColour, opacity);
        const int32_t sorted = shownSortColumn();
        m_columnQuad.alpha = opacity;
        m_columnQuad.x = x;
        m_columnQuad.y = y;
        m_columnQuad.w = nameW;
        m_columnQuad.h = float(getDisplayCount()) * rowHeight;
        drawStripe(sorted == kStatisticsSortByPlayerName ? colSortBgColour : colOddBgColour);
        bool even = true;
        if (clubNameW > 0.0f) {
            m_columnQuad.x += m_columnQuad.w;
            m_columnQuad.w = clubNameW;
            drawStripe(sorted == kStatisticsSortByClubName ? colSortBgColour : colEvenBgColour);
            drawCentred(fonts, font, Localise("Team"), m_columnQuad.x, clubNameW, y + titleY, title);
            even = false;
        }
        const float width = columnWidth();
        m_columnQuad.x += m_columnQuad.w;
        m_columnQuad.w = width;
        for (int32_t position = 0; position < shownColumnCount(); ++position) {
            drawStripe(position == sorted ? colSortBgColour : (even ? colEvenBgColour : colOddBgColour));
            even = !even;
            drawCentred(fonts, font, Localise(columnTitleKey(shownColumn(position))), m_columnQuad.x, width,
                        y + titleY, title);
            m_columnQuad.x += width;
        }
        updateRows(engine, dt, x, y);
    }

    // One row: the highlight bar when highlighted, the short name, the club
    // and the cells, the shown columns alternating the even and odd colours.
    void render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override
    {
        const float rowY = y + float(row) * rowHeight;
        if (itemIndex < 0 || itemIndex >= itemCount())
            return;
        const float opacity = m_fader.value;
        if (highlighted) {
            m_highlightQuad.alpha = opacity * highlightAlpha;
            m_highlightQuad.x = x;
            m_highlightQuad.y = rowY;
            m_highlightQuad.w = w;
            m_highlightQuad.h = rowHeight;
            copyColour(highlightedRowColour, m_highlightQuad.white);
            if (m_utilTexture)
                m_aide->drawImageCell(m_utilTexture, m_aide->cellShader(), m_highlightQuad);
        }
        // The row's own fade moves the bar only.
        const vec4 odd = colourWithAlpha(highlighted ? textOddHighlightedColour : textOddColour, opacity);
        const vec4 even = colourWithAlpha(highlighted ? textEvenHighlightedColour : textEvenColour, opacity);
        CFontRenderer* fonts = fontRendererOf(engine);
        CFont* font = m_textFont.use("statistics table", "text font");
        const Row& item = m_rows[size_t(itemIndex)];
        const float textTop = rowY + textY;
        paFixedString260 name;
        if (const CPlayer* player = m_players[size_t(itemIndex)]->get())
            player->getShortName(&name);
        drawTextVirtualScreen(fonts, x + nameX, textTop, name.c_str(), odd, font, 1.0f, false);
        float edge = x + nameW;
        if (clubNameW > 0.0f) {
            drawCentred(fonts, font, item.clubName.c_str(), edge, clubNameW, textTop, odd);
            edge += clubNameW;
        }
        const float width = columnWidth();
        paStatisticsCellText cell;
        for (int32_t position = 0; position < shownColumnCount(); ++position) {
            cellText(item, shownColumn(position), cell);
            drawCentred(fonts, font, cell.c_str(), edge, width, textTop, position % 2 == 0 ? even : odd);
            edge += width;
        }
    }

    vec4 colSortBgColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 colOddBgColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 colEvenBgColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 highlightedRowColour{0.0f, 0.0f, 0.0f, 0.0f};
    float titleY = 0.0f;
    vec4 titleColour{0.0f, 0.0f, 0.0f, 0.0f};
    float textY = 0.0f;
    vec4 textOddColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 textEvenColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 textOddHighlightedColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 textEvenHighlightedColour{0.0f, 0.0f, 0.0f, 0.0f};
    float nameX = 0.0f;
    float nameW = 0.0f;
    float clubNameW = 0.0f; // 0 or less: no club column

protected:
    // The columns shown, the column value shown at a position, the position
    // the sorted column is shown at (or a value no position has), each
    // column's title key and cell text, and the width of a column.
    virtual int32_t shownColumnCount() const = 0;
    virtual int32_t shownColumn(int32_t position) const = 0;
    virtual int32_t shownSortColumn() const = 0;
    virtual const char* columnTitleKey(int32_t column) const = 0;
    virtual void cellText(const Row& row, int32_t column, paFixedString& out) const = 0;
    virtual float columnWidth() const = 0;

    // Matches no column, so no stripe shows as sorted until a sort.
    int32_t m_sortColumn = -1;

private:
    void drawStripe(const vec4& colour)
    {
        copyColour(colour, m_columnQuad.white);
        if (m_utilTexture)
            m_aide->drawImageCell(m_utilTexture, m_aide->cellShader(), m_columnQuad);
    }
    static void drawCentred(CFontRenderer* fonts, CFont* font, const char* text, float left, float width, float top,
                            const vec4& colour)
    {
        const float measured = measureTextWidthVirtual(fonts, text, font, 1.0f);
        drawTextVirtualScreen(fonts, left + width * 0.5f - measured * 0.5f, top, text, colour, font, 1.0f, false);
    }

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new texture
    // The rows' players again from their watches, so nothing reads a freed
    // record.
    void refreshPlayers() const
    {
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_rows[i].player = m_players[i]->get();
    }

    mutable std::vector<Row> m_rows;
    std::vector<std::unique_ptr<paLuaWatched<CPlayer>>> m_players; // one per row, in the rows' order
    CUIQuad m_columnQuad;
    CUIQuad m_highlightQuad;
    paWidgetFont m_titleFont;
    paWidgetFont m_textFont;
};
