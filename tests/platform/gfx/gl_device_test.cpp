// The OpenGL device: small scenes drawn through it, read back and compared
// with pictures computed here from the scenes' own numbers, and the same
// scenes' draw records compared with the headless device's.
#include "platform/gfx/device.h"
#include "platform/gfx/fx/shader_blob.h"
#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "tools/shaderblobs/blob_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace plat::gfx {
namespace {

// The expected pictures below use pixel bounds such as 16, 32, 40 and 48 as plain numbers worked
// out for a side of 64, so changing this value breaks those scenes until their bounds are worked
// out again.
constexpr uint32_t kSide = 64;

// Channels are fractions from 0 to 1, which lets the blending and filtering arithmetic run before
// any rounding. packed() and unpacked() convert to and from the 8-bit form.
struct Rgba {
    float r, g, b, a;
};

// The fields' offsets have to agree with kElements: 16 bytes of position, 4 of colour at offset
// 16, two floats at offset 20, so the stride is 28. The position is already in clip space, because
// kVertexGlsl passes it through unchanged.
struct Vertex {
    float x, y, z, w;
    uint32_t colour; // A8R8G8B8
    float u, v;
};

// The order is that of locations 0, 1 and 2 in kVertexGlsl and of the inputs listed in blob(). The
// compiled-program tests pass a count of 2 to leave out the last element, so the texture
// coordinate must stay last.
const VertexElement kElements[] = {
    {0, 0, DeclType::Float4, 0, DeclUsage::Position, 0},
    {0, 16, DeclType::Colour, 0, DeclUsage::Colour, 0},
    {0, 20, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
};

// The register block is declared but not read here. The register test replaces the exact text
// "vColour = colour;" with a read of vc[n], so that statement must keep its spelling and its
// length of 17 characters.
const char* const kVertexGlsl = "#version 450\n"
                                "layout(std140, binding = 0) uniform tv_VertexRegisters { vec4 vc[256]; };\n"
                                "layout(location = 0) in vec4 position;\n"
                                "layout(location = 1) in vec4 colour;\n"
                                "layout(location = 2) in vec2 uv;\n"
                                "layout(location = 0) out vec4 vColour;\n"
                                "layout(location = 1) out vec2 vUv;\n"
                                "void tv_entry() { gl_Position = position; vColour = colour; vUv = uv; }\n";

// Pixel programs: the vertex colour, a texture times it, a cube texture
// looked up along (u, v, 1 - u - v) scaled by the colour's rgb, or a
// register of the vertex or pixel file.
std::string pixelGlsl(const std::string& body)
{
    // The body is pasted into tv_entry and has to assign tv_colour0 itself. The sampler bindings
    // match the stages the scenes use: tex0 is fed by setTexture(0, ...) and cube1 by
    // setTexture(1, ...).
    return "#version 450\n"
           "layout(std140, binding = 1) uniform tv_PixelRegisters { vec4 pc[224]; };\n"
           "layout(binding = 0) uniform sampler2D tex0;\n"
           "layout(binding = 1) uniform samplerCube cube1;\n"
           "layout(location = 0) in vec4 vColour;\n"
           "layout(location = 1) in vec2 vUv;\n"
           "layout(location = 0) out vec4 tv_colour0;\n"
           "void tv_entry() { " +
           body + " }\n";
}

// Only a vertex blob lists its inputs. A failed write is recorded as a test failure but does not
// stop the caller, which then receives whatever bytes were produced.
std::vector<uint8_t> blob(fx::ShaderKind kind, const std::string& glsl)
{
    fx::ShaderDesc desc;
    desc.kind = kind;
    if (kind == fx::ShaderKind::Vertex)
        desc.inputs = {{DeclUsage::Position, 0}, {DeclUsage::Colour, 0}, {DeclUsage::TexCoord, 0}};
    desc.glsl = glsl;
    std::vector<uint8_t> out;
    EXPECT_TRUE(fx::writeShaderBlob(desc, &out));
    return out;
}

// Clamping comes before scaling, so a value outside 0 to 1 saturates instead of wrapping in the
// cast to 8 bits. The result is rounded to nearest: 0.5 gives 127.5 and so 128.
uint8_t channel(float value) { return uint8_t(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f)); }
// Alpha goes in the top byte, then red, green and blue. For example {0.2, 0.4, 0.6, 1} becomes 51,
// 102, 153 and 255, which is 0xFF336699. The widening to 32 bits before the shift keeps a high
// alpha out of a signed int's sign bit.
uint32_t packed(const Rgba& c)
{
    return uint32_t(channel(c.a)) << 24 | uint32_t(channel(c.r)) << 16 | uint32_t(channel(c.g)) << 8 | channel(c.b);
}
// The inverse of packed(): dividing by 255 and later rounding gives each byte back unchanged,
// which is why flat-coloured scenes can demand a tolerance of 0.
Rgba unpacked(uint32_t c)
{
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
            float(c >> 24) / 255.0f};
}

// Whether the pixel centre (x, y) (whole numbers, as Direct3D 9 puts them)
// lies inside the screen-space triangle.
bool covers(const float (*t)[2], float x, float y)
{
    // The cross product of the edge a-b with the vector from a to the point. Its sign tells which
    // side of the edge the point is on, and it is zero on the edge itself.
    auto edge = [](const float* a, const float* b, float px, float py) {
        return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
    };
    const float e0 = edge(t[0], t[1], x, y), e1 = edge(t[1], t[2], x, y), e2 = edge(t[2], t[0], x, y);
    // Both signs are accepted, so the answer does not depend on the triangle's winding. Points
    // exactly on an edge count as inside, which differs from a rasteriser's rule for shared edges,
    // so triangles checked with this should keep their edges off pixel centres.
    return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

// Screen position of a clip-space point on the whole target.
void toScreen(const Vertex& v, float* out)
{
    // The y axis flips, because clip +1 is the top row. A point at x = -0.81 lands at 0.19 * 32 =
    // 6.08, and y = 0.86 lands at 0.14 * 32 = 4.48. No half pixel is added, in keeping with the
    // whole-number centres covers() expects.
    out[0] = (v.x / v.w + 1.0f) * 0.5f * kSide;
    out[1] = (1.0f - v.y / v.w) * 0.5f * kSide;
}

// A quad over the clip rectangle with uv from (u0, v0) to (u1, v1), drawn
// as a list of two triangles through an index buffer.
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, float z, uint32_t colour, float u0 = 0, float v0 = 0,
                         float u1 = 1, float v1 = 1)
{
    // The corners run around the rectangle in the order the indices 0, 1, 2, 0, 2, 3 of
    // drawIndexedQuad need. With y0 above y1, as the callers pass them, both triangles are
    // clockwise on screen and survive the default culling; swapping the two y values would make
    // them vanish.
    return {{x0, y0, z, 1, colour, u0, v0}, {x1, y0, z, 1, colour, u1, v0}, {x1, y1, z, 1, colour, u1, v1},
            {x0, y1, z, 1, colour, u0, v1}};
}

struct Texel4x4 {
    uint32_t texels[16];
};

// A 4 x 4 texture of distinct colours.
Texel4x4 checkerTexels()
{
    Texel4x4 t{};
    // Red climbs by 16 per texel while green falls by 16, and blue steps by 37 modulo 256. Texel 5
    // is red 80, green 175, blue 185, so 0xFF50AFB9. Red ends at 240 and green at 15, so neither
    // leaves its byte.
    for (uint32_t i = 0; i < 16; ++i)
        t.texels[i] = 0xFF000000u | (i * 16) << 16 | (255 - i * 16) << 8 | ((i * 37) & 0xFF);
    return t;
}

