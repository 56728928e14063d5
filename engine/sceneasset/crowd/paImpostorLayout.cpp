/*
 * Works out the numbers behind the impostor atlases and keeps no state between calls. One function
 * plans the chain of shrinking textures, another sizes a cell, and the direction from
 * impostorForward is in the form that impostorOrientation takes as its forward vector.
 */
#include "engine/sceneasset/crowd/paImpostorLayout.h"

#include <algorithm>
#include <cmath>

std::vector<paAabbLevel> buildAabbChain(int32_t width, int32_t height, int32_t models, int32_t group,
                                        int32_t* cellWidth)
{
    std::vector<paAabbLevel> levels;
    if (models < 1)
        return levels;
    int32_t cw = width / models, ch = height;
    if (cellWidth)
        *cellWidth = cw;
    std::string name = "atlasAabb_" + std::to_string(group);
    int32_t kind = 3;
    cw >>= 3;
    ch >>= 3;
    // Each pass appends its index to the same string, so group 0 gives atlasAabb_01, then
    // atlasAabb_012. A 1024x256 target with 4 models has 256x256 cells, which shrink to 32x32,
    // 8x8, 2x2 and 1x1 by kinds 3, 2, 2 and 0.
    for (int32_t index = 1;; ++index) {
        name += std::to_string(index);
        levels.push_back({kind, cw, ch, models * cw, std::max(ch, 4), false, name});
        if (cw == 1 && ch == 1)
            break;
        if (cw >= 4 && ch >= 4) {
            kind = 2;
            cw /= 4;
            ch /= 4;
        } else if (cw >= 2 && ch >= 4) {
            kind = 1;
            cw /= 2;
            ch /= 4;
        } else {
            kind = 0;
            cw = std::max(1, cw / 2);
            ch = std::max(1, ch / 2);
        }
    }
    levels.back().float32 = true;
    return levels;
}

float impostorHalfCell(const std::vector<paImpostorBox>& boxes, float figureHeight)
{
    float minX = 0.0f, maxX = 0.0f;
    // The box is a copy, so replacing an oversized one leaves the caller's list alone.
    for (paImpostorBox box : boxes) {
        const float dx = box.maximum.x - box.minimum.x, dy = box.maximum.y - box.minimum.y,
                    dz = box.maximum.z - box.minimum.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) >= 5.0f)
            box = {vec3(-0.1f, -0.1f, -0.1f), vec3(0.1f, 0.1f, 0.1f)};
        minX = std::min(minX, box.minimum.x);
        maxX = std::max(maxX, box.maximum.x);
    }
    return 0.5f * std::max({std::fabs(minX), std::fabs(maxX), std::fabs(figureHeight)});
}

namespace {
vec3 normalised(const vec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged instead of being divided by zero.
    return length > 0.0f ? vec3(v.x / length, v.y / length, v.z / length) : v;
}
vec3 cross(const vec3& a, const vec3& b)
{
    return vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
} // namespace

vec3 impostorForward(const vec3& facing, bool faceView)
{
    vec3 forward = faceView ? vec3(0.0f, 0.0f, 1.0f) : facing;
    const float steep = std::fabs(facing.y);
    if (steep > 0.3f) {
        // The blend runs from 0 at a steepness of 0.3 to 1 at 0.475; 0.4 gives about 0.57. It
        // changes the direction only with faceView, as otherwise both ends point along facing.
        const float t = std::min(1.0f, (steep - 0.3f) * 1.4285715f * 4.0f);
        const vec3 n = normalised(forward);
        forward = vec3(n.x + (facing.x - n.x) * t, n.y + (facing.y - n.y) * t, n.z + (facing.z - n.z) * t);
    }
    return normalised(forward);
}

void impostorOrientation(const vec3& forward, const vec3& up, float out[16])
{
    // Nothing is normalised here: the rows are unit length only for perpendicular unit vectors,
    // and a forward parallel to up makes both cross products zero.
    const vec3 right = cross(forward, up);
    const vec3 upright = cross(right, forward);
    const float rows[16] = {-forward.x, -forward.y, -forward.z, 0.0f, upright.x, upright.y, upright.z, 0.0f,
                            right.x,    right.y,    right.z,    0.0f, 0.0f,      0.0f,      0.0f,      1.0f};
    std::copy(rows, rows + 16, out);
}

vec4 impostorDebugColour(int32_t slot)
{
    static const vec4 kColours[7] = {vec4(1, 0, 0, 1), vec4(0, 1, 0, 1), vec4(0, 0, 1, 1), vec4(1, 1, 0, 1),
                                     vec4(0, 1, 1, 1), vec4(1, 0, 1, 1), vec4(1, 1, 1, 1)};
    // The second remainder keeps negative slots in range: -1 gives 6, and 7 gives 0.
    return kColours[((slot % 7) + 7) % 7];
}
