#pragma once
// A box texture with an animated check mark and a text label, reporting
// mouse hits over the box and the label. The check mark is a one-row strip
// of frames drawn frame by frame when checked with animation.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CFrameStepAnimation.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"

class CFont;
class CTexture2;
class CTextureDrawAide;
class CCheckboxWidget;
PA_LUA_CLASS(CCheckboxWidget, g_CCheckboxWidgetClassInfo);

class CCheckboxWidget : public CWidget {
public:
    struct MouseStatus {
        bool over;
        bool clicked;
    };

    explicit CCheckboxWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CCheckboxWidgetClassInfo)

    // Gives back both textures.
    void dispose() override;
    // Nothing while disabled or loading (so the fade after disabling is not
    // drawn); else the box, the check mark when checked, and the label.
    void update(CEngineServices* engine, float dt) override;
    // Both textures there and loaded.
    bool isLoaded() const override;

    // Takes the two textures (their references, the caller's, now the
    // widget's; those held before are given back).
    void setTextures(CTexture2* box, CTexture2* check);
    void setFont(CFont* value) { m_font.reset(value); }
    CFont* getFont() const { return m_font.peek(); }
    // Checked with animation, the mark draws itself frame by frame and stays
    // on the last frame; without, it shows the last frame at once.
    // Unchecking only stops the mark being drawn.
    void setChecked(bool checked, bool animate);
    bool isChecked() const { return m_checked; }
    // Over: (px, py) within the box's rows and from the box's left to the
    // label's right end, edges included; clicked: over and pressed.
    MouseStatus getMouseStatus(float px, float py, bool pressed) const;

    const CFrameStepAnimation& checkAnimation() const { return m_checkAnimation; }

    // Layout and look the scripts set; offsets from the widget's position.
    vec4 boxColour{0.0f, 0.0f, 0.0f, 0.0f};
    float boxX = 0.0f, boxY = 0.0f;
    vec4 checkColour{0.0f, 0.0f, 0.0f, 0.0f};
    float checkX = 0.0f, checkY = 0.0f;
    int32_t checkFrames = 0;      // frames in the strip (one row)
    float checkFrameSize = 0.0f;  // drawn width of a frame
    float checkAnimDelay = 0.0f;  // seconds a frame
    vec4 textColour{0.0f, 0.0f, 0.0f, 0.0f};
    paString text;
    float textX = 0.0f, textY = 0.0f;
    float textW = 0.0f; // the clickable width of the label

private:
    float boxHeight() const;

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    bool m_checked = false;
    CUIQuad m_boxQuad;
    CTexture2* m_boxTexture = nullptr;   // lifetime: owns one reference, given back by dispose or a new load
    CUIQuad m_checkQuad;
    CTexture2* m_checkTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CFrameStepAnimation m_checkAnimation;
    paWidgetFont m_font; // watched: a script may unload the font
};

// "CCheckboxWidget" (base "CWidget", made with the draw aide):
// loadTextures(engine, box name, check name), setFonts(engine, font name),
// setChecked(checked, animate), getMouseStatus(x, y, flag, pressed) -> over,
// clicked (nothing when the flag is nil or missing); properties boxColour,
// boxX, boxY, checkColour, checkX, checkY, checkFrames, checkFrameSize,
// checkAnimDelay, textColour, text, textX, textY, textW. Run by the generic
// widget module at its place.
void luaRegisterCCheckboxWidget(paLuaTableScope& scope);