// Texel coordinate along one axis of `size` for the address mode.
int addressed(int i, int size, uint32_t mode, bool* border)
{
    // In C++ the remainder of a negative number is negative, hence the second step in the wrap: -1
    // % 4 is -1, and adding 4 gives texel 3.
    switch (mode) {
    case kAddressWrap: return ((i % size) + size) % size;
    case kAddressMirror: {
        // The pattern repeats every two sizes, running forwards and then backwards. With size 4,
        // index 4 gives 8 - 1 - 4 = 3 and index -1 becomes 7 and then 0, so the edge texels appear
        // twice in a row.
        const int period = ((i % (2 * size)) + 2 * size) % (2 * size);
        return period < size ? period : 2 * size - 1 - period;
    }
    case kAddressClamp: return i < 0 ? 0 : i >= size ? size - 1 : i;
    default:
        // Any mode not named above is treated as border. The flag is set but never cleared here,
        // so the caller has to start it at false; one flag can then serve both axes.
        if (i >= 0 && i < size)
            return i;
        *border = true;
        return 0;
    }
}

Rgba sampleChecker(float u, float v, uint32_t mode, bool linear, uint32_t borderColour)
{
    static const Texel4x4 t = checkerTexels();
    // One flag is passed for both axes, so a texel outside on either one takes the border colour,
    // and the index 0 returned for it is not used.
    auto texel = [&](int x, int y) {
        bool border = false;
        const int ax = addressed(x, 4, mode, &border), ay = addressed(y, 4, mode, &border);
        return unpacked(border ? borderColour : t.texels[ay * 4 + ax]);
    };
    // Scaled to texel units, where texel n spans n to n + 1. The floor below matters for negative
    // coordinates: -3.92 must become -4, while a plain cast would give -3.
    const float tx = u * 4.0f, ty = v * 4.0f;
    if (!linear)
        return texel(int(std::floor(tx)), int(std::floor(ty)));
    // Texel centres lie at half units, so subtracting 0.5 puts the centres on whole numbers and
    // leaves the weight as the fraction. At tx = 0.25 this gives -0.25: x0 is -1 and ax is 0.75,
    // so a quarter of texel -1 and three quarters of texel 0.
    const float fx = tx - 0.5f, fy = ty - 0.5f;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const float ax = fx - float(x0), ay = fy - float(y0);
    // The address mode is applied to each of the four neighbours separately. That is what makes
    // wrapping blend the last column with the first, and border mode blend edge texels with the
    // border colour.
    const Rgba a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
    auto mix = [&](float p, float q, float r, float s) {
        return (p * (1 - ax) + q * ax) * (1 - ay) + (r * (1 - ax) + s * ax) * ay;
    };
    return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
}

// Everything one scene creates on a device, kept until the scene object goes out of scope. The
// device is borrowed and has to outlive the scene, since the destructor still releases the
// device's objects.
class GlScene {
public:
    explicit GlScene(Device* device) : d(device) {}
    ~GlScene()
    {
        for (Object* o : m_owned)
            o->release();
    }

    template <typename T>
    T* own(T* object)
    {
        // The scene takes over the caller's reference, so the caller must not release it as well,
        // and null must not be passed because the destructor calls release() on each entry.
        // Returning the pointer lets a call be wrapped around a setter's argument.
        m_owned.push_back(object);
        return object;
    }

    // May be called several times in a scene; each call builds a new pair of programs and a
    // declaration, and the earlier ones stay alive until the scene ends. A failed assertion leaves
    // only this method, so the scene's remaining calls still run after it.
    void programs(const std::string& pixelBody)
    {
        const std::vector<uint8_t> vs = blob(fx::ShaderKind::Vertex, kVertexGlsl);
        const std::vector<uint8_t> ps = blob(fx::ShaderKind::Pixel, pixelGlsl(pixelBody));
        Shader* v = nullptr;
        Shader* p = nullptr;
        ASSERT_EQ(d->createVertexShader(vs.data(), uint32_t(vs.size()), &v), Result::Ok);
        ASSERT_EQ(d->createPixelShader(ps.data(), uint32_t(ps.size()), &p), Result::Ok);
        d->setVertexShader(own(v));
        d->setPixelShader(own(p));
        VertexDeclaration* decl = nullptr;
        ASSERT_EQ(d->createVertexDeclaration(kElements, 3, &decl), Result::Ok);
        d->setVertexDeclaration(own(decl));
    }

    // The vertices must be the four corners in the order quad() gives them. The 12 bytes of the
    // index buffer are six 16-bit indices, and the draw call's 4 vertices and 2 triangles are
    // fixed to match.
    void drawIndexedQuad(const std::vector<Vertex>& vertices)
    {
        VertexBuffer* vb = nullptr;
        IndexBuffer* ib = nullptr;
        ASSERT_EQ(d->createVertexBuffer(uint32_t(vertices.size() * sizeof(Vertex)), 0, Pool::Managed, &vb),
                  Result::Ok);
        ASSERT_EQ(d->createIndexBuffer(12, 0, Format::Index16, Pool::Managed, &ib), Result::Ok);
        own(vb);
        own(ib);
        void* data = nullptr;
        ASSERT_EQ(vb->lock(0, 0, &data, 0), Result::Ok);
        memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
        vb->unlock();
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_EQ(ib->lock(0, 0, &data, 0), Result::Ok);
        memcpy(data, indices, sizeof(indices));
        ib->unlock();
        d->setStreamSource(0, vb, 0, sizeof(Vertex));
        d->setIndices(ib);
        EXPECT_EQ(d->drawIndexedPrimitive(Primitive::TriangleList, 0, 0, 4, 0, 2), Result::Ok);
    }

    // The count is of primitives, not vertices: one triangle of a list needs three vertices, and
    // the vector has to hold enough for the count.
    void drawUp(const std::vector<Vertex>& vertices, Primitive primitive, uint32_t count)
    {
        EXPECT_EQ(d->drawPrimitiveUP(primitive, count, vertices.data(), sizeof(Vertex)), Result::Ok);
    }

    Texture* checker()
    {
        Texture* texture = nullptr;
        EXPECT_EQ(d->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture), Result::Ok);
        void* bits = nullptr;
        uint32_t pitch = 0;
        texture->lockRect(0, &bits, &pitch);
        const Texel4x4 t = checkerTexels();
        // Rows are copied one at a time because the pitch of a locked texture may be larger than
        // the 16 bytes a row of four texels takes.
        for (uint32_t y = 0; y < 4; ++y)
            memcpy(static_cast<uint8_t*>(bits) + y * pitch, t.texels + y * 4, 16);
        texture->unlockRect(0);
        return own(texture);
    }

    Device* d;

private:
    std::vector<Object*> m_owned;
};

// One scene together with its answer. The same draw function runs on the OpenGL and the headless
// device, so it must reach the device through the scene it is given and not capture one.
struct SceneCase {
    // A borrowed pointer: the text has to live as long as the case, so it is either a literal or,
    // for generated names, a static string.
    const char* name;
    // Called from inside frame(), after the states are back at their defaults and the target is
    // cleared, and between beginScene and endScene.
    std::function<void(GlScene&)> draw;
    // The expected colour of each pixel; `skip` set for pixels a reference
    // cannot decide (none of the scenes here need it often).
    std::function<Rgba(uint32_t x, uint32_t y, bool* skip)> expect;
    int tolerance; // per channel, in 1/255
};

// The three colour channels differ from one another, so a mix-up of channel order shows even where
// nothing is drawn.
const uint32_t kClearColour = 0xFF203040u;

