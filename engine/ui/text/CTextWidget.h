#pragma once
// One string drawn with a font on the virtual screen: plain, right-aligned or
// centred in a box that starts at x, centred on x, vertically centred in a
// box that starts at y, with an optional drop shadow, word-wrapped to a width
// or trimmed to a width with a trailing "...".
//
// Assigning `text` measures nothing: the wrap (wrapWidth > 0) and the trim
// (trimWidth > 0) it schedules happen at the start of the next update,
// before the text is drawn, so no frame shows it unwrapped. Both wait while
// the font has no glyphs yet, since a text measured then would keep its
// unmeasured form once the font arrives.
//
// The trim stays scheduled until a text is assigned without a trim width,
// and is taken from the untrimmed text, again only when the text, the trim
// width, the font or the scale changed: trimming the trimmed text each frame
// would shorten a label frame by frame, since "..." is wider than the
// character it stands for.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"

#include <tuple>

class CFont;
class CTextWidget;
class CTextWidgetTestPeer;
PA_LUA_CLASS(CTextWidget, g_CTextWidgetClassInfo);

class CTextWidget : public CWidget {
public:
    static constexpr float kDegreesToRadians = 0.017453292f;
    static constexpr float kShadowOffset = 2.0f;
    // Vertical centring measures the first line within this many bytes.
    static constexpr int32_t kFirstLineBytes = 260;

    PA_LUA_HANDLE_CLASS_TABLE(g_CTextWidgetClassInfo)

    CTextWidget();

    // The base update, then (unless disabled without an automatic fade) the
    // scheduled wrap and trim, and the text drawn: its shadow first, black
    // at the fader's alpha, then the text in its colour at the fader's alpha.
    void update(CEngineServices* engine, float dt) override;

    // The font renderer's font of that name; none (the default font) when
    // it has no such font.
    void setFont(CEngineServices* engine, const paString& name);
    // The widest line and the total height of the text as drawn, in virtual pixels.
    float getDisplayedWidth(CEngineServices* engine);
    float getDisplayedHeight(CEngineServices* engine);
    std::tuple<float, float> getDisplayedWidthHeight(CEngineServices* engine);

    // Box widths and height in virtual pixels; 0 turns each off. A centring
    // box wins over a right-aligning one, which wins over centreAroundXCoOrd;
    // the vertical box goes with any of them.
    void alignRight(float width) { m_rightAlignWidth = width; }
    void alignCentre(float width) { m_centreAlignWidth = width; }
    void verticallyCentre(float height) { m_verticalCentreHeight = height; }

    paString getText() const { return m_text; }
    // Schedules a wrap when wrapWidth > 0 and a trim when trimWidth > 0.
    void setText(const paString& text);
    // Wraps the text at wrapWidth now and keeps it; the displayed height.
    // The scheduled wrap and trim stay as they were.
    float setAndWrapText(CEngineServices* engine, const paString& text);
    // Of another text, with this widget's font and scale; the widget keeps its own.
    float getWidthOfText(CEngineServices* engine, const char* text);
    paString trimText(CEngineServices* engine, const paString& text, float width);

    float getScale() const { return m_scale; }
    void setScale(float scale);
    // Degrees.
    float getRot() const { return m_rot; }
    void setRot(float degrees) { m_rot = degrees; }
    vec4 getColour() const { return m_colour; }
    void setColour(const vec4& colour) { m_colour = colour; }
    bool getDropShadow() const { return m_dropShadow; }
    void setDropShadow(bool on) { m_dropShadow = on; }
    bool getCentreAroundXCoOrd() const { return m_centreAroundXCoOrd; }
    void setCentreAroundXCoOrd(bool on) { m_centreAroundXCoOrd = on; }
    // Setting either schedules nothing by itself.
    float getWrapWidth() const { return m_wrapWidth; }
    void setWrapWidth(float width) { m_wrapWidth = width; }
    float getTrimWidth() const { return m_trimWidth; }
    void setTrimWidth(float width);

private:
    friend class CTextWidgetTestPeer;

    // The font set, null for the default; one set that was unloaded since
    // is the Lua error.
    CFont* font() const;
    // Whether the font renderer can measure with the font (it has glyphs).
    bool canMeasure(CFontRenderer* fonts, CFont* font) const;
    void replaceText(const paString& text);

    paString m_text;      // as drawn: wrapped and trimmed
    paString m_untrimmed; // as assigned, wrapped; what the trim starts from
    float m_scale = 1.0f;
    float m_rot = 0.0f;
    vec4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_dropShadow = false;
    paWidgetFont m_font;
    float m_wrapWidth = 0.0f;
    float m_trimWidth = 0.0f;
    float m_rightAlignWidth = 0.0f;
    float m_centreAlignWidth = 0.0f;
    float m_verticalCentreHeight = 0.0f;
    bool m_trimPending = false;
    bool m_wrapPending = false;
    bool m_centreAroundXCoOrd = false;
    // The text, width, font or scale changed since the last trim.
    bool m_trimStale = true;
    // The font the last trim measured with (the default one when none is set).
    paLuaWatched<CFont> m_trimmedWith;
};

// "CTextWidget" (base "CWidget", made by scripts with no arguments):
// setFont(engine, name), getDisplayedWidth(engine), getDisplayedHeight(engine),
// getDisplayedWidthHeight(engine), alignRight(width), alignCentre(width),
// verticallyCentre(height), setAndWrapText(engine, text),
// getWidthOfText(engine, text), trimText(engine, text, width); properties
// text, scale, rot, colour, dropShadow, centreAroundXCoOrd, wrapWidth,
// trimWidth. Run by the generic widget module at its place.
void luaRegisterCTextWidget(paLuaTableScope& scope);
