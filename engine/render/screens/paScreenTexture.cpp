/*
 * Draws textured or plain quads over the viewport, singly with draw or many at a time with the
 * batch calls. Positions come in as fractions of the viewport with y running down and are turned
 * into -1 to 1 with y running up. All paScreenTexture objects share one camera, two default shader
 * instances and one vertex batch. A draw picks the shader, sets the pass's states, opens a
 * paShaderDrawScope and fills the batch inside it.
 */
#include "engine/render/screens/paScreenTexture.h"

#include "engine/core/base/paLog.h"
#include "engine/core/math/paVector.h"
#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/render/immediate/paShaderDrawScope.h"
#include "engine/render/shaders/paShaderInstanceHelpers.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PDefaultShaderGroups.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Blend factors of the pass enumerations.
constexpr int32_t kBlendFactor = 10;
constexpr int32_t kInvBlendFactor = 11;
// Counted in vertices: 50000 quads a frame, shared by all screen textures.
constexpr uint32_t kImmediateCapacity = 200000;

// The shared scene objects of every screen texture. Main thread only.
struct ScreenTextureDatabase {
    int32_t references = 0;
    uint32_t handle = 0;
    PCameraNode* camera = nullptr;
    PShaderInstance* textured = nullptr;
    PShaderInstance* untextured = nullptr;
    int32_t textureIndex = -1;
    std::unique_ptr<paImmediateRenderInstance> immediate;
};
ScreenTextureDatabase s_screen;

// Also cleans up after a build that stopped halfway, so each part may be missing. The final
// assignment makes another acquire possible.
void destroyScreenTextureDatabase()
{
    s_screen.immediate.reset();
    if (s_screen.handle != 0)
        PDatabase::destroy(s_screen.handle);
    s_screen = ScreenTextureDatabase{};
}

// Only the first successful call builds; later ones add a reference and ignore their render
// interface. A failed build leaves the count at 0, so the next paScreenTexture tries again. Each
// true needs one matching release.
bool acquireScreenTextureDatabase(PRenderInterface* renderInterface)
{
    if (s_screen.references > 0) {
        ++s_screen.references;
        return true;
    }
    if (!renderInterface)
        return false;
    PResult result = kPOk;
    s_screen.handle = PDatabase::create("ScreenTextureDatabase", &result);
    PDatabase* database = result == kPOk ? PDatabase::find(s_screen.handle) : nullptr;
    if (!database) {
        // A database of that name made by someone else is not ours to destroy.
        s_screen.handle = 0;
        paLogLine("screen textures: the database could not be made (%d)", int(result));
        return false;
    }
    PObject* root = database->findObject("root");
    if (!root)
        root = database->createAndAdd(&PTypes::NODE, "root", &result);
    if (root)
        database->addRootNode(root);
    s_screen.camera = root ? createSimpleFullScreenCamera(static_cast<PNode*>(root)) : nullptr;
    s_screen.textured = makeDefaultShaderInstance(renderInterface, database, kPDefaultPrelitTextured,
                                                  "ScreenTextureDefaultTexturedShaderInstance");
    s_screen.untextured = makeDefaultShaderInstance(renderInterface, database, kPDefaultPrelitUntextured,
                                                    "ScreenTextureDefaultUntexturedShaderInstance");
    if (s_screen.textured)
        s_screen.textureIndex = s_screen.textured->findParameter("texture2d", 0, nullptr);
    if (s_screen.camera && s_screen.textured && s_screen.untextured && s_screen.textureIndex >= 0) {
        s_screen.immediate =
            std::make_unique<paImmediateRenderInstance>(renderInterface, "ScreenTexImmediate", kImmediateCapacity);
        if (s_screen.immediate->isBuilt()) {
            s_screen.references = 1;
            return true;
        }
    }
    paLogLine("screen textures: the shared scene objects could not be made");
    destroyScreenTextureDatabase();
    return false;
}

// When the last user goes, everything is destroyed and the next paScreenTexture builds it again;
// keeping one alive avoids that for short-lived objects.
void releaseScreenTextureDatabase()
{
    if (--s_screen.references == 0)
        destroyScreenTextureDatabase();
}

