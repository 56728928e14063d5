#pragma once
// A soft two-pixel shadow frame round a rectangle (the outline frame's
// lines in opaque black), each side switchable.
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"

class CTexture2;
class CTextureDrawAide;
class CDropShadowWidget;
PA_LUA_CLASS(CDropShadowWidget, g_CDropShadowWidgetClassInfo);

class CDropShadowWidget : public CWidget {
public:
    explicit CDropShadowWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CDropShadowWidgetClassInfo)

    // Gives back the util texture.
    void dispose() override;
    // Nothing while disabled; else the chosen sides' two lines each, the
    // inner at 0.8 and the outer at 0.4 of the fader value (nothing
    // without a texture to draw them with).
    void update(CEngineServices* engine, float dt) override;

    // Holds the texture with a reference of its own (giving back the one
    // held before).
    void setUtilTexture(CTexture2* texture);

    bool drawTop = true, drawRight = true, drawBottom = true, drawLeft = true;
    float w = 0.0f, h = 0.0f; // the rectangle the shadow surrounds

private:
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new texture
    CUIQuad m_shadowQuad;
};

// "CDropShadowWidget" (base "CWidget", made with the draw aide):
// setUtilTexture(texture); properties w, h, drawTop, drawRight, drawBottom,
// drawLeft. Run by the generic widget module at its place.
void luaRegisterCDropShadowWidget(paLuaTableScope& scope);
