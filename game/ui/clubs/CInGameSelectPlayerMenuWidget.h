#pragma once
// The match's four-column player picker: each row four texts in fixed
// columns, each column with its width, font, colours, a background strip
// down the whole list, optional centring and an optional tinted cell behind
// it on the highlighted row. Row texts are cut to their columns once, on
// the first update after they are added.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"

#include <vector>

class CFont;
class CTexture2;
class CTextureDrawAide;
class CInGameSelectPlayerMenuWidget;
PA_LUA_CLASS(CInGameSelectPlayerMenuWidget, g_CInGameSelectPlayerMenuWidgetClassInfo);

class CInGameSelectPlayerMenuWidget : public CMenuWidget {
public:
    static constexpr int32_t kColumns = 4;

    struct Column {
        float width = 0.0f;
        vec4 backgroundColour{0.0f, 0.0f, 0.0f, 0.0f};
        bool highlightCell = false;
        bool centred = false;
        paWidgetFont font;
        float highlightIndent = 0.0f;
        vec4 textColour{0.0f, 0.0f, 0.0f, 0.0f};
        vec4 highlightTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    };
    struct Item {
        int32_t id = 0;
        int32_t index = 0; // the caller's, 0-based
        paString texts[kColumns];
        bool needsTrim = true;
    };

    CInGameSelectPlayerMenuWidget(CTextureDrawAide* aide, int32_t displayCount);
    // A menu collected without dispose still gives its texture back.
    ~CInGameSelectPlayerMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CInGameSelectPlayerMenuWidgetClassInfo)

    void dispose() override;
    void update(CEngineServices* engine, float dt) override;
    int32_t itemCount() const override { return int32_t(m_items.size()); }
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    // Holds a reference of its own.
    void setUtilTexture(CTexture2* texture);
    void clearItems() { m_items.clear(); }
    void addItem(int32_t id, int32_t index, const paString texts[kColumns]);
    const Item& item(int32_t index) const { return m_items[size_t(index)]; }
    // 0-based column.
    Column& column(int32_t index) { return m_columns[index]; }
    void scrollToHighlightItemIndex(int32_t index) { selectItem(itemCount(), index); }
    void scrollBy(int32_t step) { moveSelection(itemCount(), step, true); }
    void scrollEnsureValid() { clampSelection(itemCount()); }

    vec4 rowTintColour{0.0f, 0.0f, 0.0f, 0.0f};
    float textX = 0.0f, textY = 0.0f;

private:
    void trimPending(CEngineServices* engine);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new texture
    CUIQuad m_highlightCellQuad;
    CUIQuad m_columnStripQuad;
    Column m_columns[kColumns];
    std::vector<Item> m_items;
};

extern int32_t g_CInGameSelectPlayerMenuWidgetRegistration;
// "CInGameSelectPlayerMenuWidget" (base "CMenuWidget", made with the draw aide
// and the number of visible rows): setUtilTexture(texture), clearItems,
// addItem(id, index, four texts) (index 1-based), getItemInfo(index) -> id,
// index (1-based), scrollToHighlightItemIndex(index), scrollBy(step),
// scrollEnsureValid, setColInfo(column 1-4, width, highlight indent,
// highlight cell, centred, font, background colour, text colour, highlight
// text colour); properties rowTintColour, textX, textY. Indices and columns
// outside their ranges are Lua errors.
void luaRegisterCInGameSelectPlayerMenuWidget(paLuaTableScope& scope);