// Only the render states and the states of sampler 0 are put back here. A scene that changes the
// viewport, the depth surface or the render target has to restore it before returning, or the next
// scene inherits it.
void frame(GlScene& s, const std::function<void(GlScene&)>& body)
{
    // Each scene starts from the states a new device has.
    for (uint32_t i = 0; i < uint32_t(RenderState::Count); ++i)
        s.d->setRenderState(RenderState(i), defaultRenderState(RenderState(i)));
    for (uint32_t i = 0; i < uint32_t(SamplerState::Count); ++i)
        s.d->setSamplerState(0, SamplerState(i), defaultSamplerState(SamplerState(i)));
    s.d->beginScene();
    // Only the colour target is cleared. Scenes that need depth or stencil bind their own surface
    // in the body and clear it there.
    s.d->clear(kClearTarget, kClearColour, 1.0f, 0);
    body(s);
    s.d->endScene();
}

// Source-alpha blending with the same factors applied to alpha as to colour. For 0x60F08010 over
// the clear colour, the source alpha is 96/255 = 0.376: red is 240 * 0.376 + 32 * 0.624, about
// 110, and alpha is 96 * 0.376 + 255 * 0.624, about 195 rather than 255.
Rgba over(const Rgba& src, const Rgba& dst)
{
    return {src.r * src.a + dst.r * (1 - src.a), src.g * src.a + dst.g * (1 - src.a),
            src.b * src.a + dst.b * (1 - src.a), src.a * src.a + dst.a * (1 - src.a)};
}

// Pixel (x, y) of a full-screen quad with uv from (u0, v0) to (u1, v1).
void uvAt(uint32_t x, uint32_t y, float u0, float v0, float u1, float v1, float* u, float* v)
{
    *u = u0 + (u1 - u0) * (float(x) / kSide);
    *v = v0 + (v1 - v0) * (float(y) / kSide);
}

