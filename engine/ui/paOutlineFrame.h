#pragma once
// The outline frame widgets draw round a rectangle: two one-pixel lines on
// each side, the inner one at quad alpha 0.8 right against the rectangle,
// the outer one at 0.4 a pixel further out, in the order top, bottom, left,
// right (inner before outer). The lines are drawn as image cells of the draw
// aide with the frame's colour as "white"; the widget's own opacity reaches
// the frame only through that colour's alpha.
#include "engine/core/math/paVector.h"

class CTexture2;
class CTextureDrawAide;

struct paOutlineFrameLine {
    float x, y, w, h; // virtual pixels
    float alpha;      // the quad's alpha
};

inline constexpr int kOutlineFrameLines = 8;

// The frame's lines round the rectangle (x, y, w, h), in drawing order.
void outlineFrameLines(float x, float y, float w, float h, paOutlineFrameLine out[kOutlineFrameLines]);

// Draws the frame's lines through the aide's cell shader, white = colour.
void drawOutlineFrame(CTextureDrawAide* aide, CTexture2* texture, const vec4& colour, float x, float y, float w,
                      float h);
// The rectangle as (x, y, w, h).
void drawOutlineFrame(CTextureDrawAide* aide, CTexture2* texture, const vec4& colour, const vec4& rect);
