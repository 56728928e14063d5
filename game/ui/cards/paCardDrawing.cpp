/*
 * Turns positions, sizes and colours into textured quads and aligned texts for the cards. It keeps
 * no state: the caller passes the aide, the fonts and often a quad, which is overwritten with the
 * new placement and handed to the aide. The multi-column helpers walk from left to right, adding
 * each width to x, and build on the single band and text helpers. Aligned texts are measured first
 * and then drawn from a computed left edge.
 */
#include "game/ui/cards/paCardDrawing.h"

#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

// uvRect holds an origin and a size, not two corners, so the maxima are turned into differences: u
// from 0.25 to 0.75 is stored as 0.25 and 0.5.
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

// Gives the distance drawAtlasPieces advances over the same list, mirrored or not. An empty list
// gives 0.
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
        // Works on a copy, so the flip and the placement do not reach the stored piece. Mirroring
        // also reverses the order: three pieces are taken as 2, 1, 0.
        CUIQuad piece = pieces[mirrored ? count - 1 - i : i];
        if (mirrored) {
            // Starts at the right edge and runs backwards: origin 0.25 with size 0.5 becomes 0.75
            // with size -0.5. The origin must move first, while the size is still positive.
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

// Sets only placement, white colour and alpha. The quad's other fields, such as its texture
// rectangle, keep what the caller gave them.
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

void drawTextureBar(CTextureDrawAide* aide, CTexture2* texture, CUIQuad& quad, float x, float y, float w,
                    float alpha)
{
    if (!texture)
        return;
    quad.x = x;
    quad.y = y;
    quad.w = w;
    // The height comes from the texture, so only the width stretches.
    quad.h = float(texture->getHeight());
    quad.alpha = alpha;
    aide->drawImageCell(texture, aide->cellShader(), quad);
}
// One quad serves every band, rewritten before each draw. Both arrays need at least `columns`
// entries; widths of 40 and 60 put the bands at x and x + 40.
void drawCardBands(CTextureDrawAide* aide, CTexture2* util, CUIQuad& quad, float x, float y, float height,
                   const float* widths, const vec4* colours, int32_t columns, float alpha)
{
    for (int32_t c = 0; c < columns; ++c) {
        drawCardBand(aide, util, quad, x, y, widths[c], height, colours[c], alpha);
        x += widths[c];
    }
}

// texts, widths and colours are parallel arrays of at least `columns` entries. The inset applies
// to name columns only and does not shift the columns after them.
void drawCardRowTexts(CFontRenderer* fonts, float x, float y, const char* const* texts, const float* widths,
                      const vec4* colours, int32_t columns, int32_t nameColumns, float nameOffsetX, CFont* font)
{
    for (int32_t c = 0; c < columns; ++c) {
        if (c < nameColumns)
            drawTextVirtualScreen(fonts, x + nameOffsetX, y, texts[c], colours[c], font, 1.0f, false);
        else
            drawTextCentredOn(fonts, x + widths[c] / 2.0f, y, texts[c], colours[c], font);
        x += widths[c];
    }
}

void drawTextCentredOn(CFontRenderer* fonts, float cx, float y, const char* text, const vec4& colour, CFont* font)
{
    // Measured with the same font and scale as the draw below; a difference between them would put
    // the text off centre.
    const float w = measureTextWidthVirtual(fonts, text, font, 1.0f);
    drawTextVirtualScreen(fonts, cx - w / 2.0f, y, text, colour, font, 1.0f, false);
}

// A text 50 wide with right at 300 starts at 250, so figures of different lengths line up on their
// last character.
void drawTextEndingAt(CFontRenderer* fonts, float right, float y, const char* text, const vec4& colour, CFont* font)
{
    const float w = measureTextWidthVirtual(fonts, text, font, 1.0f);
    drawTextVirtualScreen(fonts, right - w, y, text, colour, font, 1.0f, false);
}