// The viewport (or bound target) size; false when it is empty.
bool viewportSize(PRenderInterface* renderInterface, float* width, float* height)
{
    int32_t w = 0, h = 0, third = 0;
    if (!renderInterface || renderInterface->getTargetSize(&w, &h, &third) != kPOk || w <= 0 || h <= 0)
        return false;
    *width = float(w);
    *height = float(h);
    return true;
}

} // namespace

// A failed acquire is not reported here: the object can still be filled in, and its draw calls
// return false.
paScreenTexture::paScreenTexture(PRenderInterface* renderInterface)
    : renderInterface(renderInterface), m_acquired(acquireScreenTextureDatabase(renderInterface))
{
    reset();
}

paScreenTexture::~paScreenTexture()
{
    if (m_acquired)
        releaseScreenTextureDatabase();
}

// The defaults are an opaque white, untextured quad over the whole viewport: a plain rectangle
// uses only corners 0 and 1, here (0, 0) and (1, 1).
void paScreenTexture::reset()
{
    for (float& c : colour)
        c = 1.0f;
    texture = nullptr;
    textureAlpha = false;
    blend = true;
    inverseBlend = false;
    for (int32_t i = 0; i < 4; ++i)
        x[i] = y[i] = s[i] = t[i] = 0.0f;
    x[1] = y[1] = s[1] = t[1] = 1.0f;
    rotation = 0.0f;
    depth = 0.0f;
    fourCorners = false;
    halfTexel = false;
    depthTest = false;
    verticalAnchor = 0;
    flipV = false;
    shaderInstance = nullptr;
}

void paScreenTexture::setColour(const vec4& tint)
{
    colour[0] = tint.x;
    colour[1] = tint.y;
    colour[2] = tint.z;
    colour[3] = tint.w;
}

void paScreenTexture::setRect(float x0, float y0, float x1, float y1)
{
    x[0] = x0;
    y[0] = y0;
    x[1] = x1;
    y[1] = y1;
    fourCorners = false;
}

// The caller's own shader wins, and the texture field is then not applied to it. Needs the shared
// objects, so callers test m_acquired first.
PShaderInstance* paScreenTexture::chooseShader() const
{
    if (shaderInstance)
        return shaderInstance;
    if (texture) {
        s_screen.textured->setParameter(s_screen.textureIndex, texture, nullptr, 0);
        return s_screen.textured;
    }
    return s_screen.untextured;
}

// Rotates in pixel proportions although both axes run from -1 to 1: horizontal offsets are
// multiplied by aspect on their way into y, vertical ones divided by it on their way into x. In a
// 200 by 100 viewport a half width of 0.5 is 50 pixels; after a quarter turn it is 0.5 * 2 = 1 in
// y, again 50 pixels. out takes x, y pairs for top left, top right, bottom right, bottom left.
void computeRotatedQuad(float out[8], float cx, float cy, float halfWidth, float dyTop, float dyBottom, float angle,
                        float aspect)
{
    const float c = std::cos(angle);
    const float sn = std::sin(angle);
    const float dx[4] = {-halfWidth, halfWidth, halfWidth, -halfWidth};
    const float dy[4] = {dyTop, dyTop, dyBottom, dyBottom};
    for (int32_t i = 0; i < 4; ++i) {
        out[i * 2] = cx + dx[i] * c - dy[i] / aspect * sn;
        out[i * 2 + 1] = cy + dy[i] * c + dx[i] * aspect * sn;
    }
}