// Both scene tests walk this list. The functions in it run after this one has returned, so they
// capture locals by value and name the vertex and colour tables directly, which works only because
// those are static.
std::vector<SceneCase> sceneCases()
{
    std::vector<SceneCase> cases;
    const Rgba clear = unpacked(kClearColour);
    cases.push_back({"ClearedTarget", [](GlScene&) {}, [clear](uint32_t, uint32_t, bool*) { return clear; }, 0});

    // A flat triangle whose edges pass no pixel centre.
    static const std::vector<Vertex> triangle = {{-0.81f, -0.77f, 0.5f, 1, 0xFFE01020u, 0, 0},
                                                 {0.13f, 0.86f, 0.5f, 1, 0xFFE01020u, 0, 0},
                                                 {0.79f, -0.52f, 0.5f, 1, 0xFFE01020u, 0, 0}};
    cases.push_back({"ColouredTriangle",
                     [](GlScene& s) {
                         s.programs("tv_colour0 = vColour;");
                         // With culling off, this scene depends on coverage and colour alone,
                         // whichever way the triangle winds.
                         s.d->setRenderState(RenderState::CullMode, kCullNone);
                         s.drawUp(triangle, Primitive::TriangleList, 1);
                     },
                     [clear](uint32_t x, uint32_t y, bool*) {
                         // The outline is computed from the very vertices that are drawn, so
                         // moving a corner moves the expected picture too. A new corner still has
                         // to keep the edges off pixel centres.
                         float t[3][2];
                         for (int i = 0; i < 3; ++i)
                             toScreen(triangle[i], t[i]);
                         return covers(t, float(x), float(y)) ? unpacked(0xFFE01020u) : clear;
                     },
                     1});

    // Direct3D's default culling drops counter-clockwise triangles: the
    // same triangle wound both ways, only the clockwise one drawn.
    // Direct3D's default culling drops counter-clockwise triangles: one
    // triangle of each winding, only the clockwise one drawn.
    static const std::vector<Vertex> clockwise = {{-0.9f, 0.9f, 0.5f, 1, 0xFF00FF00u, 0, 0},
                                                  {-0.1f, 0.9f, 0.5f, 1, 0xFF00FF00u, 0, 0},
                                                  {-0.13f, 0.07f, 0.5f, 1, 0xFF00FF00u, 0, 0}};
    static const std::vector<Vertex> counter = {{0.1f, 0.9f, 0.5f, 1, 0xFFFF0000u, 0, 0},
                                                {0.87f, 0.07f, 0.5f, 1, 0xFFFF0000u, 0, 0},
                                                {0.9f, 0.9f, 0.5f, 1, 0xFFFF0000u, 0, 0}};
    cases.push_back({"DefaultCullKeepsClockwise",
                     [](GlScene& s) {
                         s.programs("tv_colour0 = vColour;");
                         s.drawUp(clockwise, Primitive::TriangleList, 1);
                         // The red triangle has no part in the expected picture: where it would
                         // lie, the clear colour is wanted, so a device that culled nothing or
                         // culled the wrong winding would fail here.
                         s.drawUp(counter, Primitive::TriangleList, 1);
                     },
                     [clear](uint32_t x, uint32_t y, bool*) {
                         float t[3][2];
                         for (int i = 0; i < 3; ++i)
                             toScreen(clockwise[i], t[i]);
                         return covers(t, float(x), float(y)) ? unpacked(0xFF00FF00u) : clear;
                     },
                     1});

    // The two arrays are parallel, so an address mode and its name have to be added at the same
    // position.
    const uint32_t modes[] = {kAddressWrap, kAddressMirror, kAddressClamp, kAddressBorder};
    const char* const modeNames[] = {"Wrap", "Mirror", "Clamp", "Border"};
    for (int linear = 0; linear < 2; ++linear) {
        for (int m = 0; m < 4; ++m) {
            const uint32_t mode = modes[m];
            // The cases keep pointers to these strings' characters. They stay valid after the
            // function returns because the array is static, and filling a later entry moves no
            // earlier one because its size is fixed at two filters times four modes.
            static std::string names[8];
            names[linear * 4 + m] = std::string("TexturedQuad") + modeNames[m] + (linear ? "Linear" : "Point");
            // uv chosen so that no pixel centre falls on a texel edge.
            const float u0 = -0.98f, v0 = -1.02f, u1 = 2.02f, v1 = 1.98f;
            const uint32_t border = 0xFF10E0C0u;
            cases.push_back({names[linear * 4 + m].c_str(),
                             [=](GlScene& s) {
                                 s.programs("tv_colour0 = texture(tex0, vUv) * vColour;");
                                 s.d->setTexture(0, s.checker());
                                 for (SamplerState a : {SamplerState::AddressU, SamplerState::AddressV})
                                     s.d->setSamplerState(0, a, mode);
                                 // Set for all four modes, though the picture depends on it only
                                 // in border mode.
                                 s.d->setSamplerState(0, SamplerState::BorderColour, border);
                                 const uint32_t filter = linear ? kFilterLinear : kFilterPoint;
                                 s.d->setSamplerState(0, SamplerState::MagFilter, filter);
                                 s.d->setSamplerState(0, SamplerState::MinFilter, filter);
                                 s.d->setSamplerState(0, SamplerState::MipFilter, kFilterNone);
                                 s.drawIndexedQuad(quad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFFu, u0, v0, u1, v1));
                             },
                             [=](uint32_t x, uint32_t y, bool*) {
                                 float u, v;
                                 // Each step of one pixel moves u by 3/64, or 0.1875 of a texel.
                                 // At x = 32, u is -0.98 + 1.5 = 0.52, which falls in texel 2.
                                 uvAt(x, y, u0, v0, u1, v1, &u, &v);
                                 return sampleChecker(u, v, mode, linear != 0, border);
                             },
                             linear ? 2 : 1});
        }
    }

    cases.push_back({"AlphaBlend",
                     [](GlScene& s) {
                         s.programs("tv_colour0 = vColour;");
                         // Blending is off by default, so the factors alone would have no effect.
                         // The expected picture is one colour throughout, because the quad covers
                         // the whole target.
                         s.d->setRenderState(RenderState::AlphaBlendEnable, 1);
                         s.d->setRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
                         s.d->setRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
                         s.drawIndexedQuad(quad(-1, 1, 1, -1, 0.5f, 0x60F08010u));
                     },
                     [clear](uint32_t, uint32_t, bool*) { return over(unpacked(0x60F08010u), clear); }, 2});

    // Alpha test against the checker's alpha: texels alternate between
    // alpha 0x40 and 0xC0, the reference is 0x80, the function greater.
    cases.push_back({"AlphaTest",
                     [](GlScene& s) {
                         // The alpha is computed by the program itself and no texture is bound.
                         // The target splits into four vertical bands, with 0.25 in the even ones
                         // and 0.75 in the odd ones, about 64 and 191 against the reference of
                         // 128.
                         s.programs("tv_colour0 = vec4(vColour.rgb, (int(floor(vUv.x * 4.0)) % 2) == 0 ? 0.25 : 0.75);");
                         s.d->setRenderState(RenderState::AlphaTestEnable, 1);
                         s.d->setRenderState(RenderState::AlphaRef, 0x80);
                         s.d->setRenderState(RenderState::AlphaFunc, kCmpGreater);
                         s.drawIndexedQuad(quad(-1, 1, 1, -1, 0.5f, 0xFF00FFFFu, 0.01f, 0, 1.01f, 1));
                     },
                     [clear](uint32_t x, uint32_t y, bool*) {
                         float u, v;
                         // The shift of 0.01 keeps pixel centres off the band edges, where
                         // rounding could go either way. At x = 16, u is 0.26 and u * 4 is 1.04,
                         // clearly in band 1; without the shift it would be exactly 1.
                         uvAt(x, y, 0.01f, 0, 1.01f, 1, &u, &v);
                         // Pixels that fail the test keep the clear colour. Those that pass are
                         // written with their alpha of 0.75, since blending is off.
                         return int(std::floor(u * 4.0f)) % 2 == 0 ? clear : Rgba{0, 1, 1, 0.75f};
                     },
                     1});

    // Depth: the near quad first, then a far one over it; the far one shows
    // only where the near one is not.
    cases.push_back({"DepthTestWithTwoOverlappingQuads",
                     [](GlScene& s) {
                         s.programs("tv_colour0 = vColour;");
                         Surface* depth = nullptr;
                         ASSERT_EQ(s.d->createDepthStencilSurface(kSide, kSide, Format::D24S8, &depth), Result::Ok);
                         s.d->setDepthStencilSurface(s.own(depth));
                         // The surface is cleared here, after binding, because frame() clears only
                         // the colour target. Without it the first quad would be compared with
                         // whatever depth the new surface holds.
                         s.d->clear(kClearDepth, 0, 1.0f, 0);
                         s.drawIndexedQuad(quad(-0.5f, 0.5f, 0.5f, -0.5f, 0.25f, 0xFF0000FFu));
                         // Drawn last and over the whole target, so with no working depth test it
                         // would paint over the near quad. The scene sets no depth states and so
                         // also checks that the defaults test and write depth.
                         s.drawIndexedQuad(quad(-1, 1, 1, -1, 0.75f, 0xFFFFFF00u));
                         // Unbound before returning, so that later scenes are not tested against
                         // this surface's contents.
                         s.d->setDepthStencilSurface(nullptr);
                     },
                     [](uint32_t x, uint32_t y, bool*) {
                         // Clip -0.5 and 0.5 land on 16 and 48. Both are pixel centres lying
                         // exactly on an edge: the left and top ones belong to the quad, the right
                         // and bottom ones do not.
                         const bool near = x >= 16 && x < 48 && y >= 16 && y < 48;
                         return unpacked(near ? 0xFF0000FFu : 0xFFFFFF00u);
                     },
                     0});

    // Stencil: a quad writes 1 without colour, then a full quad draws only
    // where the stencil equals 1.
    cases.push_back({"Stencil",
                     [](GlScene& s) {
                         s.programs("tv_colour0 = vColour;");
                         Surface* depth = nullptr;
                         ASSERT_EQ(s.d->createDepthStencilSurface(kSide, kSide, Format::D24S8, &depth), Result::Ok);
                         s.d->setDepthStencilSurface(s.own(depth));
                         // Stencil starts at 0, so pixels the first quad misses cannot equal the
                         // reference of 1 later.
                         s.d->clear(kClearDepth | kClearStencil, 0, 1.0f, 0);
                         // Depth testing is off because both quads lie at the same depth; the
                         // stencil alone has to decide which pixels of the second one appear.
                         s.d->setRenderState(RenderState::ZEnable, 0);
                         s.d->setRenderState(RenderState::StencilEnable, 1);
                         s.d->setRenderState(RenderState::StencilFunc, kCmpAlways);
                         s.d->setRenderState(RenderState::StencilPass, kStencilReplace);
                         s.d->setRenderState(RenderState::StencilRef, 1);
                         // The first quad is white and would show if this were ignored. Its only
                         // lasting effect should be the 1 written to the stencil in the upper left
                         // quarter, x and y from 0 to 31.
                         s.d->setRenderState(RenderState::ColourWriteEnable, 0);
                         s.drawIndexedQuad(quad(-1, 1, 0, 0, 0.5f, 0xFFFFFFFFu));
                         // 15 turns on all four channels. The reference stays at 1 from the first
                         // pass, and the pass operation goes back to keep so the second quad
                         // leaves the stencil alone.
                         s.d->setRenderState(RenderState::ColourWriteEnable, 15);
                         s.d->setRenderState(RenderState::StencilFunc, kCmpEqual);
                         s.d->setRenderState(RenderState::StencilPass, kStencilKeep);
                         s.drawIndexedQuad(quad(-1, 1, 1, -1, 0.5f, 0xFFFF00FFu));
                         s.d->setDepthStencilSurface(nullptr);
                     },
                     [clear](uint32_t x, uint32_t y, bool*) { return x < 32 && y < 32 ? unpacked(0xFFFF00FFu) : clear; },
                     0});

    // A viewport on the lower right quarter and a scissor cutting its top.
    cases.push_back({"ScissorAndViewport",
                     [](GlScene& s) {
                         s.programs("tv_colour0 = vColour;");
                         // The quad spans all of clip space, so the viewport alone places it at 32
                         // to 63 on both axes. The scissor then removes rows 32 to 39, while its
                         // left edge at 0 cuts nothing; if either were ignored the picture would
                         // differ.
                         s.d->setViewport(Viewport{32, 32, 32, 32, 0, 1});
                         s.d->setScissorRect(Rect{0, 40, 64, 64});
                         s.d->setRenderState(RenderState::ScissorTestEnable, 1);
                         s.drawIndexedQuad(quad(-1, 1, 1, -1, 0.5f, 0xFF80FF80u));
                         // Restored by hand because frame() does not reset it. The scissor
                         // rectangle can stay, since the next frame turns the scissor test off.
                         s.d->setViewport(Viewport{0, 0, kSide, kSide, 0, 1});
                     },
                     [clear](uint32_t x, uint32_t y, bool*) { return x >= 32 && y >= 40 ? unpacked(0xFF80FF80u) : clear; },
                     0});

    // A render-target texture cleared and drawn into (its left half), then
    // sampled over the whole back buffer with point filtering.
    cases.push_back({"RenderToTextureSampledBySecondPass",
                     [](GlScene& s) {
                         s.programs("tv_colour0 = texture(tex0, vUv) * vColour;");
                         Texture* target = nullptr;
                         ASSERT_EQ(s.d->createTexture(16, 16, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default,
                                                      &target),
                                   Result::Ok);
                         s.own(target);
                         Surface* level = nullptr;
                         Surface* back = nullptr;
                         target->getSurfaceLevel(0, &level);
                         s.d->getRenderTarget(0, &back);
                         // No viewport is set for the 16 x 16 target. The scene relies on binding
                         // a target to fit the viewport to it, as Direct3D 9 does, and likewise
                         // when the back buffer returns.
                         s.d->setRenderTarget(0, level);
                         s.d->clear(kClearTarget, 0xFF0000FFu, 1.0f, 0);
                         s.programs("tv_colour0 = vColour;");
                         // Covers columns 0 to 7 of the 16, which is u below 0.5, so stretched
                         // over the back buffer it fills x below 32. The rest keeps the blue of
                         // the clear.
                         s.drawIndexedQuad(quad(-1, 1, 0, -1, 0.5f, 0xFFFF0000u));
                         s.d->setRenderTarget(0, back);
                         // getRenderTarget and getSurfaceLevel each handed over a reference that
                         // the scene does not own, so both are released by hand. The texture
                         // itself is owned by the scene and is still needed for the second pass.
                         back->release();
                         level->release();
                         s.programs("tv_colour0 = texture(tex0, vUv) * vColour;");
                         s.d->setTexture(0, target);
                         s.drawIndexedQuad(quad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFFu));
                         s.d->setTexture(0, nullptr);
                     },
                     [](uint32_t x, uint32_t, bool*) { return unpacked(x < 32 ? 0xFFFF0000u : 0xFF0000FFu); }, 0});

    // A cube texture, one colour per face, looked up along each axis.
    static const uint32_t faceColours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                            0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    cases.push_back({"CubeTexture",
                     [](GlScene& s) {
                         // The direction is (u, v, w) with w from the colour's blue.
                         s.programs("tv_colour0 = texture(cube1, vec3(vUv, vColour.b * 2.0 - 1.0));");
                         Texture* cube = nullptr;
                         ASSERT_EQ(s.d->createCubeTexture(2, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube), Result::Ok);
                         s.own(cube);
                         for (uint32_t face = 0; face < 6; ++face) {
                             Surface* f = cube->surface(face, 0);
                             // Each face is 2 x 2, so four texels of four bytes. They are written
                             // straight into the surface's memory, and touch() is called once
                             // after the last face.
                             for (uint32_t i = 0; i < 4; ++i)
                                 memcpy(f->pixels() + i * 4, &faceColours[face], 4);
                         }
                         cube->touch();
                         s.d->setTexture(1, cube);
                         // Six vertical bands: +x, -x, +y, -y, +z, -z.
                         const float dirs[6][3] = {{1, 0.1f, 0.2f}, {-1, 0.1f, 0.2f}, {0.1f, 1, 0.2f},
                                                   {0.1f, -1, 0.2f}, {0.1f, 0.2f, 1}, {0.1f, 0.2f, -1}};
                         for (int band = 0; band < 6; ++band) {
                             // Encodes the third component as a colour byte that the pixel program
                             // decodes: 0.2 becomes 1.2 * 0.5 * 255 = 153, and 153/255 * 2 - 1 is
                             // 0.2 again. The first two components travel as uv, equal at all four
                             // corners so that the direction is constant over the band.
                             const uint32_t blue = uint32_t(std::lround((dirs[band][2] + 1.0f) * 0.5f * 255.0f));
                             // A quarter of a clip unit is 8 pixels, so band 0 covers x from 0 to
                             // 7 and the six bands end at 48. Beyond that the clear colour
                             // remains.
                             const float x0 = -1.0f + band * 0.25f, x1 = x0 + 0.25f;
                             s.drawIndexedQuad(quad(x0, 1, x1, -1, 0.5f, 0xFF000000u | blue, dirs[band][0],
                                                    dirs[band][1], dirs[band][0], dirs[band][1]));
                         }
                         s.d->setTexture(1, nullptr);
                     },
                     [clear](uint32_t x, uint32_t, bool*) { return x < 48 ? unpacked(faceColours[x / 8]) : clear; },
                     0});

    // A DXT1 texture: one block per 4 x 4, both of the block's colours red
    // and every index 0.
    cases.push_back({"CompressedTexture",
                     [](GlScene& s) {
                         s.programs("tv_colour0 = texture(tex0, vUv);");
                         Texture* texture = nullptr;
                         ASSERT_EQ(s.d->createTexture(8, 8, 1, 0, Format::Dxt1, Pool::Managed, &texture), Result::Ok);
                         s.own(texture);
                         Surface* level = texture->surface(0, 0);
                         // Two little-endian 16-bit colours, both 0xF800, followed by 32 bits of
                         // indices. Equal colours select the mode in which index 3 is transparent
                         // black, but index 0 means the first colour in either mode.
                         const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}; // red 5:6:5, twice
                         // The 8 x 8 level holds four blocks of 8 bytes. The bound lets only whole
                         // blocks be written, so the copy cannot run past the surface's memory.
                         for (size_t at = 0; at + 8 <= level->byteCount(); at += 8)
                             memcpy(level->pixels() + at, block, 8);
                         texture->touch();
                         s.d->setTexture(0, texture);
                         s.drawIndexedQuad(quad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFFu));
                         s.d->setTexture(0, nullptr);
                     },
                     [](uint32_t, uint32_t, bool*) { return unpacked(0xFFFF0000u); }, 0});

    return cases;
}

class GlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        device = createGlDevice(&system, DeviceDesc{nullptr, kSide, kSide, Format::A8R8G8B8}, &why);
        // A skip ends the set-up and leaves out the test body, but TearDown still runs, which is
        // why it checks the device for null.
        if (!device)
            GTEST_SKIP() << "no OpenGL device: " << why;
        // Messages are gathered instead of failing on the spot, so a test can check them once it
        // has finished drawing. The handler captures nothing and gets the vector through its user
        // pointer; the vector is a member and outlives the device, which TearDown releases.
        device->tracker().setHandler(
            [](void* user, Violation, const char* message) { static_cast<std::vector<std::string>*>(user)->push_back(message); },
            &violations);
    }
    void TearDown() override
    {
        if (device)
            device->release();
    }

    // The back buffer as drawn.
    std::vector<uint32_t> picture()
    {
        Surface* back = testing::backBuffer(device);
        // The read-back has to come before the pixel32 calls, which read the surface's memory. The
        // result is in rows from the top, indexed y * kSide + x.
        EXPECT_EQ(readBackSurface(device, back), Result::Ok);
        std::vector<uint32_t> pixels(kSide * kSide);
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
                pixels[y * kSide + x] = back->pixel32(x, y);
        return pixels;
    }

    System system;
    Device* device = nullptr;
    std::vector<std::string> violations;
};

