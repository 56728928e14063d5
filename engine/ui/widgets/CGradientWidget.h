#pragma once
// One textured rectangle drawn with the draw aide's gradient shader between
// two colours. It stays where "x" and "y" put it: links and bumps move the
// widget's position but not its rectangle.
#include "engine/core/math/paVector.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"

class CTexture2;
class CTextureDrawAide;
class CGradientWidget;
PA_LUA_CLASS(CGradientWidget, g_CGradientWidgetClassInfo);

class CGradientWidget : public CWidget {
public:
    explicit CGradientWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CGradientWidgetClassInfo)

    // Gives back the texture.
    void dispose() override;
    // Nothing while disabled without an automatic fade (with one it draws
    // while it fades out); else the rectangle inside the scissor.
    void update(CEngineServices* engine, float dt) override;
    // The widget's, and the rectangle's corner too.
    void setX(float x) override;
    void setY(float y) override;

    // Takes the texture (its reference, the caller's, now the widget's; the
    // one held before is given back).
    void setTexture(CTexture2* texture);
    void setSize(float w, float h);
    // The gradient runs from `first` (the shader's white) to `second` (its black).
    void setColours(const vec4& first, const vec4& second);
    float getW() const { return m_quad.w; }
    float getH() const { return m_quad.h; }

private:
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CUIQuad m_quad;
    CTexture2* m_texture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
};

// "CGradientWidget" (base "CWidget", made with the draw aide): setSize(w, h),
// setColours(first, second), loadTexture(engine, name); properties w and h
// (read only). Run by the generic widget module at its place.
void luaRegisterCGradientWidget(paLuaTableScope& scope);
