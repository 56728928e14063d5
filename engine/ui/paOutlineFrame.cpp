#include "engine/ui/paOutlineFrame.h"

void outlineFrameLines(float x, float y, float w, float h, paOutlineFrameLine out[kOutlineFrameLines])
{
    constexpr float inner = 0.8f, outer = 0.4f;
    out[0] = {x - 1.0f, y - 1.0f, w + 2.0f, 1.0f, inner}; // top
    out[1] = {x - 2.0f, y - 2.0f, w + 4.0f, 1.0f, outer};
    out[2] = {x - 1.0f, y + h, w + 2.0f, 1.0f, inner}; // bottom
    out[3] = {x - 2.0f, y + h + 1.0f, w + 4.0f, 1.0f, outer};
    out[4] = {x - 1.0f, y, 1.0f, h, inner}; // left
    out[5] = {x - 2.0f, y - 1.0f, 1.0f, h + 2.0f, outer};
    out[6] = {x + w, y, 1.0f, h, inner}; // right
    out[7] = {x + w + 1.0f, y - 1.0f, 1.0f, h + 2.0f, outer};
}
