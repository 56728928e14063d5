/*
 * Places and draws atlas pieces for the gauges, and holds their shared test for skipping an
 * update.
 */
#include "game/ui/gauges/paGaugeDrawing.h"

#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/widgets/CWidget.h"

void drawGaugePiece(CTextureDrawAide* aide, CTexture2* atlas, const CUIQuad& quad, float left, float top, float alpha)
{
    // Working on a copy leaves the caller's quad unchanged for the next draw.
    CUIQuad copy = quad;
    copy.x = left;
    copy.y = top;
    copy.alpha = alpha;
    aide->drawImageCell(atlas, aide->cellShader(), copy);
}

void drawGaugePieceCentred(CTextureDrawAide* aide, CTexture2* atlas, const CUIQuad& quad, float cx, float cy,
                           float alpha)
{
    drawGaugePiece(aide, atlas, quad, cx - quad.w / 2.0f, cy - quad.h / 2.0f, alpha);
}

bool gaugeAtlasLoaded(CTexture2* atlas) { return atlas && atlas->isLoaded(); }

bool gaugeSkipsUpdate(const CWidget& widget)
{
    // A disabled widget with a fade of zero or more still updates, so it can fade out.
    return !widget.isLoaded() || (!widget.isEnabled() && widget.getAutoFadeOnEnabledToggle() < 0.0f);
}
