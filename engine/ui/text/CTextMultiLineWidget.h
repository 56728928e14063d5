#pragma once
// A block of text laid out once: setLines wraps it (when wrapWidth > 0),
// splits it at line feeds, aligns each line and lays its glyphs (shadow
// first) into a glyph buffer of its own. Each update then only recolours
// the glyphs with the widget's fade and draws each line in one call. The
// layout is fixed when setLines runs: moving the widget afterwards moves no
// text until setLines runs again.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"

class CFont;
class CFontRenderer;
class paGlyphQuadBuffer;
class CTextMultiLineWidget;
class CTextMultiLineWidgetTestPeer;
PA_LUA_CLASS(CTextMultiLineWidget, g_CTextMultiLineWidgetClassInfo);

class CTextMultiLineWidget : public CWidget {
public:
    static constexpr int32_t kLinesGrowBy = 5;
    // The laid-out text (after wrapping) is cut to this many bytes, less
    // the terminator, at a character boundary.
    static constexpr int32_t kTextBytes = 512;
    static constexpr float kShadowOffset = 2.0f;

    PA_LUA_HANDLE_CLASS_TABLE(g_CTextMultiLineWidgetClassInfo)

    CTextMultiLineWidget();
    ~CTextMultiLineWidget() override;

    // The base update, then (unless disabled without an automatic fade)
    // every line drawn: text glyphs in the colour, shadow glyphs black, both
    // at the colour's alpha times the fader's.
    void update(CEngineServices* engine, float dt) override;

    // Lays the text out from the widget's position as it is now; the height
    // of the block in virtual pixels. False, with nothing changed, when the
    // engine has no font renderer or no font is set.
    bool setLines(CEngineServices* engine, const char* text, float* height);

    float getScale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }
    vec4 getColour() const { return m_colour; }
    void setColour(const vec4& colour) { m_colour = colour; }
    bool getDropShadow() const { return m_dropShadow; }
    void setDropShadow(bool on) { m_dropShadow = on; }
    // Null when none is set, or the one set was unloaded.
    CFont* getFont() const { return m_font.peek(); }
    void setFont(CFont* font) { m_font.reset(font); }
    float getWrapWidth() const { return m_wrapWidth; }
    void setWrapWidth(float width) { m_wrapWidth = width; }
    float getAlignRightHoriz() const { return m_alignRightHoriz; }
    void setAlignRightHoriz(float width) { m_alignRightHoriz = width; }
    float getAlignCentreHoriz() const { return m_alignCentreHoriz; }
    void setAlignCentreHoriz(float width) { m_alignCentreHoriz = width; }
    bool getCentreAroundXCoOrd() const { return m_centreAroundXCoOrd; }
    void setCentreAroundXCoOrd(bool on) { m_centreAroundXCoOrd = on; }
    float getAdditionalGapForBlankRows() const { return m_additionalGapForBlankRows; }
    void setAdditionalGapForBlankRows(float gap) { m_additionalGapForBlankRows = gap; }

private:
    friend class CTextMultiLineWidgetTestPeer;

    void freeLines();
    // One line's glyphs at (x, y) in virtual pixels; false when no buffer could be had.
    bool layLine(CFontRenderer* fonts, CFont* font, const char* line, int32_t bytes, float x, float y);

    paGrowArray<paGlyphQuadBuffer> m_lines; // constructed in place, destroyed by freeLines
    float m_scale = 1.0f;
    vec4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_dropShadow = false;
    paWidgetFont m_font;
    float m_wrapWidth = 0.0f;
    float m_alignRightHoriz = 0.0f;
    float m_alignCentreHoriz = 0.0f;
    bool m_centreAroundXCoOrd = false;
    float m_additionalGapForBlankRows = 0.0f;
    // The lines' glyphs point at their font's texture: drawing them after
    // that font went would read a released texture.
    paLuaWatched<CFont> m_laidOutWith;
    // Each line's buffer holds its shadow glyphs, then as many text glyphs.
    bool m_linesShadowed = false;
};

// "CTextMultiLineWidget" (base "CWidget", made by scripts with no
// arguments): setLines(engine, text) → height; properties scale, colour,
// dropShadow, font, wrapWidth, alignRightHoriz, alignCentreHoriz,
// centreAroundXCoOrd, additionalGapForBlankRows. Run by the generic widget
// module at its place.
void luaRegisterCTextMultiLineWidget(paLuaTableScope& scope);
