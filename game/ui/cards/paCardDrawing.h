#pragma once
// Drawing steps the match cards share: a strip of atlas pieces laid side by
// side, a column's coloured band, and a text centred on or ending at an x.
// A texture that is missing is not handed to the aide: the piece is skipped.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paVector.h"
#include "engine/ui/draw/CUIQuad.h"

class CFont;
class CFontRenderer;
class CTexture2;
class CTextureDrawAide;

// A piece of w by h cut from the atlas rectangle (uMin, vMin)-(uMax, vMax),
// at (0, 0) with alpha 0 and the quad's other defaults.
CUIQuad makeAtlasPiece(float w, float h, float uMin, float vMin, float uMax, float vMax);
// The sum of the pieces' widths.
float atlasPiecesWidth(const paGrowArray<CUIQuad>& pieces);
// The pieces side by side from x rightwards at y, each with the alpha;
// reversed and each mirrored left to right when `mirrored`. The stored
// pieces are left as they were.
void drawAtlasPieces(CTextureDrawAide* aide, CTexture2* atlas, const paGrowArray<CUIQuad>& pieces, float x, float y,
                     float alpha, bool mirrored);

// One plain quad of the util texture: (x, y, w, h) in the colour as its
// "white", with the alpha. Nothing without the texture.
void drawCardBand(CTextureDrawAide* aide, CTexture2* util, CUIQuad& quad, float x, float y, float w, float h,
                  const vec4& colour, float alpha);

// A texture at its own height across w from (x, y), with the alpha (a
// highlighted row's bar). Nothing without the texture.
void drawTextureBar(CTextureDrawAide* aide, CTexture2* texture, CUIQuad& quad, float x, float y, float w,
                    float alpha);

// The cards' column bands: side by side from x, each of its width, all
// `height` tall, in their background colours.
void drawCardBands(CTextureDrawAide* aide, CTexture2* util, CUIQuad& quad, float x, float y, float height,
                   const float* widths, const vec4* colours, int32_t columns, float alpha);
// One card row's texts at y: the first `nameColumns` from their column's
// left plus the inset, the others centred in their columns.
void drawCardRowTexts(CFontRenderer* fonts, float x, float y, const char* const* texts, const float* widths,
                      const vec4* colours, int32_t columns, int32_t nameColumns, float nameOffsetX, CFont* font);

// Texts at scale 1 without a shadow, centred on cx or with their right end
// at right.
void drawTextCentredOn(CFontRenderer* fonts, float cx, float y, const char* text, const vec4& colour, CFont* font);
void drawTextEndingAt(CFontRenderer* fonts, float right, float y, const char* text, const vec4& colour, CFont* font);