bool paScreenTexture::draw()
{
    float width = 0.0f, height = 0.0f;
    if (!m_acquired || !viewportSize(renderInterface, &width, &height))
        return false;
    PShaderInstance* shader = chooseShader();
    float ss[4], ts[4];
    for (int32_t i = 0; i < 4; ++i) {
        // The shift is half a viewport pixel, and so half a texel for a texture of the viewport's
        // size.
        ss[i] = s[i] + (halfTexel ? 0.5f / width : 0.0f);
        ts[i] = t[i] + (halfTexel ? 0.5f / height : 0.0f);
    }
    float cx[4], cy[4];
    for (int32_t i = 0; i < 4; ++i) {
        // For example x 0.25 becomes -0.5 and y 0.25 becomes 0.5.
        cx[i] = 2.0f * x[i] - 1.0f;
        cy[i] = 1.0f - 2.0f * y[i];
    }
    if (PShaderGroup* group = shader->getShaderGroup(); group && group->getPassCount() > 0) {
        PShaderGroupPass& pass = group->getPass(0);
        pass.setDepthTest(depthTest || depth >= -0.99f, kPCompareLess);
        pass.setDepthMask(0);
        pass.setCullFace(0);
        if (blend) {
            const float a = colour[3];
            if (textureAlpha) {
                pass.setBlendSeparate(1, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha, kPBlendOne, kPBlendOne);
            } else if (a < 1.0f) {
                // Fades the whole quad by the constant set below: with alpha 0.25 the quad weighs
                // 0.25 and the target 0.75, and inverseBlend swaps the two weights.
                pass.setBlend(1, inverseBlend ? kInvBlendFactor : kBlendFactor,
                              inverseBlend ? kBlendFactor : kInvBlendFactor);
                pass.setBlendColor(a, a, a, a);
            } else {
                pass.setBlend(0, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
            }
        }
    }
    // Corner order of the quad and where each corner's values come from.
    float px[4], py[4], vs[4], vt[4];
    if (rotation != 0.0f) {
        const float centreX = (cx[0] + cx[1]) * 0.5f;
        const float halfWidth = (cx[1] - cx[0]) * 0.5f;
        // Offsets from the pivot, with y up. Without an anchor the pivot is the middle: for cy 1
        // and -1 it is 0, top is 1 and bottom is -1.
        float pivot = (cy[0] + cy[1]) * 0.5f, top = -(cy[1] - cy[0]) * 0.5f, bottom = (cy[1] - cy[0]) * 0.5f;
        // Anchor 1 turns the quad about the middle of its top edge, anchor 2 about the middle of
        // its bottom edge.
        if (verticalAnchor == 1) {
            pivot = cy[0];
            top = 0.0f;
            bottom = cy[1] - cy[0];
        } else if (verticalAnchor == 2) {
            pivot = cy[1];
            top = cy[0] - cy[1];
            bottom = 0.0f;
        }
        float corners[8];
        computeRotatedQuad(corners, centreX, pivot, halfWidth, top, bottom, rotation, width / height);
        for (int32_t i = 0; i < 4; ++i) {
            px[i] = corners[i * 2];
            py[i] = corners[i * 2 + 1];
        }
    }
    // Rotation takes precedence over fourCorners: a rotated quad is built from corners 0 and 1
    // alone.
    if (fourCorners && rotation == 0.0f) {
        // Stored corners 0 and 3 are opposite each other, as are 1 and 2; this order walks around
        // the outline, so the edges do not cross.
        static constexpr int32_t kOrder[4] = {0, 2, 3, 1};
        for (int32_t i = 0; i < 4; ++i) {
            px[i] = cx[kOrder[i]];
            py[i] = cy[kOrder[i]];
            vs[i] = ss[kOrder[i]];
            vt[i] = ts[kOrder[i]];
        }
    } else {
        const float rectS[4] = {ss[0], ss[1], ss[1], ss[0]};
        const float rectT[4] = {ts[0], ts[0], ts[1], ts[1]};
        const float rectX[4] = {cx[0], cx[1], cx[1], cx[0]};
        const float rectY[4] = {cy[0], cy[0], cy[1], cy[1]};
        for (int32_t i = 0; i < 4; ++i) {
            vs[i] = rectS[i];
            vt[i] = rectT[i];
            if (rotation == 0.0f) {
                px[i] = rectX[i];
                py[i] = rectY[i];
            }
        }
    }
    {
        paShaderDrawScope scope(renderInterface, s_screen.camera, shader, -1);
        paImmediateRenderInstance& immediate = *s_screen.immediate;
        immediate.begin(&scope, paImmediateRenderInstance::kQuads, 4);
        immediate.setColour(colour);
        for (int32_t i = 0; i < 4; ++i) {
            // v is always flipped here; flipV is read only by the batch calls.
            immediate.setTexCoord(vs[i], 1.0f - vt[i]);
            immediate.addVertex(px[i], py[i], depth);
        }
        immediate.end();
        // Only the shared instance that chooseShader changed is put back, so it does not keep this
        // quad's texture.
        if (texture && !shaderInstance)
            s_screen.textured->setParameter(s_screen.textureIndex, nullptr, nullptr, 0);
    }
    return true;
}

// xs, ys, ss and ts hold two values per quad, one for each of its opposite edges; colours holds
// four per quad, or is null to use the colour field for all.
bool paScreenTexture::drawBatch(int32_t count, const float* xs, const float* ys, const float* ss, const float* ts,
                                const float* colours)
{
    return drawQuads(count, xs, ys, ss, ts, nullptr, colours);
}

// As drawBatch, with one angle per quad in radians, turned about the quad's centre; verticalAnchor
// is not used.
bool paScreenTexture::drawRotatedBatch(int32_t count, const float* xs, const float* ys, const float* ss,
                                       const float* ts, const float* rotations, const float* colours)
{
    return drawQuads(count, xs, ys, ss, ts, rotations, colours);
}

// Shared body of both batch calls. The shader, texture, blend, depth and flipV fields apply to all
// quads, while the object's own rectangle, rotation and halfTexel are not read.
bool paScreenTexture::drawQuads(int32_t count, const float* xs, const float* ys, const float* ss, const float* ts,
                                const float* rotations, const float* colours)
{
    float width = 0.0f, height = 0.0f;
    if (!m_acquired || !viewportSize(renderInterface, &width, &height))
        return false;
    if (count <= 0)
        return true;
    PShaderInstance* shader = chooseShader();
    if (PShaderGroup* group = shader->getShaderGroup(); group && group->getPassCount() > 0) {
        PShaderGroupPass& pass = group->getPass(0);
        if (!depthTest) {
            pass.setDepthTest(0, kPCompareLess);
            pass.setDepthMask(0);
        }
        pass.setCullFace(0);
        if (blend) {
            if (textureAlpha)
                pass.setBlendSeparate(1, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha, kPBlendOne, kPBlendZero);
            else
                pass.setBlend(1, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
        }
    }
    const float aspect = width / height;
    paImmediateRenderInstance& immediate = *s_screen.immediate;
    // Written straight into the streams, chunk by chunk: each chunk is one
    // batch well inside what 16-bit indices address.
    {
        paShaderDrawScope scope(renderInterface, s_screen.camera, shader, -1);
        for (int32_t first = 0; first < count; first += kBatchQuads) {
            // The last chunk takes what is left: with 1000 quads per chunk, 2500 go out as 1000,
            // 1000 and 500. kBatchQuads must not pass 16384, since four times that is
            // kMaxBatchVertices and begin refuses more.
            const int32_t n = std::min(kBatchQuads, count - first);
            immediate.begin(&scope, paImmediateRenderInstance::kQuads, uint32_t(n) * 4);
            for (int32_t q = first; q < first + n; ++q) {
                const float X0 = 2.0f * xs[q * 2] - 1.0f, X1 = 2.0f * xs[q * 2 + 1] - 1.0f;
                const float Y0 = 1.0f - 2.0f * ys[q * 2], Y1 = 1.0f - 2.0f * ys[q * 2 + 1];
                // Same corner order as computeRotatedQuad writes, so the texture coordinates below
                // fit both cases.
                float corners[8] = {X0, Y0, X1, Y0, X1, Y1, X0, Y1};
                if (rotations)
                    computeRotatedQuad(corners, (X0 + X1) * 0.5f, (Y0 + Y1) * 0.5f, (X1 - X0) * 0.5f,
                                       -(Y1 - Y0) * 0.5f, (Y1 - Y0) * 0.5f, rotations[q], aspect);
                const float s0 = ss[q * 2], s1 = ss[q * 2 + 1];
                const float t0 = flipV ? 1.0f - ts[q * 2] : ts[q * 2];
                const float t1 = flipV ? 1.0f - ts[q * 2 + 1] : ts[q * 2 + 1];
                immediate.setColour(colours ? colours + q * 4 : colour);
                immediate.setTexCoord(s0, t0);
                immediate.addVertex(corners[0], corners[1], depth);
                immediate.setTexCoord(s1, t0);
                immediate.addVertex(corners[2], corners[3], depth);
                immediate.setTexCoord(s1, t1);
                immediate.addVertex(corners[4], corners[5], depth);
                immediate.setTexCoord(s0, t1);
                immediate.addVertex(corners[6], corners[7], depth);
            }
            immediate.end();
        }
        if (texture && !shaderInstance)
            s_screen.textured->setParameter(s_screen.textureIndex, nullptr, nullptr, 0);
    }
    return true;
}

// Places the rectangle at the projection of a world point; width, height and offset are fractions
// of the viewport. m is applied to a row vector, with its translation in m[12] to m[14].
// verticalAnchor must be set before the call. A w of 0 leaves the previous rectangle and depth in
// place.
void paScreenTexture::placeAtWorldPoint(const float point[3], float width, float height, float offset,
                                        bool anchorLeft, const float m[16])
{
    float p[4];
    for (int32_t c = 0; c < 4; ++c)
        p[c] = point[0] * m[c] + point[1] * m[4 + c] + point[2] * m[8 + c] + m[12 + c];
    // A point on the eye plane has no place on the screen.
    if (p[3] == 0.0f)
        return;
    const float sx = (p[0] / p[3] + 1.0f) * 0.5f;
    const float sy = (1.0f - p[1] / p[3]) * 0.5f;
    // With sx 0.5, width 0.2 and offset 0.1 the left anchor spans 0.45 to 0.65 and the other 0.35
    // to 0.55. An offset equal to the width centres the rectangle either way.
    if (anchorLeft) {
        x[0] = sx - offset * 0.5f;
        x[1] = x[0] + width;
    } else {
        x[1] = sx + offset * 0.5f;
        x[0] = x[1] - width;
    }
    if (verticalAnchor == 1) {
        y[0] = sy;
        y[1] = sy + height;
    } else if (verticalAnchor == 2) {
        y[0] = sy - height;
        y[1] = sy;
    } else {
        y[0] = sy - height * 0.5f;
        y[1] = sy + height * 0.5f;
    }
    depth = p[2] / p[3];
}

// Null while no paScreenTexture holds the shared objects; the pointer dies with the last one.
paImmediateRenderInstance* getScreenTexImmediate() { return s_screen.immediate.get(); }

PShaderInstance* getScreenTextureTexturedShaderInstance() { return s_screen.textured; }

// Centres the texture at its own size or shrinks it in proportion, but never enlarges it. A 2048
// by 1024 texture in 1280 by 720 is scaled by min(0.625, 0.703) to 1280 by 640, giving x 0, y 40 /
// 720, w 1, h 640 / 720. A null texture or an empty size gives an all-zero rectangle.
paScreenRect fitTextureToViewport(const CTexture2* texture, float viewportWidth, float viewportHeight)
{
    const float tw = texture ? float(texture->getWidth()) : 0.0f;
    const float th = texture ? float(texture->getHeight()) : 0.0f;
    if (tw <= 0.0f || th <= 0.0f || viewportWidth <= 0.0f || viewportHeight <= 0.0f)
        return paScreenRect{0.0f, 0.0f, 0.0f, 0.0f};
    float w = tw, h = th;
    // Scaled down by whichever side is over, so the picture stays inside.
    if (tw > viewportWidth || th > viewportHeight) {
        const float scale = std::min(viewportWidth / tw, viewportHeight / th);
        w = tw * scale;
        h = th * scale;
    }
    return paScreenRect{(viewportWidth - w) * 0.5f / viewportWidth, (viewportHeight - h) * 0.5f / viewportHeight,
                        w / viewportWidth, h / viewportHeight};
}
