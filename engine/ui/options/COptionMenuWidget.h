#pragma once
// The settings list: a framed, scrolling menu whose rows are options of
// eleven kinds (entries that open a sub-menu, label and value pairs,
// left/right choices, sliders, colour swatches, check boxes, text inputs,
// category and status headers, blank rows). The scripts fill it, move the
// highlight, and put the highlighted row into its editing state, where it
// shows its editor (arrows round a value, arrows beside a slider, a live
// text input); they decide what keys and clicks change and feed the values
// back. The widget only draws and reports mouse hits.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CFrameStepAnimation.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/options/CSliderBar.h"
#include "engine/ui/options/detail/paArrowClicks.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidgetBump.h"

#include <memory>
#include <vector>

class CDropShadowWidget;
class CFontRenderer;
class CTextInputWidget;
class CTexture2;
class CTextureDrawAide;
class COptionMenuWidget;
PA_LUA_CLASS(COptionMenuWidget, g_COptionMenuWidgetClassInfo);

enum class EOptionItemKind : int32_t {
    Value = 0,
    LeftRight = 1,
    LeftRightUsingLabel = 2,
    Item = 3,
    TextInput = 4,
    Slider = 5,
    Colour = 6,
    CheckBox = 7,
    CategoryHeader = 8, // this and the kinds after it are not rows: never dimmed, no common label
    StatusHeader = 9,
    BlankRow = 10,
};

struct COptionMenuItem {
    bool enabled = false; // a disabled item is dimmed and skipped; headers and blank rows are stored disabled
    paString label;
    EOptionItemKind kind = EOptionItemKind::Value;
    paString valueText; // trimmed when added
    float sliderValue = 0.0f;
    bool sliderHighlightFill = false;
    bool sliderAltFill = false;
    paString numberText; // left of a slider; empty: none
    vec4 colourA{0.0f, 0.0f, 0.0f, 0.0f}, colourB{0.0f, 0.0f, 0.0f, 0.0f};
    bool ticked = false;
    CFrameStepAnimation tickAnimation;
};

class COptionMenuWidget : public CMenuWidget {
public:
    // Room a sub-menu arrow takes from an Item's (or a left/right label's) label.
    static constexpr float kArrowRoom = 42.0f;
    static constexpr float kSwatchSize = 21.0f;
    static constexpr float kCheckboxFromRight = 46.0f;
    static constexpr float kArrowHitMargin = 8.0f;

    // The font renderer draws and measures all its text.
    COptionMenuWidget(CTextureDrawAide* aide, int32_t displayCount, CFontRenderer* fonts);
    ~COptionMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_COptionMenuWidgetClassInfo)

    // The shadow, the slider's textures, the text input, then every texture held.
    void dispose() override;
    // Nothing at all while disabled (the fader stands still); else, inside
    // the scissor, the frame and its shadow, the arrow nudge, the rows.
    void update(CEngineServices* engine, float dt) override;
    // Once the frame is set and every texture (the slider's arrow included) has loaded.
    bool isLoaded() const override;
    // The base's, then the same on the shadow and the text input.
    void fadeIn(float duration) override;
    void fadeOut(float duration) override;
    // The base's; a changed selection restarts the arrow nudge at once.
    bool setActiveItem(int32_t start, int32_t highlight) override;
    int32_t itemCount() const override { return int32_t(m_items.size()); }
    // False outside the list.
    bool getItemIsEnabled(int32_t index) const override;
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row,
                bool highlighted, float highlightAlpha) override;

    // a also becomes the shadow's texture and the text input's box; each
    // holds a reference of its own.
    void setUtilTexture(CTexture2* a, CTexture2* b);
    // The frame, its edge, the highlight bar and its gradient, the two
    // sub-menu arrows, the slider's four bars, and the arrow (also the
    // slider's), each replacing the one held; then the text input's font
    // "MenuItem".
    void loadTextures(lua_State* L, CEngineServices* engine, const char* const names[11]);
    void loadCheckboxTextures(lua_State* L, CEngineServices* engine, const char* box, const char* tick,
                              int32_t frameCount, float width, float frameTime);

    // Gives back every item's texts, last first; the selection stays.
    void clearItems();
    // Labels of Item and LeftRightUsingLabel entries and every value are
    // trimmed to the layout set now (fonts, widths).
    void addItem(bool enabled, const paString& label);
    void addValue(bool enabled, const paString& label, const paString& value);
    void addLeftRight(bool enabled, const paString& label, const paString& value);
    void addLeftRightUsingLabel(bool enabled, const paString& label);
    void addTextInput(bool enabled, const paString& label, const paString& value);
    // numberText: "+%d" when showPlus and positive, else "%d"; none without a number.
    void addSlider(bool enabled, const paString& label, float value, bool highlightFill, bool altFill,
                   bool hasNumber, int32_t number, bool showPlus);
    void addColour(bool enabled, const paString& label, const vec4& a, const vec4& b);
    void addCheckBox(bool enabled, const paString& label, bool ticked, bool animate);
    void addCategoryHeader(const paString& label);
    void addStatusHeader(const paString& label);
    void addBlankRow();
    const COptionMenuItem& item(int32_t index) const { return m_items[size_t(index)]; }

    void setActiveItemBeingEdited(bool editing, bool hideSliderArrows);
    bool getActiveItemBeingEdited() const { return m_activeItemBeingEdited; }
    void setActiveSliderValue(float value, bool bumpLeft, bool bumpRight);
    void setActiveLeftRightValue(const paString& text);
    void activeItemBumpLeft();
    void activeItemBumpRight();

    // Back into the list, then onto an enabled item (none: no highlight).
    void scrollEnsureValid();
    // index 0-based; -1: none.
    void scrollToHighlightItemIndex(int32_t index);
    // Moves by step (wrapping), on past disabled items the step's way; none
    // enabled: no highlight. Nothing without an active item.
    void scrollBy(int32_t step);
    void scrollPageBy(int32_t delta);
    // Hits on the edited row's arrows at a release after a press.
    paArrowClicks leftRightGetMouseStatus(float mx, float my, bool down, bool released);

    CSliderBar& slider() { return m_slider; }
    CTextInputWidget& textInput() { return *m_textInput; }
    const CWidgetBump& subMenuArrowBump() const { return m_subMenuArrowBump; }
    float arrowNudgeTimer() const { return m_arrowNudgeTimer; }
    const paString& activeLeftRightValue() const { return m_activeLeftRightValue; }

    bool frameEnabled = true;
    float frameW = 0.0f, frameH = 0.0f;
    vec4 evenRowTint{0.0f, 0.0f, 0.0f, 0.0f};
    float evenRowTintY = 0.0f, evenRowTintH = 0.0f;
    float highlightY = 0.0f, highlightGradientY = 0.0f, highlightGradientH = 0.0f;
    float subMenuArrowX = 0.0f, subMenuArrowY = 0.0f;
    float subMenuArrowBumpDelay = 0.0f, subMenuArrowBumpDuration = 0.0f, subMenuArrowBumpDistance = 0.0f;
    paWidgetFont labelFont;
    vec4 labelNormalColour{0.0f, 0.0f, 0.0f, 0.0f}, labelHighlightedColour{0.0f, 0.0f, 0.0f, 0.0f};
    paWidgetFont valueFont;
    vec4 valueNormalColour{0.0f, 0.0f, 0.0f, 0.0f}, valueHighlightedColour{0.0f, 0.0f, 0.0f, 0.0f};
    bool valueOnOwnLine = false;
    float valueY = 0.0f, valueBgY = 0.0f, valueRowHeight = 0.0f;
    float textGapFromFrame = 0.0f;
    float textY = 0.0f;
    float subMenuTextHighlightBump = 0.0f;
    float textInputWidth = 0.0f;          // for the scripts
    float leftRightBackgroundWidth = 0.0f; // for the scripts
    vec4 categoryHeaderBgColour{0.0f, 0.0f, 0.0f, 0.0f}; // for the scripts
    vec4 categoryHeaderTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    paWidgetFont categoryHeaderFont;
    vec4 statusHeaderBgColour{0.0f, 0.0f, 0.0f, 0.0f}, statusHeaderTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    paWidgetFont statusHeaderFont;

