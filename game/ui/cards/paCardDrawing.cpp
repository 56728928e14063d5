#include "game/ui/cards/paCardDrawing.h"

#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

CUIQuad makeAtlasPiece(float w, float h, float uMin, float vMin, float uMax, float vMax)
{
    CUIQuad piece;
    piece.w = w;
    piece.h = h;
    piece.uvRect[0] = uMin;
    piece.uvRect[1] = vMin;
    piece.uvRect[2] = uMax - uMin;
    piece.uvRect[3] = vMax - vMin;
    return piece;
}

float atlasPiecesWidth(const paGrowArray<CUIQuad>& pieces)
{
    float width = 0.0f;
    for (const CUIQuad& piece : pieces)
        width += piece.w;
    return width;
}

void drawAtlasPieces(CTextureDrawAide* aide, CTexture2* atlas, const paGrowArray<CUIQuad>& pieces, float x, float y,
                     float alpha, bool mirrored)
{
    if (!atlas)
        return;
    const int32_t count = pieces.getCount();
    for (int32_t i = 0; i < count; ++i) {
        CUIQuad piece = pieces[mirrored ? count - 1 - i : i];
        if (mirrored) {
            piece.uvRect[0] += piece.uvRect[2];
            piece.uvRect[2] = -piece.uvRect[2];
        }
        piece.x = x;
        piece.y = y;
        piece.alpha = alpha;
        aide->drawImageCell(atlas, aide->cellShader(), piece);
        x += piece.w;
    }
}

void drawCardBand(CTextureDrawAide* aide, CTexture2* util, CUIQuad& quad, float x, float y, float w, float h,
                  const vec4& colour, float alpha)
{
    if (!util)
        return;
    quad.x = x;
    quad.y = y;
    quad.w = w;
    quad.h = h;
    copyColour(colour, quad.white);
    quad.alpha = alpha;
    aide->drawImageCell(util, aide->cellShader(), quad);
}

void drawTextCentredOn(CFontRenderer* fonts, float cx, float y, const char* text, const vec4& colour, CFont* font)
{
    const float w = measureTextWidthVirtual(fonts, text, font, 1.0f);
    drawTextVirtualScreen(fonts, cx - w / 2.0f, y, text, colour, font, 1.0f, false);
}

void drawTextEndingAt(CFontRenderer* fonts, float right, float y, const char* text, const vec4& colour, CFont* font)
{
    const float w = measureTextWidthVirtual(fonts, text, font, 1.0f);
    drawTextVirtualScreen(fonts, right - w, y, text, colour, font, 1.0f, false);
}
