#include "engine/scene/skinning/PSkinning.h"

void transformAabb(float outMin[3], float outMax[3], const float m[16], const float boxMin[3], const float boxMax[3])
{
    const float d[3] = {boxMax[0] - boxMin[0], boxMax[1] - boxMin[1], boxMax[2] - boxMin[2]};
    for (int c = 0; c < 3; ++c) {
        const float corner = boxMin[0] * m[c] + boxMin[1] * m[4 + c] + boxMin[2] * m[8 + c] + m[12 + c];
        float lo = corner;
        float hi = corner;
        // Adding is monotonic, so taking the smaller (larger) term of each
        // row in turn gives exactly the least (greatest) of the corners.
        for (int r = 0; r < 3; ++r) {
            const float step = d[r] * m[r * 4 + c];
            if (step < 0.0f)
                lo += step;
            else
                hi += step;
        }
        outMin[c] = lo;
        outMax[c] = hi;
    }
}

void skinJoint(const float world[16], const float box[8], const float scale[4], const float inverseBind[16],
               const float skinInverseWorld[16], float out[12], float runMin[3], float runMax[3])
{
    // The world matrix with rows 0-2 scaled per column; row 3 stays.
    float m[16];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m[r * 4 + c] = world[r * 4 + c] * scale[c];
    for (int c = 0; c < 4; ++c)
        m[12 + c] = world[12 + c];

    // R = M x W^-1, x, y and z columns only: the box needs no more.
    float relative[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            relative[r * 4 + c] = m[r * 4] * skinInverseWorld[c] + m[r * 4 + 1] * skinInverseWorld[4 + c] +
                                  m[r * 4 + 2] * skinInverseWorld[8 + c] + m[r * 4 + 3] * skinInverseWorld[12 + c];
    float lo[3], hi[3];
    transformAabb(lo, hi, relative, box, box + 4);
    for (int c = 0; c < 3; ++c) {
        runMin[c] = lo[c] < runMin[c] ? lo[c] : runMin[c];
        runMax[c] = hi[c] > runMax[c] ? hi[c] : runMax[c];
    }

    // K = inverseBind x M; the output's row c is K's column c.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = inverseBind[r * 4] * m[c] + inverseBind[r * 4 + 1] * m[4 + c] +
                             inverseBind[r * 4 + 2] * m[8 + c] + inverseBind[r * 4 + 3] * m[12 + c];
}