TEST_F(GlDeviceTest, ScenesMatchPicturesComputedFromTheirNumbers)
{
    // Scenes share one device and run in list order, so this loop also shows whether states left
    // by one scene disturb the next.
    for (const SceneCase& c : sceneCases()) {
        SCOPED_TRACE(c.name);
        {
            // The inner block ends the scene before the picture is read, so its objects are
            // already released; the drawn pixels are in the back buffer and do not need them.
            GlScene scene(device);
            frame(scene, c.draw);
        }
        const std::vector<uint32_t> got = picture();
        int wrong = 0;
        std::string first;
        for (uint32_t y = 0; y < kSide; ++y) {
            for (uint32_t x = 0; x < kSide; ++x) {
                bool skip = false;
                const uint32_t want = packed(c.expect(x, y, &skip));
                if (skip)
                    continue;
                const uint32_t have = got[y * kSide + x];
                // Channels are compared one byte at a time, blue first. The break makes `wrong` a
                // count of pixels rather than channels, and only the first bad pixel is put into
                // words.
                for (int shift = 0; shift < 32; shift += 8) {
                    // The bytes are turned into int before subtracting; as unsigned numbers a
                    // smaller minus a larger one would wrap to a huge difference.
                    if (std::abs(int((want >> shift) & 0xFF) - int((have >> shift) & 0xFF)) > c.tolerance) {
                        if (wrong++ == 0) {
                            char text[96];
                            snprintf(text, sizeof(text), "(%u, %u): want %08X, have %08X", x, y, want, have);
                            first = text;
                        }
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "first: " << first;
        // front() is evaluated only when the expectation fails, and then the vector has an
        // element. Clearing it afterwards keeps one scene's messages from being reported against
        // the next.
        EXPECT_TRUE(violations.empty()) << violations.front();
        violations.clear();
        device->recorder().clear();
    }
}

TEST_F(GlDeviceTest, DrawRecordsEqualTheHeadlessDevicesForTheSameScenes)
{
    // Same size and format as the OpenGL device, so the scenes' numbers mean the same on both.
    Device* headless = createHeadlessDevice(&system, DeviceDesc{nullptr, kSide, kSide, Format::A8R8G8B8});
    ASSERT_NE(headless, nullptr);
    for (const SceneCase& c : sceneCases()) {
        SCOPED_TRACE(c.name);
        // Both recorders are emptied first, so that the lists compared below hold one scene each
        // and index i means the same draw in both.
        device->recorder().clear();
        headless->recorder().clear();
        for (Device* d : {device, headless}) {
            // Each device gets a scene of its own, because the programs, buffers and textures are
            // created on the device that draws with them.
            GlScene scene(d);
            frame(scene, c.draw);
        }
        const std::vector<DrawRecord>& a = device->recorder().draws();
        const std::vector<DrawRecord>& b = headless->recorder().draws();
        // A fatal check, since the loop below indexes both lists by the length of the first.
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].kind, b[i].kind);
            EXPECT_EQ(a[i].primitive, b[i].primitive);
            EXPECT_EQ(a[i].primitiveCount, b[i].primitiveCount);
            EXPECT_EQ(a[i].vertices, b[i].vertices);
            EXPECT_EQ(a[i].pixelConstants, b[i].pixelConstants);
        }
        // Only the number of recorded state changes is compared, not their contents.
        EXPECT_EQ(device->recorder().states().size(), headless->recorder().states().size());
    }
    headless->release();
}

// A picture only GL holds: a vertex-coloured gradient under a point-sampled
// checker, so copies show both smooth ramps and hard edges.
void drawReadBackSource(GlScene& s)
{
    s.programs("tv_colour0 = vColour;");
    s.d->setRenderState(RenderState::CullMode, kCullNone);
    // Four different corners give every channel a slope; the lower left one has alpha 0x80, so
    // alpha varies across the picture too and a copy that dropped it would show.
    s.drawIndexedQuad({{-1, 1, 0.5f, 1, 0xFFFF2000u, 0, 0},
                       {1, 1, 0.5f, 1, 0xFF10F020u, 1, 0},
                       {1, -1, 0.5f, 1, 0xFF2010FFu, 1, 1},
                       {-1, -1, 0.5f, 1, 0x80FFFFFFu, 0, 1}});
    s.programs("tv_colour0 = texture(tex0, vUv);");
    s.d->setTexture(0, s.checker());
    // Covers pixels 16 to 47 on both axes with 4 x 4 texels, so each texel is a block of 8 x 8
    // pixels with sharp borders.
    s.drawIndexedQuad(quad(-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0xFFFFFFFFu));
    s.d->setTexture(0, nullptr);
}

// The tolerance is inclusive and applies to each channel on its own, alpha included.
bool sameWithin(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// The copy calls hand back what was drawn, not the device's memory copy
// (which holds only clears), and scaled copies agree with the headless
// device's copies of the same picture.
TEST_F(GlDeviceTest, ReadBackAndScaledCopiesCarryWhatWasDrawn)
{
    {
        GlScene scene(device);
        frame(scene, drawReadBackSource);
    }
    Surface* back = nullptr;
    ASSERT_EQ(device->getRenderTarget(0, &back), Result::Ok);
    Surface* copy = nullptr;
    ASSERT_EQ(device->createOffscreenPlainSurface(kSide, kSide, Format::A8R8G8B8, Pool::SystemMemory, &copy),
              Result::Ok);
    // The copy goes to a system-memory surface of the same size and format, whose pixels can then
    // be read directly.
    ASSERT_EQ(device->getRenderTargetData(back, copy), Result::Ok);
    std::vector<uint32_t> drawn(kSide * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            drawn[y * kSide + x] = copy->pixel32(x, y);
    // Two separate ways out of the device, this copy and readBackSurface, have to agree bit for
    // bit.
    EXPECT_EQ(drawn, picture());
    // The checker's first texel at the quad's corner, the gradient's red
    // corner at the picture's.
    EXPECT_EQ(drawn[16 * kSide + 16], checkerTexels().texels[0]);
    EXPECT_TRUE(sameWithin(drawn[0], 0xFFFF2000u, 8)) << std::hex << drawn[0];
    copy->release();

    // The same picture in a headless device's target gives the reference.
    Device* reference = createHeadlessDevice(&system, DeviceDesc{nullptr, kSide, kSide, Format::A8R8G8B8});
    ASSERT_NE(reference, nullptr);
    Surface* source = nullptr;
    ASSERT_EQ(reference->createRenderTarget(kSide, kSide, Format::A8R8G8B8, &source), Result::Ok);
    // The headless device starts from the pixels OpenGL drew, so any later difference comes from
    // the scaling and not from the drawing. The single copy counts on the surface's rows being
    // packed at kSide * 4 bytes.
    memcpy(source->pixels(), drawn.data(), drawn.size() * 4);

    // Point copies must match exactly, while linear ones may differ by 2 per channel for rounding.
    // As an example of PointShrink, 63 columns onto 24 is 2.625 per pixel, so the first centre,
    // 0.5, reads at 1.3125, inside column 1 and away from its edges.
    struct Case {
        const char* name;
        Rect from;
        uint32_t width, height; // of the destination
        Rect to;
        uint32_t filter;
        int tolerance;
    } cases[] = {
        {"WholeAtOneToOne", {0, 0, 64, 64}, 64, 64, {0, 0, 64, 64}, kFilterPoint, 0},
        // Odd source spans: no destination centre falls on a texel edge,
        // where float and double round apart.
        {"PointShrink", {0, 0, 63, 61}, 24, 40, {0, 0, 24, 40}, kFilterPoint, 0},
        {"PointEnlargeAPart", {10, 12, 30, 27}, 48, 48, {0, 0, 48, 48}, kFilterPoint, 0},
        {"NoFilterIsPoint", {16, 16, 47, 47}, 32, 32, {4, 6, 28, 30}, kFilterNone, 0},
        {"LinearEnlarge", {0, 0, 64, 64}, 96, 80, {0, 0, 96, 80}, kFilterLinear, 2},
        {"LinearShrinkIntoAPart", {0, 0, 64, 64}, 40, 40, {5, 3, 37, 30}, kFilterLinear, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* target = nullptr;
        Surface* want = nullptr;
        ASSERT_EQ(device->createRenderTarget(c.width, c.height, Format::A8R8G8B8, &target), Result::Ok);
        ASSERT_EQ(reference->createRenderTarget(c.width, c.height, Format::A8R8G8B8, &want), Result::Ok);
        // Both devices are given the same rectangles and filter. The rectangle in `to` may be
        // smaller than the surface, and the comparison below covers the whole surface, so pixels
        // outside it have to agree as well.
        ASSERT_EQ(device->stretchRect(back, &c.from, target, &c.to, c.filter), Result::Ok);
        ASSERT_EQ(reference->stretchRect(source, &c.from, want, &c.to, c.filter), Result::Ok);
        Surface* got = nullptr;
        ASSERT_EQ(device->createOffscreenPlainSurface(c.width, c.height, Format::A8R8G8B8, Pool::SystemMemory, &got),
                  Result::Ok);
        // The OpenGL result needs this trip through a system-memory surface before pixel32 can see
        // it, while the headless result is read straight from its own render target.
        ASSERT_EQ(device->getRenderTargetData(target, got), Result::Ok);
        int wrong = 0;
        std::string first;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                if (!sameWithin(got->pixel32(x, y), want->pixel32(x, y), c.tolerance) && wrong++ == 0) {
                    char text[96];
                    snprintf(text, sizeof(text), "(%u, %u): want %08X, have %08X", x, y, want->pixel32(x, y),
                             got->pixel32(x, y));
                    first = text;
                }
        EXPECT_EQ(wrong, 0) << "first: " << first;
        got->release();
        want->release();
        target->release();
    }
    source->release();
    back->release();
    reference->release();
    EXPECT_TRUE(violations.empty()) << violations.front();
}

} // namespace
} // namespace plat::gfx

namespace plat::gfx {
namespace {

// A register written through the device's call is what a program reads at
// that register: both files, their first and last registers and one between.
TEST_F(GlDeviceTest, ProgramsReadTheRegistersTheConstantCallsWrote)
{
    // The two constants less one give the last register of each file, where an off-by-one in a
    // block's size or offset would show.
    struct Case {
        bool vertexFile;
        uint32_t reg;
    } cases[] = {{true, 0}, {true, 17}, {true, kVertexConstantRegisters - 1},
                 {false, 0}, {false, 17}, {false, kPixelConstantRegisters - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vertexFile ? "vertex c" : "pixel c") + std::to_string(c.reg));
        GlScene scene(device);
        const std::string index = std::to_string(c.reg);
        // The vertex file's register reaches the pixel program through the
        // colour: a vertex program of its own reads it.
        std::string vertex = kVertexGlsl;
        // The replacement relies on the text being found; otherwise find returns npos and replace
        // throws. For c17 the program ends up with "vColour = vc[17];".
        if (c.vertexFile)
            vertex.replace(vertex.find("vColour = colour;"), 17, "vColour = vc[" + index + "];");
        const std::vector<uint8_t> vs = blob(fx::ShaderKind::Vertex, vertex);
        const std::vector<uint8_t> ps =
            blob(fx::ShaderKind::Pixel, pixelGlsl(c.vertexFile ? "tv_colour0 = vColour;" : "tv_colour0 = pc[" + index + "];"));
        Shader* v = nullptr;
        Shader* p = nullptr;
        ASSERT_EQ(device->createVertexShader(vs.data(), uint32_t(vs.size()), &v), Result::Ok);
        ASSERT_EQ(device->createPixelShader(ps.data(), uint32_t(ps.size()), &p), Result::Ok);
        device->setVertexShader(scene.own(v));
        device->setPixelShader(scene.own(p));
        VertexDeclaration* decl = nullptr;
        ASSERT_EQ(device->createVertexDeclaration(kElements, 3, &decl), Result::Ok);
        device->setVertexDeclaration(scene.own(decl));
        // Every register of both files holds a decoy; the one read holds the
        // colour.
        const uint32_t files = c.vertexFile ? kVertexConstantRegisters : kPixelConstantRegisters;
        // Four floats per register. A decoy of 0.5 comes out as about 128, unlike the wanted 51,
        // 102 and 153, so reading a neighbouring register cannot pass.
        std::vector<float> decoys(size_t(files) * 4, 0.5f);
        // The decoys go in before the real value; the other way round they would overwrite it.
        c.vertexFile ? device->setVertexShaderConstantF(0, decoys.data(), files)
                     : device->setPixelShaderConstantF(0, decoys.data(), files);
        const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        ASSERT_EQ(c.vertexFile ? device->setVertexShaderConstantF(c.reg, colour, 1)
                               : device->setPixelShaderConstantF(c.reg, colour, 1),
                  Result::Ok);
        // No clear is needed, because the quad covers every pixel and replaces what the previous
        // case left.
        device->beginScene();
        scene.drawIndexedQuad(quad(-1, 1, 1, -1, 0.5f, 0xFFFFFFFFu));
        device->endScene();
        const std::vector<uint32_t> got = picture();
        // 0xFF336699 is wanted exactly, with no tolerance. The opposite corner below has to equal
        // it, so the colour reached both ends of the target.
        EXPECT_EQ(got[0], packed(Rgba{0.2f, 0.4f, 0.6f, 1.0f}));
        EXPECT_EQ(got[kSide * kSide - 1], got[0]);
    }
    EXPECT_TRUE(violations.empty());
}

// A blob made before the code stage still loads on the headless device but
// the OpenGL device cannot run it.
TEST_F(GlDeviceTest, BlobsWithoutGlslAreRefusedHereButNotByTheHeadlessDevice)
{
    Device* headless = createHeadlessDevice(&system, DeviceDesc{nullptr, 8, 8, Format::Unknown});
    ASSERT_NE(headless, nullptr);
    for (bool vertex : {true, false}) {
        const std::vector<uint8_t> old = testing::emptyShaderBlob(vertex);
        Shader* made = nullptr;
        // `made` is captured by reference, so each call stores its result there. A refusal must
        // leave it null, which is checked before the headless device fills it.
        auto create = [&](Device* d) {
            return vertex ? d->createVertexShader(old.data(), uint32_t(old.size()), &made)
                          : d->createPixelShader(old.data(), uint32_t(old.size()), &made);
        };
        EXPECT_EQ(create(device), Result::InvalidCall);
        EXPECT_EQ(made, nullptr);
        ASSERT_EQ(create(headless), Result::Ok);
        made->release();
    }
    headless->release();
}

} // namespace
} // namespace plat::gfx

// Declared in the global namespace, where the table is defined; moved inside plat::gfx these lines
// would name different objects and fail to link.
extern const tools::shaderblobs::BlobTableEntry kGlTestBlobs[];
extern const uint32_t kGlTestBlobsCount;

namespace plat::gfx {
namespace {

// Programs the build compiled from HLSL (tests/platform/gfx/shaders).
class GlCompiledProgramTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        // The skip inside the base set-up returns only from that function, so without this check
        // the code below would go on after a skip.
        if (IsSkipped())
            return;
        fx::ShaderDesc desc;
        // One blob stands for the whole table: if it carries no GLSL, the tests built on this
        // fixture are skipped rather than failed.
        const tools::shaderblobs::BlobTableEntry* any = find("colour_ps");
        ASSERT_NE(any, nullptr);
        ASSERT_TRUE(fx::readShaderBlob(any->bytes, any->size, &desc));
        if (desc.glsl.empty())
            GTEST_SKIP() << "the build has no code stage (glslang and SPIRV-Cross are not installed)";
    }
    // A linear search by exact name. It returns null when the name is absent, otherwise a pointer
    // into the table itself, so there is nothing to release.
    static const tools::shaderblobs::BlobTableEntry* find(const std::string& name)
    {
        for (uint32_t i = 0; i < kGlTestBlobsCount; ++i)
            if (name == kGlTestBlobs[i].name)
                return &kGlTestBlobs[i];
        return nullptr;
    }
    // Does for the table's programs what GlScene::programs does for GLSL text. A failed assertion
    // returns only from here, so the calling test carries on with whatever programs were bound
    // before.
    void use(GlScene& scene, const char* vertex, const char* pixel)
    {
        const tools::shaderblobs::BlobTableEntry* vs = find(vertex);
        const tools::shaderblobs::BlobTableEntry* ps = find(pixel);
        ASSERT_TRUE(vs && ps);
        Shader* v = nullptr;
        Shader* p = nullptr;
        ASSERT_EQ(device->createVertexShader(vs->bytes, uint32_t(vs->size), &v), Result::Ok);
        ASSERT_EQ(device->createPixelShader(ps->bytes, uint32_t(ps->size), &p), Result::Ok);
        device->setVertexShader(scene.own(v));
        device->setPixelShader(scene.own(p));
        // Position and colour only: the programs read no texture coordinate.
        VertexDeclaration* decl = nullptr;
        // Taking two of the three elements leaves uv undeclared. Vertices are still drawn with the
        // full 28-byte stride, so the uv bytes are simply stepped over.
        ASSERT_EQ(device->createVertexDeclaration(kElements, 2, &decl), Result::Ok);
        device->setVertexDeclaration(scene.own(decl));
    }
};

TEST_F(GlCompiledProgramTest, AConstantAtARegisterReadsWhatTheCallWroteThere)
{
    // In each row the register is named three times, in the program's name, the flag and the
    // number, and these must agree. The other program of the pair only passes the colour along.
    struct Case {
        const char* vertex;
        const char* pixel;
        bool vertexFile;
        uint32_t reg;
    } cases[] = {
        {"register_vs_c0", "colour_ps", true, 0},
        {"register_vs_c17", "colour_ps", true, 17},
        {"register_vs_c255", "colour_ps", true, kVertexConstantRegisters - 1},
        {"colour_vs", "register_ps_c0", false, 0},
        {"colour_vs", "register_ps_c17", false, 17},
        {"colour_vs", "register_ps_c223", false, kPixelConstantRegisters - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vertex) + " " + c.pixel);
        GlScene scene(device);
        use(scene, c.vertex, c.pixel);
        // Every register of the file holds a decoy; the one read holds the
        // colour.
        const uint32_t registers = c.vertexFile ? kVertexConstantRegisters : kPixelConstantRegisters;
        std::vector<float> decoys(size_t(registers) * 4, 0.5f);
        const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        if (c.vertexFile) {
            // The whole file is filled first and the one register set after it; in the opposite
            // order the decoys would win.
            device->setVertexShaderConstantF(0, decoys.data(), registers);
            device->setVertexShaderConstantF(c.reg, colour, 1);
        } else {
            device->setPixelShaderConstantF(0, decoys.data(), registers);
            device->setPixelShaderConstantF(c.reg, colour, 1);
        }
        device->beginScene();
        // The vertex colour is black, so the expected colour can only have come from the register
        // and not from the vertices.
        scene.drawIndexedQuad(quad(-1, 1, 1, -1, 0.5f, 0xFF000000u));
        device->endScene();
        const std::vector<uint32_t> got = picture();
        EXPECT_EQ(got[0], packed(Rgba{0.2f, 0.4f, 0.6f, 1.0f}));
        EXPECT_EQ(got[kSide * kSide - 1], got[0]);
    }
    EXPECT_TRUE(violations.empty()) << violations.front();
}

