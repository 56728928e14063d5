/*
 * Answers requests for numbered shader values by reading the camera, light and node matrices and
 * bringing them into the space asked for. The vector and matrix functions clear their output
 * first, so an unknown type or an absent object leaves zeros. Nothing is cached or updated here:
 * the camera's view matrix and the node's matrices must be current before the call.
 */
#include "engine/scene/views/PEngineValues.h"

#include "engine/core/math/paMatrix.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PLightNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"

#include <cstring>

namespace {

// The row (four floats, w included) times the matrix.
void rowTimes(float out[4], const float row[4], const float m[16])
{
    // The local result lets out and row be the same array. A row with w 0, such as an axis,
    // ignores the translation in m[12] to m[14]; a position with w 1 takes it in.
    float r[4];
    for (int32_t c = 0; c < 4; ++c)
        r[c] = row[0] * m[c] + row[1] * m[4 + c] + row[2] * m[8 + c] + row[3] * m[12 + c];
    std::memcpy(out, r, sizeof r);
}

void transposeInto(float out[16], const float m[16])
{
    // Built in a local, so a matrix can be transposed onto itself.
    float t[16];
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            t[c * 4 + r] = m[r * 4 + c];
    std::memcpy(out, t, sizeof t);
}

void zero4(float out[4]) { std::memset(out, 0, 4 * sizeof(float)); }

} // namespace

float cameraScalar(int32_t type, const PCameraNode* camera)
{
    if (!camera)
        return 0.0f;
    const float n = camera->getNearPlane();
    const float f = camera->getFarPlane();
    // With near 1 and far 3, types 42, 43 and 44 give 3, 2 and 0.5.
    switch (type) {
    case 40:
        return n;
    case 41:
        return f;
    case 42:
        return f * n;
    case 43:
        return f - n;
    case 44:
        return 1.0f / (f - n);
    default:
        return 0.0f;
    }
}

void eyeVector(int32_t type, const PEngineDraw& draw, float out[4])
{
    zero4(out);
    if (!draw.camera || type < 19 || type > 22)
        return;
    const float* world = draw.camera->getWorldMatrix();
    // The z axis starts at element 8 and the position at element 12 of the world matrix.
    const float* row = (type == 19 || type == 21) ? world + 8 : world + 12;
    if (type >= 21) {
        std::memcpy(out, row, 4 * sizeof(float));
        return;
    }
    // Types 19 and 20 need the node's inverse world matrix; without a node the zeros stay.
    if (draw.node)
        rowTimes(out, row, draw.node->getInverseWorldMatrix());
}

void lightVector(int32_t type, const PLightNode* light, const PEngineDraw& draw, float out[4])
{
    zero4(out);
    if (!light)
        return;
    switch (type) {
    case 9:
        std::memcpy(out, light->getColour(), 4 * sizeof(float));
        return;
    case 10:
        // Three floats only, so w keeps the 0 from zero4.
        std::memcpy(out, light->getAttenuation(), 3 * sizeof(float));
        return;
    case 11:
    case 12: {
        const float angle = type == 11 ? light->getInnerConeAngle() : light->getOuterConeAngle();
        out[0] = out[1] = out[2] = out[3] = angle;
        return;
    }
    case 15:
    case 16:
    case 17:
    case 18: {
        const float* world = light->getWorldMatrix();
        const float* row = (type == 15 || type == 17) ? world + 8 : world + 12;
        // Types 15 and 16 stay in world space and need no camera; 17 and 18 go through the view
        // matrix and stay zero without one.
        if (type <= 16)
            std::memcpy(out, row, 4 * sizeof(float));
        else if (draw.camera)
            rowTimes(out, row, draw.camera->getViewMatrix());
        return;
    }
    default:
        return;
    }
}

void modelMatrix(int32_t type, const PEngineDraw& draw, float out[16])
{
    std::memset(out, 0, 16 * sizeof(float));
    // Types 23, 26, 29 and 32 involve the world matrix alone, so only the others require a camera.
    if (!draw.node || type < 23 || type > 34 || (type != 23 && type != 26 && type != 29 && type != 32 && !draw.camera))
        return;
    const float* world = draw.node->getWorldMatrix();
    // Which of M, V.M and P.V.M, and what is done to it.
    const int32_t which = (type - 23) % 3;
    // Type 30, for example, is 7 past 23: remainder 1 picks V.M and quotient 2 the inverse
    // transposed.
    const int32_t form = (type - 23) / 3; // 0 as is, 1 inverse, 2 inverse transposed, 3 transposed
    float m[16];
    if (which == 0) {
        std::memcpy(m, form == 1 || form == 2 ? draw.node->getInverseWorldMatrix() : world, sizeof m);
    } else {
        float modelView[16];
        // The result is the middle argument here, unlike in multiplyMatrix, where it comes first.
        multiplyAffineMatrix(draw.camera->getViewMatrix(), modelView, world);
        if (which == 1) {
            std::memcpy(m, modelView, sizeof m);
            if (form == 1 || form == 2)
                invertAffineMatrix(m, modelView);
        } else {
            // Uses the projection directly, not the camera's view-projection, so a matrix from
            // setProjectionMatrix counts at once.
            multiplyMatrix(m, modelView, draw.camera->getProjectionMatrix());
            if (form == 1 || form == 2) {
                float inverse[16];
                // A perspective projection is not affine, so this needs the general inverse, where
                // V.M can use the affine one.
                invertMatrix(inverse, m);
                std::memcpy(m, inverse, sizeof m);
            }
        }
    }
    // Forms 2 and 3 both end in a transpose; for form 2 the inverse is already in m.
    if (form >= 2)
        transposeInto(out, m);
    else
        std::memcpy(out, m, sizeof m);
}
