#pragma once
// The HUD's countdown: the whole seconds of `time` in white over a small
// image, black while five seconds or more remain and red below that. The
// scripts own the clock and write `time`; the widget only shows it.
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"

#include <cstdint>

class CTexture2;
class CTextureDrawAide;
class CInGameTimerWidget;
PA_LUA_CLASS(CInGameTimerWidget, g_CInGameTimerWidgetClassInfo);

class CInGameTimerWidget : public CWidget {
public:
    // Below this many seconds the red image shows.
    static constexpr float kRedBelow = 5.0f;

    explicit CInGameTimerWidget(CTextureDrawAide* aide);
    ~CInGameTimerWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CInGameTimerWidgetClassInfo)

    // Gives back the atlas.
    void dispose() override;
    // Nothing at all until the atlas loads (nor while disabled with a
    // negative automatic fade); else a negative time becomes 0 and the image
    // and the number centred on it are drawn.
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;

    // Takes over the caller's reference, giving back the one held.
    void setAtlas(CTexture2* texture);
    // Size in virtual pixels and the image's corners as atlas fractions.
    void setBlackTimer(float w, float h, float u0, float v0, float u1, float v1);
    void setRedTimer(float w, float h, float u0, float v0, float u1, float v1);
    // The whole seconds shown for a time: truncated towards zero, held
    // within what an int32_t holds (a non-number shows 0).
    static int32_t wholeSeconds(float time);

    float time = 0.0f;
    paWidgetFont font;

private:
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_atlas = nullptr; // lifetime: owns one reference, given back by dispose, a new load or the destructor
    CUIQuad m_blackTimer, m_redTimer;
};

// "CInGameTimerWidget" (base "CWidget", made with the draw aide):
// loadAtlas(engine, name), setBlackTimer, setRedTimer (each w, h, u0, v0,
// u1, v1), setFont(engine, name); property time. On the start-up
// registration list.
extern int32_t g_CInGameTimerWidgetRegistration;
void luaRegisterCInGameTimerWidget(paLuaTableScope& scope);