private:
    // The enabled-item search of the scroll operations.
    void settleOnEnabled(int32_t direction);
    COptionMenuItem& append(bool enabled, const paString& label, EOptionItemKind kind);
    paString trimLabel(const paString& label) const;
    paString trimValue(const paString& label, const paString& value) const;
    void draw(CTexture2* texture, const CUIQuad& quad);
    float textWidth(const paString& text, CFont* font) const;

    CFontRenderer* m_fontRenderer; // lifetime: the engine's font renderer outlives every widget
    std::vector<COptionMenuItem> m_items;
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new one
    CTexture2* m_utilTexture2 = nullptr;          // lifetime: as m_utilTexture
    CUIQuad m_highlightQuad;
    CTexture2* m_highlightTexture = nullptr;      // lifetime: as m_utilTexture
    CTexture2* m_highlightGradientTexture = nullptr; // lifetime: as m_utilTexture
    CUIQuad m_frameQuad;
    CTexture2* m_frameTexture = nullptr;          // lifetime: as m_utilTexture
    CTexture2* m_frameEdgeTexture = nullptr;      // lifetime: as m_utilTexture
    std::unique_ptr<CDropShadowWidget> m_frameShadow;
    CUIQuad m_evenRowQuad;
    CUIQuad m_subMenuArrowQuad;
    CTexture2* m_subMenuArrowTexture = nullptr;   // lifetime: as m_utilTexture
    CTexture2* m_subMenuArrowHighlightedTexture = nullptr; // lifetime: as m_utilTexture
    float m_arrowNudgeTimer = 0.0f;
    CWidgetBump m_subMenuArrowBump;
    bool m_secondNudgeDone = false;
    CUIQuad m_arrowQuad;
    CTexture2* m_arrowTexture = nullptr;          // lifetime: as m_utilTexture
    CWidgetBump m_leftArrowBump, m_rightArrowBump;
    bool m_activeItemBeingEdited = false;
    bool m_activeSliderArrowsHidden = false;
    float m_activeSliderValue = 0.0f;
    paString m_activeLeftRightValue;
    CUIQuad m_backgroundQuad;
    paArrowClickRule m_clicks;
    CSliderBar m_slider;
    std::unique_ptr<CTextInputWidget> m_textInput;
    CUIQuad m_swatchQuad;
    CUIQuad m_checkboxQuad;
    CTexture2* m_checkboxTexture = nullptr;       // lifetime: as m_utilTexture
    CUIQuad m_tickQuad;
    CTexture2* m_tickTexture = nullptr;           // lifetime: as m_utilTexture
    int32_t m_tickFrameCount = 0;
    float m_tickWidth = 0.0f;
    float m_tickFrameTime = 0.0f;
};

// "COptionMenuWidget" (base "CMenuWidget", made with the draw aide, the
// display count and the font renderer): the add methods, the editing
// state, the scroll operations, sliderGetMouseStatus and
// leftRightGetMouseStatus (nothing when x is nil or missing), the texture
// loads and the layout properties. Run by the generic widget module at its
// place.
void luaRegisterCOptionMenuWidget(paLuaTableScope& scope);
