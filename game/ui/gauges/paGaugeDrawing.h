#pragma once
// Steps the HUD gauges share: every gauge draws copies of its atlas quads
// at the fader's alpha through the aide's cell shader, and none moves or
// fades before its atlas has loaded.
#include "engine/ui/draw/CUIQuad.h"

class CTexture2;
class CTextureDrawAide;
class CWidget;

// A copy of the quad with its top-left corner at (left, top) and the alpha.
void drawGaugePiece(CTextureDrawAide* aide, CTexture2* atlas, const CUIQuad& quad, float left, float top, float alpha);
// A copy of the quad centred on (cx, cy) with the alpha.
void drawGaugePieceCentred(CTextureDrawAide* aide, CTexture2* atlas, const CUIQuad& quad, float cx, float cy,
                           float alpha);
// Whether the atlas is there and has loaded.
bool gaugeAtlasLoaded(CTexture2* atlas);
// Whether an update does nothing at all: not loaded, or disabled without
// an automatic fade to show it going.
bool gaugeSkipsUpdate(const CWidget& widget);
