#pragma once
// The HUD's running-direction diagram: a circle over a letter at the
// centre, an optional side arrow, and eight directions round them, each an
// arrow and a label that scripts switch on and off one at a time. The
// arrows and labels are laid out from the circle's height when the circle
// is loaded. All images come from one atlas.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"

#include <cstdint>

class CTexture2;
class CTextureDrawAide;
class CDirectionInfoWidget;
PA_LUA_CLASS(CDirectionInfoWidget, g_CDirectionInfoWidgetClassInfo);

enum EDirectionInfoDir : int32_t {
    DIR_UP,
    DIR_UPRIGHT,
    DIR_RIGHT,
    DIR_DOWNRIGHT,
    DIR_DOWN,
    DIR_DOWNLEFT,
    DIR_LEFT,
    DIR_UPLEFT,
    DIR_Count
};
PA_LUA_VALUE_CLASS(EDirectionInfoDir, g_EDirectionInfoDirClassInfo);

// How a label sits against its point: centred on it (and moved half its
// height away from the centre), starting just after it, or ending at it.
enum class paDirectionLabelAlign : int32_t { Centred = 0, After = 1, Before = 2 };

struct DirectionInfoEntry {
    CUIQuad arrowQuad;
    paString label;
    float textOffsetX = 0.0f, textOffsetY = 0.0f;
    float arrowOffsetX = 0.0f, arrowOffsetY = 0.0f;
    paDirectionLabelAlign textAlign = paDirectionLabelAlign::Centred;
    bool shown = false;
};

class CDirectionInfoWidget : public CWidget {
public:
    // The labels' text scale.
    static constexpr float kLabelScale = 0.9f;

    explicit CDirectionInfoWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CDirectionInfoWidgetClassInfo)

    // Gives back the atlas.
    void dispose() override;
    // Nothing at all until the atlas loads (nor while disabled with a
    // negative automatic fade); else the letter, the circle, the side arrow
    // when shown, then each shown direction's arrow and label.
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;

    // Takes over the caller's reference, giving back the one held.
    void setAtlas(CTexture2* texture);
    // Each: size in virtual pixels, the rectangle's corners as atlas
    // fractions; the arrows' opposite directions get the image flipped.
    void loadUpArrow(float w, float h, float left, float top, float right, float bottom);
    void loadRightArrow(float w, float h, float left, float top, float right, float bottom);
    void loadUpRightArrow(float w, float h, float left, float top, float right, float bottom);
    void loadLetter(float w, float h, float left, float top, float right, float bottom);
    // Also lays the eight directions out from the circle's height.
    void loadCircle(float w, float h, float left, float top, float right, float bottom);
    // The side arrow; facing right (the image flipped) unless onLeft.
    void loadArrow(bool onLeft, float w, float h, float left, float top, float right, float bottom);
    // The caller checks dir (0 to 7).
    void showDirection(int32_t dir, bool show, const paString& text);

    const DirectionInfoEntry& direction(int32_t dir) const { return m_directions[dir]; }

    vec4 textColour{0.0f, 0.0f, 0.0f, 0.0f};
    paWidgetFont font;
    bool showArrow = false;

private:
    DirectionInfoEntry m_directions[DIR_Count];
    CUIQuad m_letter, m_circle, m_sideArrow;
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_atlas = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    bool m_sideArrowOnLeft = false;
};

// "CDirectionInfoWidget" (base "CWidget", made with the draw aide) and the
// enum "EDirectionInfoDir": loadAtlas(engine, name), loadUpArrow,
// loadRightArrow, loadUpRightArrow, loadLetter, loadCircle (each w, h, left,
// top, right, bottom), loadArrow(onLeft, w, h, left, top, right, bottom),
// showDirection(dir, show, text: nil is no label); properties font,
// showArrow, textColour. On the start-up registration list.
extern int32_t g_EDirectionInfoDirRegistration;
void luaRegisterEDirectionInfoDir(paLuaTableScope& scope);
extern int32_t g_CDirectionInfoWidgetRegistration;
void luaRegisterCDirectionInfoWidget(paLuaTableScope& scope);