// A float4x4 at c17..c20, written as Direct3D 9 lays one out (register
// 17 + i holds column i), moves a quad as mul(position, world) says.
TEST_F(GlCompiledProgramTest, AMatrixReadsItsColumnsFromConsecutiveRegisters)
{
    GlScene scene(device);
    use(scene, "matrix_vs", "colour_ps");
    // A move right by a quarter of the target (0.5 in clip units).
    const float columns[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device->setVertexShaderConstantF(17, columns, 4);
    device->beginScene();
    device->clear(kClearTarget, 0xFF000000u, 1.0f, 0);
    scene.drawIndexedQuad(quad(-1, 1, 0, -1, 0.5f, 0xFF000000u));
    device->endScene();
    const std::vector<uint32_t> got = picture();
    // The quad's colour and the clear are both black, so the white wanted inside the moved quad is
    // supplied by the program. One row through the middle is enough, because the move is
    // horizontal.
    for (uint32_t x = 0; x < kSide; ++x)
        EXPECT_EQ(got[32 * kSide + x], x >= 16 && x < 48 ? 0xFFFFFFFFu : 0xFF000000u) << x;
}

// A skinned strip: each vertex takes two bones of a palette by index and
// mixes them by weight. The left edge names its bone second (the index
// decides, not the slot); the right edge is half one bone, half a bone
// moved right by one clip unit, so it lands at 0.5.
TEST_F(GlCompiledProgramTest, SkinnedVerticesFollowTheirBonesByIndexAndWeight)
{
    GlScene scene(device);
    const tools::shaderblobs::BlobTableEntry* vs = find("skin_vs");
    const tools::shaderblobs::BlobTableEntry* ps = find("colour_ps");
    ASSERT_TRUE(vs && ps);
    Shader* v = nullptr;
    Shader* p = nullptr;
    ASSERT_EQ(device->createVertexShader(vs->bytes, uint32_t(vs->size), &v), Result::Ok);
    ASSERT_EQ(device->createPixelShader(ps->bytes, uint32_t(ps->size), &p), Result::Ok);
    device->setVertexShader(scene.own(v));
    device->setPixelShader(scene.own(p));
    // Has its own layout, with no colour: weights at offset 16, four index bytes at 24 and a
    // stride of 28. The elements below have to follow any change here.
    struct SkinVertex {
        float x, y, z, w;
        float weights[2];
        uint8_t indices[4];
    };
    const VertexElement elements[] = {
        {0, 0, DeclType::Float4, 0, DeclUsage::Position, 0},
        {0, 16, DeclType::Float2, 0, DeclUsage::BlendWeight, 0},
        {0, 24, DeclType::UByte4, 0, DeclUsage::BlendIndices, 0},
    };
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device->createVertexDeclaration(elements, 3, &decl), Result::Ok);
    device->setVertexDeclaration(scene.own(decl));
    // Bone 2 stays put, bone 3 moves right by 1; bones 0 and 1 throw
    // everything off the target, so a wrong pick shows.
    const float palette[4][12] = {
        {1, 0, 0, 5, 0, 1, 0, 5, 0, 0, 1, 0},
        {1, 0, 0, -5, 0, 1, 0, -5, 0, 0, 1, 0},
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
        {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0},
    };
    device->setVertexShaderConstantF(20, &palette[0][0], 12);
    // The right edge starts at x = 0: half of bone 2 gives 0 and half of bone 3 gives 0.5, so it
    // lands at 0.5, pixel 48. The left vertices put weight 0 on bones 0 and 1, so mixing up the
    // weights would fling them off the target.
    const SkinVertex strip[4] = {
        {-1, 1, 0.5f, 1, {0, 1}, {0, 2, 0, 0}},
        {0, 1, 0.5f, 1, {0.5f, 0.5f}, {2, 3, 0, 0}},
        {-1, -1, 0.5f, 1, {0, 1}, {1, 2, 0, 0}},
        {0, -1, 0.5f, 1, {0.5f, 0.5f}, {2, 3, 0, 0}},
    };
    // This test does not go through frame(), so the one state it needs is set here; the result
    // then does not depend on how the strip's triangles wind.
    device->setRenderState(RenderState::CullMode, kCullNone);
    device->beginScene();
    device->clear(kClearTarget, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(device->drawPrimitiveUP(Primitive::TriangleStrip, 2, strip, sizeof(SkinVertex)), Result::Ok);
    device->endScene();
    const std::vector<uint32_t> got = picture();
    // The top, middle and bottom rows are checked because each edge has an upper and a lower
    // vertex, and one that followed the wrong bone would slant the edge and show in a row near it.
    for (uint32_t y : {0u, 31u, 63u})
        for (uint32_t x = 0; x < kSide; ++x)
            EXPECT_EQ(got[y * kSide + x], x < 48 ? 0xFFFFFFFFu : 0xFF000000u) << x << ", " << y;
    EXPECT_TRUE(violations.empty()) << violations.front();
}

} // namespace
} // namespace plat::gfx
