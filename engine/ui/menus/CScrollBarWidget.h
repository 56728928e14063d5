#pragma once
// The vertical scroll bar a menu can own: a track of three atlas cells (top
// cap, stretched tile, bottom cap), a thumb built the same way whose length
// and place follow the list's item count, visible count and first visible
// item, and two arrows at fixed offsets from the top. Every image comes
// from one atlas described by a script's table. The menu keeps it in step
// (setRange, setStartIndex, its fades and enabled state) and asks it where
// a click landed.
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"

class CTexture2;
class CTextureDrawAide;
class CScrollBarWidget;
PA_LUA_CLASS(CScrollBarWidget, g_CScrollBarWidgetClassInfo);

// One cell of an atlas in the atlas's pixels.
struct paAtlasCell {
    float x, y, w, h;
};

class CScrollBarWidget : public CWidget {
public:
    enum Cell { BgTop, BgTile, BgBottom, Arrow, FillTop, FillTile, FillBottom, kCellCount };
    // The atlas table's names of the cells, in Cell order.
    static const char* const kCellNames[kCellCount];

    struct HitResult {
        bool handled;
        bool upwards;
        bool onTrack;
    };

    explicit CScrollBarWidget(CTextureDrawAide* aide);
    ~CScrollBarWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CScrollBarWidgetClassInfo)

    // The base update; then, while enabled and loaded, the track and (with
    // something to scroll) the thumb and arrows, inside the scissor.
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;

    // Takes the atlas texture (its reference is the caller's, now the
    // widget's; the one held before is given back) and sets the cells from
    // their atlas rectangles in an atlas of width by height pixels; without
    // `unmirrored` every cell is mirrored left to right.
    void setAtlas(CTexture2* texture, float width, float height, const paAtlasCell (&cells)[kCellCount],
                  bool unmirrored);

    // The list's item count and visible count: the range the first visible
    // item runs over and the thumb's step.
    void setRange(int32_t total, int32_t visible);
    void setStartIndex(int32_t index) { m_startIndex = index; }
    // Where a press at (px, py) landed, by the positions of the last draw:
    // on the top cap (upwards), the bottom cap (downwards), or the track
    // above or below the thumb's middle. Not handled without a press,
    // without anything to scroll, or left or right of the bar.
    HitResult hitTest(float px, float py, bool pressed) const;

    const CUIQuad& cell(Cell which) const { return m_cells[which]; }
    int32_t getTotal() const { return m_total; }
    int32_t getRange() const { return m_range; }
    int32_t getStartIndex() const { return m_startIndex; }
    float getStep() const { return m_step; }

    // Layout the scripts set (virtual pixels). `w` is kept for them only.
    float w = 0.0f;
    float h = 0.0f;
    float baseH = 0.0f;            // above and below the thumb's travel
    float fillMinDrawHeight = 0.0f; // the shortest thumb
    float arrowTopY = 0.0f;
    float arrowBottomY = 0.0f;

private:
    void drawCell(CUIQuad& quad, float x, float y, float height, float rotation);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_atlas = nullptr; // lifetime: owns one reference, given back by a new atlas or the widget's end
    CUIQuad m_cells[kCellCount];
    int32_t m_total = 0;
    int32_t m_range = 0;
    int32_t m_startIndex = 0;
    float m_step = 0.0f;
};

// "CScrollBarWidget" (base "CWidget", made with the draw aide):
// loadAtlas(engine, atlas table, unmirrored), setRange(total, visible),
// setStartIndex(index); properties w, h, baseH, fillMinDrawHeight,
// arrowTopY, arrowBottomY. Run by the generic widget module at its place.
void luaRegisterCScrollBarWidget(paLuaTableScope& scope);
