#pragma once
// Flat drawing on the screen: one quad (rectangle, texture, colour,
// rotation, depth, blend flags) drawn into the shared immediate instance of
// the screen-texture database, or whole batches of quads in one go (text,
// sprites). Coordinates are screen units of the current viewport: (0, 0)
// the top-left corner, (1, 1) the bottom-right.
//
// The database (a root, the full-screen camera, the textured and
// untextured default shader instances and "ScreenTexImmediate") is made by
// the first screen texture and goes with the last. When it cannot be made,
// drawing returns false and draws nothing, and the next screen texture made
// tries again.
#include <cstdint>

class CTexture2;
class PRenderInterface;
class PShaderInstance;
class paImmediateRenderInstance;
struct vec4;

class paScreenTexture {
public:
    explicit paScreenTexture(PRenderInterface* renderInterface);
    ~paScreenTexture();
    paScreenTexture(const paScreenTexture&) = delete;
    paScreenTexture& operator=(const paScreenTexture&) = delete;

    // The defaults again; the database reference is kept.
    void reset();
    // A rectangle (fourCorners cleared).
    void setRect(float x0, float y0, float x1, float y1);
    // The texture rectangle: (u0, v0) at the rectangle's first corner,
    // (u1, v1) at its second.
    void setUVRect(float u0, float v0, float u1, float v1)
    {
        s[0] = u0;
        s[1] = u1;
        t[0] = v0;
        t[1] = v1;
    }
    void setDepth(float z) { depth = z; }
    void setShaderInstance(PShaderInstance* instance) { shaderInstance = instance; }
    void setDepthTest(bool on) { depthTest = on; }
    // Whether the quad sets its own alpha blending (off leaves the shader's).
    void setBlending(bool enabled) { blend = enabled; }
    // The tint of the quad's four corners.
    void setColour(const vec4& tint);
    // Whether this screen texture holds the shared database.
    bool hasDatabase() const { return m_acquired; }

    // One quad; false (nothing drawn) without the database or with an
    // empty viewport.
    bool draw();
    // count quads: x, y, s and t hold a (first, second) pair per quad,
    // colours four floats per quad, rotations one angle per quad. Drawn in
    // batches of at most kBatchQuads quads.
    bool drawBatch(int32_t count, const float* x, const float* y, const float* s, const float* t,
                   const float* colours);
    bool drawRotatedBatch(int32_t count, const float* x, const float* y, const float* s, const float* t,
                          const float* rotations, const float* colours);
    static constexpr int32_t kBatchQuads = 1024;

    // Places the rectangle at a world point seen through a row-vector
    // view-projection matrix; verticalAnchor chooses the vertical anchor,
    // anchorLeft the horizontal one. The depth becomes the point's.
    void placeAtWorldPoint(const float point[3], float width, float height, float offset, bool anchorLeft,
                           const float viewProjection[16]);

    PRenderInterface* renderInterface;
    float colour[4];
    CTexture2* texture;
    bool textureAlpha;
    bool blend;        // false leaves the shader's own blend state
    bool inverseBlend; // swaps the constant-factor weights
    float x[4], y[4];  // corners; a rectangle uses 0 and 1
    float s[4], t[4];
    float rotation; // radians, rectangles only
    float depth;
    bool fourCorners;
    bool halfTexel;
    bool depthTest;
    int32_t verticalAnchor; // 0 centre, 1 the y0 edge, 2 the y1 edge
    bool flipV;             // batches send 1 - t
    PShaderInstance* shaderInstance;

private:
    PShaderInstance* chooseShader() const;
    bool drawQuads(int32_t count, const float* x, const float* y, const float* s, const float* t,
                   const float* rotations, const float* colours);

    bool m_acquired;
};

// The four corners (x, y pairs in clip space) of a rectangle rotated by
// angle about its pivot (cx, cy): dx spans -halfWidth..halfWidth, dy
// dyTop..dyBottom, with the viewport's aspect (width / height) corrected so
// that the rotation looks circular.
void computeRotatedQuad(float out[8], float cx, float cy, float halfWidth, float dyTop, float dyBottom, float angle,
                        float aspect);

// The shared immediate instance and textured default, for callers that
// build their own batches; null while no screen texture holds the database.
paImmediateRenderInstance* getScreenTexImmediate();
PShaderInstance* getScreenTextureTexturedShaderInstance();

// Where a texture shows centred in the viewport at its own size, scaled
// down to fit when larger (never up), in screen units. Empty for a texture
// or viewport of no size.
struct paScreenRect {
    float x, y, w, h;
};
paScreenRect fitTextureToViewport(const CTexture2* texture, float viewportWidth, float viewportHeight);
