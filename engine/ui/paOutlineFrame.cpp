/*
 * Lays out eight thin rectangles round a given one, then draws them in array order as image cells
 * of one shader and texture.
 */
#include "engine/ui/paOutlineFrame.h"

#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paUiValues.h"

void outlineFrameLines(float x, float y, float w, float h, paOutlineFrameLine out[kOutlineFrameLines])
{
    constexpr float inner = 0.8f, outer = 0.4f;
    // The horizontal lines take the corners: for the rectangle (10, 20, 100, 50) the inner top
    // spans x 9 to 111 at y 19 and the inner left only y 20 to 70, so no pixel is covered twice.
    out[0] = {x - 1.0f, y - 1.0f, w + 2.0f, 1.0f, inner}; // top
    out[1] = {x - 2.0f, y - 2.0f, w + 4.0f, 1.0f, outer};
    out[2] = {x - 1.0f, y + h, w + 2.0f, 1.0f, inner}; // bottom
    out[3] = {x - 2.0f, y + h + 1.0f, w + 4.0f, 1.0f, outer};
    out[4] = {x - 1.0f, y, 1.0f, h, inner}; // left
    out[5] = {x - 2.0f, y - 1.0f, 1.0f, h + 2.0f, outer};
    out[6] = {x + w, y, 1.0f, h, inner}; // right
    out[7] = {x + w + 1.0f, y - 1.0f, 1.0f, h + 2.0f, outer};
}

void drawOutlineFrame(CTextureDrawAide* aide, CTexture2* texture, const vec4& colour, float x, float y, float w,
                      float h)
{
    paOutlineFrameLine lines[kOutlineFrameLines];
    outlineFrameLines(x, y, w, h, lines);
    CUIShader* shader = aide->cellShader();
    CUIQuad quad;
    // One quad serves all the lines; only place, size and alpha change below.
    copyColour(colour, quad.white);
    for (const paOutlineFrameLine& line : lines) {
        quad.x = line.x;
        quad.y = line.y;
        quad.w = line.w;
        quad.h = line.h;
        quad.alpha = line.alpha;
        aide->drawImageCell(texture, shader, quad);
    }
}

void drawOutlineFrame(CTextureDrawAide* aide, CTexture2* texture, const vec4& colour, const vec4& rect)
{
    drawOutlineFrame(aide, texture, colour, rect.x, rect.y, rect.z, rect.w);
}
