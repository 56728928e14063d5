#pragma once
// A horizontal value bar that widgets embed (not a script class): a
// background, a fill cropped to a fraction of it, and optionally an arrow
// each side that gives a small push when the value is stepped. It also
// answers the mouse: a drag along the bar as a fraction, and the arrows.
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidgetBump.h"

struct lua_State;
class CEngineServices;
class CTexture2;
class CTextureDrawAide;

class CSliderBar {
public:
    // Layout in virtual pixels, from the position of the last draw.
    static constexpr float kBarX = 10.0f, kBarY = 4.0f; // where the bar starts
    static constexpr float kHitWidth = 134.0f;          // the bar's draggable width
    static constexpr float kLeftArrowX = -4.0f, kRightArrowX = 148.0f;
    static constexpr float kArrowHitWidth = 16.0f;
    static constexpr float kArrowPush = 2.0f, kArrowPushSeconds = 0.1f;

    struct MouseStatus {
        bool first;     // the caller's flag, passed on or changed (below)
        bool leftHit;
        bool rightHit;
        bool dragging;  // a value follows
        float value;    // 0..1 along the bar while dragging, else -1
    };

    // No aide: init first. The owner gives the textures back (releaseTextures)
    // when it is disposed; what is left goes when the bar goes.
    CSliderBar() = default;
    ~CSliderBar() { releaseTextures(); }
    CSliderBar(const CSliderBar&) = delete;
    CSliderBar& operator=(const CSliderBar&) = delete;

    // The initial state (keeping any textures held), drawing through aide.
    void init(CTextureDrawAide* aide);
    // Background, fill, highlighted fill, alternative fill and arrow, through
    // the engine's "textureManager" (a Lua error without one); each replaces
    // the texture held before.
    void loadTextures(lua_State* L, CEngineServices* engine, const char* background, const char* fill,
                      const char* fillHighlighted, const char* fillAlt, const char* arrow, const char* method);
    void releaseTextures();
    // Holds the texture with a reference of its own.
    void setFillTexture(CTexture2* texture);
    void setHeight(float value) { height = value; }
    void setFill(float fraction) { fill = fraction; }
    // The arrow texture is there and loaded.
    bool isLoaded() const;
    // From x to the right arrow's right end: arrow width + 148 + 4.
    float arrowsWidth() const;
    void bumpLeft() { leftBump.start(true, true, -kArrowPush, kArrowPushSeconds); }
    void bumpRight() { rightBump.start(true, true, kArrowPush, kArrowPushSeconds); }

    // The arrows (when shown and loaded), the background and the fill (the
    // highlighted one, else the alternative one, else the normal one),
    // cropped to `fill` of the background's width.
    void draw(float atX, float atY, float alpha, float dt, bool highlighted, bool alternative);
    // With drag, a drag that started on the bar goes on wherever the mouse
    // goes until a call without drag; with arrow (and not first), the
    // arrows' hits in the bar's row, or first set outside it.
    MouseStatus getMouseStatus(bool first, float mx, float my, bool drag, bool arrow);

    float x = 0.0f, y = 0.0f; // the last draw's position
    bool showArrows = false;
    float fill = 0.0f;
    float height = 21.0f;
    bool dragging = false;
    CWidgetBump leftBump, rightBump;

private:
    CTextureDrawAide* m_aide = nullptr; // lifetime: the owning widget's aide, which outlives every widget
    CUIQuad m_arrowQuad;
    CUIQuad m_barQuad;
    CTexture2* m_arrowTexture = nullptr; // lifetime: owns one reference, given back by releaseTextures or a new load
    CTexture2* m_backgroundTexture = nullptr;   // lifetime: as m_arrowTexture
    CTexture2* m_fillTexture = nullptr;         // lifetime: as m_arrowTexture
    CTexture2* m_fillHighlightedTexture = nullptr; // lifetime: as m_arrowTexture
    CTexture2* m_fillAltTexture = nullptr;      // lifetime: as m_arrowTexture
};
