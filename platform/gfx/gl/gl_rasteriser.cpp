// The OpenGL rasteriser behind the state-keeping device: GL copies of the
// device's objects, made and refreshed when a draw needs them, and the
// device's state tables turned into GL state at each draw.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/fx/shader_blob.h"
#include "platform/gfx/gl/gl_context.h"
#include "platform/gfx/headless/state_device.h"
#include "platform/gfx/rasteriser.h"

#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat::gfx {

namespace {

// Texture formats with no GL extension header of their own in the core one.
constexpr GLenum kGlDxt1 = 0x83F1, kGlDxt3 = 0x83F2, kGlDxt5 = 0x83F3;
// A sampler parameter that the 4.5 core set lacks; bindTextures sets it.
constexpr GLenum kGlMaxAnisotropy = 0x84FE;

// Binding points of the fixed uniform blocks; the register files' are those
// the blob's GLSL names (0 and 1).
constexpr GLuint kFixedBlockBinding = 2;

// What the device adds to each program: the fixed block (half-pixel offset
// and alpha test) and a main around the program's own entry.
const char* const kFixedBlock = "layout(std140, binding = 2) uniform tv_Fixed {\n"
                                "    vec4 tv_halfPixel;\n" // x, y: the offset in clip units
                                "    vec4 tv_alphaTest;\n" // x: on, y: function, z: reference
                                "};\n";
// The offset is multiplied by w because the perspective divide follows: (x + h * w) / w is x / w +
// h, so near and far vertices move by the same part of a pixel.
const char* const kVertexMain = "void main()\n{\n    tv_entry();\n"
                                "    gl_Position.xy += tv_halfPixel.xy * gl_Position.w;\n}\n";
// GL core has no alpha test, so the pixel program discards for itself. Alpha is first rounded to a
// step of 1/255, as the reference is one: 0.5 becomes floor(127.5 + 0.5) / 255 = 128/255 and so
// equals a reference of 128. Function numbers are the AlphaFunc state's own values, sent unmapped
// by applyState; a number outside 1 to 7 passes.
const char* const kPixelMain =
    "bool tv_alphaPasses(float a)\n{\n"
    "    float r = tv_alphaTest.z;\n"
    "    int f = int(tv_alphaTest.y);\n"
    "    a = floor(clamp(a, 0.0, 1.0) * 255.0 + 0.5) / 255.0;\n"
    "    if (f == 1) return false;\n"
    "    if (f == 2) return a < r;\n"
    "    if (f == 3) return a == r;\n"
    "    if (f == 4) return a <= r;\n"
    "    if (f == 5) return a > r;\n"
    "    if (f == 6) return a != r;\n"
    "    if (f == 7) return a >= r;\n"
    "    return true;\n}\n"
    "void main()\n{\n    tv_entry();\n"
    "    if (tv_alphaTest.x != 0.0 && !tv_alphaPasses(tv_colour0.a))\n        discard;\n}\n";

// The memory image of tv_Fixed: two std140 vec4s, 32 bytes without padding. Order and size must
// follow the GLSL text, since the struct is uploaded as it stands, and the lack of padding lets
// applyState compare two of them with memcmp.
struct FixedBlock {
    float halfPixel[4];
    float alphaTest[4];
};

// Serves the depth and stencil tests. The alpha test does not pass through here: its function goes
// to the pixel program as a plain number. A value without a case passes everything.
GLenum compareOf(uint32_t value)
{
    switch (value) {
    case kCmpNever: return GL_NEVER;
    case kCmpLess: return GL_LESS;
    case kCmpEqual: return GL_EQUAL;
    case kCmpLessEqual: return GL_LEQUAL;
    case kCmpGreater: return GL_GREATER;
    case kCmpNotEqual: return GL_NOTEQUAL;
    case kCmpGreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// Colour and alpha factors both come through here. The two constant factors read the colour that
// applyState sets with glBlendColor. A value without a case counts as one.
GLenum blendOf(uint32_t value)
{
    switch (value) {
    case kBlendZero: return GL_ZERO;
    case kBlendSrcColour: return GL_SRC_COLOR;
    case kBlendInvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColour: return GL_DST_COLOR;
    case kBlendInvDestColour: return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case kBlendFactor: return GL_CONSTANT_COLOR;
    case kBlendInvFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// A value without a case adds, the usual way of blending.
GLenum blendOpOf(uint32_t value)
{
    switch (value) {
    case kBlendOpSubtract: return GL_FUNC_SUBTRACT;
    case kBlendOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case kBlendOpMin: return GL_MIN;
    case kBlendOpMax: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum stencilOpOf(uint32_t value)
{
    switch (value) {
    case kStencilZero: return GL_ZERO;
    case kStencilReplace: return GL_REPLACE;
    // GL's plain INCR and DECR stop at the ends of the range and the WRAP pair runs over them:
    // from 255, kStencilIncrSat stays at 255 and kStencilIncr gives 0.
    case kStencilIncrSat: return GL_INCR;
    case kStencilDecrSat: return GL_DECR;
    case kStencilInvert: return GL_INVERT;
    case kStencilIncr: return GL_INCR_WRAP;
    case kStencilDecr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// A value without a case repeats the texture.
GLenum addressOf(uint32_t value)
{
    switch (value) {
    case kAddressMirror: return GL_MIRRORED_REPEAT;
    case kAddressClamp: return GL_CLAMP_TO_EDGE;
    case kAddressBorder: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

// Triangle lists share the default with values that have no case.
GLenum primitiveOf(Primitive primitive)
{
    switch (primitive) {
    case Primitive::PointList: return GL_POINTS;
    case Primitive::LineList: return GL_LINES;
    case Primitive::LineStrip: return GL_LINE_STRIP;
    case Primitive::TriangleStrip: return GL_TRIANGLE_STRIP;
    case Primitive::TriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// How a format is stored and uploaded in GL.
struct GlFormat {
    GLenum internal = 0; // 0: not offered
    GLenum format = 0;
    GLenum type = 0;
    bool compressed = false;
    bool alphaOnly = false; // A8: red holds the alpha
    bool opaque = false;    // X8R8G8B8: alpha reads one
};

// The format and type pair describes how the device's memory lays out a pixel, and serves uploads
// and read-backs alike. Compressed formats leave both at 0, because GL takes their blocks by the
// internal format alone. An unlisted format gives internal 0, which callers must test before they
// ask for storage.
GlFormat glFormatOf(Format format)
{
    switch (format) {
    // BGRA bytes are what a little-endian 0xAARRGGBB looks like in memory: 0xFF102030 lies there
    // as 30 20 10 FF, blue first.
    case Format::A8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case Format::X8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, false, true};
    case Format::A2R10G10B10: return {GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV};
    case Format::A16B16G16R16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case Format::A32B32G32R32F: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case Format::A8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, true};
    // These three share packed depth and stencil storage, so bindTargets counts each of them as
    // having stencil. The list there and this one must change together.
    case Format::D24S8:
    case Format::D24X8:
    case Format::FourccIntz: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    case Format::D32: return {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
    case Format::D16: return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
    case Format::Dxt1: return {kGlDxt1, 0, 0, true};
    case Format::Dxt3: return {kGlDxt3, 0, 0, true};
    case Format::Dxt5: return {kGlDxt5, 0, 0, true};
    default: return {};
    }
}

// What glVertexArrayAttribFormat needs for one element. The size is a component count or, for
// colours, the token GL_BGRA.
struct VertexFormat {
    GLint size;
    GLenum type;
    GLboolean normalised;
};

// The program sees floats in each case. Without normalising, a short of 300 arrives as 300.0; with
// it, 32767 arrives as 1.0. An unlisted type is read as four floats.
VertexFormat vertexFormatOf(DeclType type)
{
    switch (type) {
    case DeclType::Float1: return {1, GL_FLOAT, GL_FALSE};
    case DeclType::Float2: return {2, GL_FLOAT, GL_FALSE};
    case DeclType::Float3: return {3, GL_FLOAT, GL_FALSE};
    case DeclType::Float4: return {4, GL_FLOAT, GL_FALSE};
    // GL_BGRA in place of a count makes GL swap red and blue as it reads a packed colour. Of the
    // byte formats it allows this with normalised unsigned bytes, so the three values belong
    // together.
    case DeclType::Colour: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case DeclType::UByte4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case DeclType::Short2: return {2, GL_SHORT, GL_FALSE};
    case DeclType::Short4: return {4, GL_SHORT, GL_FALSE};
    case DeclType::UByte4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case DeclType::Short2N: return {2, GL_SHORT, GL_TRUE};
    case DeclType::Short4N: return {4, GL_SHORT, GL_TRUE};
    case DeclType::UShort2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case DeclType::UShort4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    // GL reads packed 10-bit vertices only four wide: w takes the top bits.
    case DeclType::UDec3: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case DeclType::Dec3N: return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case DeclType::Float16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case DeclType::Float16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {4, GL_FLOAT, GL_FALSE};
    }
}

const char* glErrorName(GLenum error)
{
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error";
    }
}

// The state tables hold 32-bit words, and float states lie in them as raw bits: 0x3F800000 is 1.0.
// A cast would convert the number instead, and memcpy keeps clear of the aliasing rules.
float floatOf(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// Draws what the state-keeping device hands over. GL copies of its buffers, textures and shaders
// are made at first use and found again by serial; a generation number tells when a copy's data is
// out of date. Releases may come from other threads and just queue a serial, which the next draw,
// clear or present works off. The m_sent, m_bound, m_target and m_stream members mirror what GL
// was last given, so new code that changes such GL state must update or invalidate the mirror too.
class GlRasteriser final : public Rasteriser {
public:
    // Makes the objects that live as long as the rasteriser. A context must already be current on
    // this thread, which makeGlRasteriser sees to.
    GlRasteriser(Surface* backBuffer, Tracker* tracker) : m_tracker(tracker), m_backBuffer(backBuffer)
    {
        glCreateVertexArrays(1, &m_vao);
        glCreateFramebuffers(1, &m_drawFbo);
        glCreateFramebuffers(1, &m_readFbo);
        glCreateFramebuffers(1, &m_blitFbo);
        glCreateBuffers(1, &m_userVertices);
        GLuint blocks[3];
        glCreateBuffers(3, blocks);
        m_vertexBlock = blocks[0];
        m_pixelBlock = blocks[1];
        m_fixedBlock = blocks[2];
        // Both files start as zeros, as the device's do.
        glNamedBufferStorage(m_vertexBlock, kVertexConstantRegisters * 16, m_sentVertexConstants, GL_DYNAMIC_STORAGE_BIT);
        // Storage made this way is fixed in size and takes later glNamedBufferSubData writes
        // because of the dynamic flag. The zeros passed in are the mirrors themselves, so
        // registers that are still zero at the first draw count as already sent.
        glNamedBufferStorage(m_pixelBlock, kPixelConstantRegisters * 16, m_sentPixelConstants, GL_DYNAMIC_STORAGE_BIT);
        glNamedBufferStorage(m_fixedBlock, sizeof(FixedBlock), &m_sentFixed, GL_DYNAMIC_STORAGE_BIT);
        glCreateSamplers(kSamplerSlots, m_samplers);
        // Puts row 0 at the top of the picture and clip depth at 0 to 1 instead of -1 to 1.
        // Read-backs, blits and textures drawn into rely on this row order: without it they would
        // come out upside down.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        // Lets the vertex program set the point size; otherwise GL would use its fixed one.
        glEnable(GL_PROGRAM_POINT_SIZE);
        tracker->setRetireListener(&GlRasteriser::retired, this);
        checkErrors("device creation");
    }

    // The listener goes first, so that a later release does not call into a dead object. Serials
    // still queued need no extra work, as their GL objects are still in the maps and are deleted
    // here. The context has to be current on this thread for the deletions.
    ~GlRasteriser() override
    {
        m_tracker->setRetireListener(nullptr, nullptr);
        for (auto& [serial, name] : m_buffers)
            glDeleteBuffers(1, &name.name);
        for (auto& [serial, texture] : m_textures)
            glDeleteTextures(1, &texture.name);
        for (auto& [serial, shader] : m_shaders)
            glDeleteShader(shader);
        for (auto& [key, program] : m_programs)
            glDeleteProgram(program);
        glDeleteSamplers(kSamplerSlots, m_samplers);
        const GLuint buffers[] = {m_userVertices, m_vertexBlock, m_pixelBlock, m_fixedBlock};
        glDeleteBuffers(4, buffers);
        glDeleteFramebuffers(1, &m_drawFbo);
        glDeleteFramebuffers(1, &m_readFbo);
        glDeleteFramebuffers(1, &m_blitFbo);
        glDeleteVertexArrays(1, &m_vao);
    }

    // Checks that the blob can be read and holds GLSL, the form shaderFor compiles. Nothing is
    // compiled here, so GLSL that the driver refuses shows up at the first draw using it.
    bool acceptShader(const uint8_t* code, uint32_t size, std::string* why) override
    {
        fx::ShaderDesc desc;
        if (!fx::readShaderBlob(code, size, &desc))
            return false;
        if (desc.glsl.empty()) {
            *why = "the blob carries no GLSL (made before the code stage)";
            return false;
        }
        return true;
    }

    // Order matters here. The program and the targets come first since either can call the draw
    // off. bindTargets must precede applyState, which reads m_attachedDepth and m_depthHasStencil
    // to decide on the depth and stencil tests. bindVertices must precede the draw call because it
    // fills the vertex array and copies user vertices. When one of these steps fails, nothing is
    // drawn.
    void draw(const DeviceState& state, const DrawCall& call) override
    {
        dropRetired();
        const GLuint program = programFor(state.m_vertexShader, state.m_pixelShader);
        if (!program)
            return;
        if (!bindTargets(state))
            return;
        glUseProgram(program);
        applyState(state);
        uploadConstants(state);
        bindTextures(state);
        glBindVertexArray(m_vao);
        if (!bindVertices(state, call))
            return;
        const GLenum mode = primitiveOf(call.primitive);
        switch (call.kind) {
        case DrawCall::Kind::Primitive: glDrawArrays(mode, GLint(call.startVertex), GLsizei(call.vertexCount)); break;
        // bindVertices has copied the caller's vertices to the start of m_userVertices, hence
        // first vertex 0.
        case DrawCall::Kind::UserPointer: glDrawArrays(mode, 0, GLsizei(call.vertexCount)); break;
        case DrawCall::Kind::Indexed: {
            // GL wants the start of the indices in bytes: start index 6 is byte 12 with 16-bit
            // indices and byte 24 with 32-bit ones. GL adds baseVertex to each index itself, so
            // the index data goes up unchanged.
            const bool wide = state.m_indices->indexBytes() == 4;
            glVertexArrayElementBuffer(m_vao, bufferFor(state.m_indices));
            glDrawElementsBaseVertex(mode, GLsizei(call.vertexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                     reinterpret_cast<const void*>(uintptr_t(call.startIndex) * (wide ? 4 : 2)),
                                     call.baseVertex);
            break;
        }
        }
        checkEachCall("draw");
    }

    // glClearBuffer obeys the scissor and the write masks but not the viewport. The viewport
    // therefore becomes the scissor, and the masks of what is cleared are opened first. They are
    // left that way: applyState sets scissor, colour mask and depth mask at each draw, and the
    // stencil mask whenever the stencil test is on.
    void clear(const DeviceState& state, uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override
    {
        dropRetired();
        if (!bindTargets(state))
            return;
        const Viewport& v = state.m_viewport;
        glEnable(GL_SCISSOR_TEST);
        glScissor(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
        if (flags & kClearTarget) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // Unpacks 0xAARRGGBB into GL's red, green, blue, alpha order: 0x80FF0000 becomes 1, 0,
            // 0 and 128/255, about 0.5.
            const float rgba[4] = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                                   float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
            // The index names a draw buffer, and bindTargets gives draw buffer i the attachment i,
            // so the slot number can be used directly. Empty slots are passed over.
            for (uint32_t i = 0; i < kTargetCount; ++i)
                if (m_attached[i])
                    glClearBufferfv(GL_COLOR, GLint(i), rgba);
        }
        if ((flags & (kClearDepth | kClearStencil)) && m_attachedDepth) {
            glDepthMask(GL_TRUE);
            glStencilMask(0xFF);
            const float d = depth < 0.0f ? 0.0f : depth > 1.0f ? 1.0f : depth;
            // Packed depth and stencil are cleared in one call when both are wanted. On a depth
            // format without stencil the same flags clear the depth alone, and a stencil-only
            // request does nothing.
            if ((flags & kClearDepth) && (flags & kClearStencil) && m_depthHasStencil)
                glClearBufferfi(GL_DEPTH_STENCIL, 0, d, GLint(stencil & 0xFF));
            else if (flags & kClearDepth)
                glClearBufferfv(GL_DEPTH, 0, &d);
            else if (m_depthHasStencil) {
                const GLint s = GLint(stencil & 0xFF);
                glClearBufferiv(GL_STENCIL, 0, &s);
            }
        }
        checkEachCall("clear");
    }

    // There is no window surface to swap. The picture stays in the back buffer's texture, and
    // glFlush passes the queued commands to the driver without waiting for them to finish.
    void present(const DeviceState&, Surface*) override
    {
        dropRetired();
        glFlush();
        // Release builds look once a frame.
        checkErrors("present");
    }

    // The surfaces behind the remembered target pointers may be replaced by a reset, so the next
    // draw or clear has to attach its targets afresh.
    void reset(Surface* backBuffer) override
    {
        m_backBuffer = backBuffer;
        m_targetsValid = false;
    }

    // Copies GL's picture of a target into the surface's own memory, using m_readFbo for the
    // length of the read. Answers false for a surface without memory, for a format GL is not
    // offered and for compressed ones.
    bool readBack(Surface* surface) override
    {
        const SurfaceDesc& desc = surface->desc();
        const GlFormat f = glFormatOf(desc.format);
        if (!surface->pixels() || !f.internal || f.compressed)
            return false;
        if (!(desc.usage & (kUsageRenderTarget | kUsageDepthStencil)))
            return true; // the memory copy is the picture
        const Attachment a = attachmentOf(surface);
        if (!a.texture)
            return true; // never drawn: the memory holds its clears
        const bool depth = isDepthFormat(desc.format);
        attach(m_readFbo, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, a);
        glNamedFramebufferReadBuffer(m_readFbo, depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        // Rows are written without padding. At GL's default alignment of 4, the rows of an A8
        // surface 5 pixels wide would land 8 bytes apart instead of 5.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(desc.width), GLsizei(desc.height), f.format,
                     f.type, surface->pixels());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glNamedFramebufferTexture(m_readFbo, depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0, 0, 0);
        // X8R8G8B8 is stored as RGBA8, so the alpha that programs wrote is in the fourth byte of
        // each pixel. It is set to 255 to agree with sampling, where textureFor makes alpha read
        // one.
        if (f.opaque) {
            uint8_t* p = surface->pixels();
            for (size_t i = 3; i < surface->byteCount(); i += 4)
                p[i] = 0xFF;
        }
        // Read-backs are rare: every build looks for errors left by the
        // frame here, so a picture taken never hides one.
        checkErrors("read-back");
        return true;
    }

    // Copies colour between two surfaces inside GL, scaling when the rectangles differ in size.
    // Answers false, with nothing copied, when either surface has no GL texture. The destination's
    // memory is not touched, so readBack is needed to see the result there.
    bool stretch(Surface* source, const Rect& from, Surface* destination, const Rect& to, bool linear) override
    {
        const Attachment a = attachmentOf(source);
        const Attachment b = attachmentOf(destination);
        if (!a.texture || !b.texture)
            return false;
        // Memory rows and GL rows run the same way, so rectangles carry over.
        attach(m_readFbo, GL_COLOR_ATTACHMENT0, a);
        attach(m_blitFbo, GL_COLOR_ATTACHMENT0, b);
        glNamedFramebufferReadBuffer(m_readFbo, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferDrawBuffer(m_blitFbo, GL_COLOR_ATTACHMENT0);
        // Scissor and write masks would cut the copy; draws set both again.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitNamedFramebuffer(m_readFbo, m_blitFbo, from.left, from.top, from.right, from.bottom, to.left, to.top,
                               to.right, to.bottom, GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
        // GL keeps a deleted texture alive while an unbound framebuffer still has it attached, so
        // both are detached once the copy is issued.
        glNamedFramebufferTexture(m_readFbo, GL_COLOR_ATTACHMENT0, 0, 0);
        glNamedFramebufferTexture(m_blitFbo, GL_COLOR_ATTACHMENT0, 0, 0);
        checkEachCall("stretch");
        return true;
    }

private:
    // GL's copy of one device buffer. The generation is the device's at the last upload, and ~0u
    // marks a copy not filled yet. The length is taken once, at creation, and used for each upload
    // after it.
    struct GlBuffer {
        GLuint name = 0;
        uint32_t generation = ~0u;
        uint32_t length = 0;
    };
    // GL's copy of a texture or of a standalone surface. For render targets the generation stays
    // at ~0u, since sampledTexture returns before it would upload them.
    struct GlTexture {
        GLuint name = 0;
        GLenum target = 0;
        uint32_t generation = ~0u;
    };
    // What one vertex stream was last bound to. The name ~0u stands for unknown: it differs from
    // 0, an empty stream, and so forces the next comparison in bindVertices to bind again.
    struct StreamState {
        GLuint name = ~0u;
        uint32_t offset = 0;
        uint32_t stride = 0;
    };
    // Where a surface lies in GL. Texture 0 means there is none, and attaching that empties the
    // attachment point.
    struct Attachment {
        GLuint texture = 0;
        GLint level = 0;
        GLint layer = -1; // cube face, or -1
    };

    // Runs on whichever thread released the object, where the context may not be current, so it
    // makes no GL call and just queues the serial. It is static because the tracker takes a plain
    // function with a user pointer.
    static void retired(void* user, uint32_t serial)
    {
        auto* self = static_cast<GlRasteriser*>(user);
        std::lock_guard<std::mutex> hold(self->m_retiredMutex);
        self->m_retired.push_back(serial);
    }

    // GL names go on the drawing thread, whichever thread released.
    void dropRetired()
    {
        std::vector<uint32_t> serials;
        {
            // The queue is swapped out under the lock and worked off without it, so that a release
            // on another thread does not wait for GL deletions.
            std::lock_guard<std::mutex> hold(m_retiredMutex);
            serials.swap(m_retired);
        }
        if (!serials.empty()) {
            // A deleted name is unbound everywhere and may come back for a
            // new object: what was bound is unknown again.
            m_targetsValid = false;
            for (GLuint& name : m_boundTextures)
                name = ~0u;
            for (StreamState& stream : m_streamBindings)
                stream = StreamState{};
        }
        // The listener passes a serial without the kind of object, so each map is asked in turn; a
        // serial with no entry, from an object that was never drawn with, simply finds nothing.
        for (uint32_t serial : serials) {
            if (auto at = m_buffers.find(serial); at != m_buffers.end()) {
                glDeleteBuffers(1, &at->second.name);
                m_buffers.erase(at);
            }
            if (auto at = m_textures.find(serial); at != m_textures.end()) {
                glDeleteTextures(1, &at->second.name);
                m_textures.erase(at);
            }
            m_vertexInputs.erase(serial);
            if (auto at = m_shaders.find(serial); at != m_shaders.end()) {
                glDeleteShader(at->second);
                m_shaders.erase(at);
                for (auto p = m_programs.begin(); p != m_programs.end();) {
                    // The key holds the vertex shader's serial in the upper half and the pixel
                    // shader's in the lower. The program of shaders 5 and 9 goes when either of
                    // them does, while programs of 5 with other pixel shaders stay when 9 goes.
                    if (uint32_t(p->first >> 32) == serial || uint32_t(p->first) == serial) {
                        glDeleteProgram(p->second);
                        p = m_programs.erase(p);
                    } else {
                        ++p;
                    }
                }
            }
        }
    }

    // glGetError can make the driver finish pending work, too costly for each draw in a release
    // build; there the errors gather until present or a read-back.
    void checkEachCall(const char* call)
    {
#ifndef NDEBUG
        checkErrors(call);
#else
        (void)call;
#endif
    }

    // GL can hold several error flags and each read clears one, so the loop runs until none is
    // left; a leftover would be blamed on a later call. The name in the message says where the
    // error was noticed, and the cause may be any GL call since the last check.
    void checkErrors(const char* call)
    {
        for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
            m_tracker->report(Violation::InvalidArgument, "OpenGL %s after %s", glErrorName(error), call);
    }

    // Gives the GL name of a device buffer with its data up to date. A change of generation sends
    // the whole buffer, however little was locked. Both ways of uploading keep the name, so vertex
    // array bindings made with it stay good.
    GLuint bufferFor(const Buffer* buffer)
    {
        GlBuffer& b = m_buffers[buffer->serial()];
        if (!b.name) {
            glCreateBuffers(1, &b.name);
            glNamedBufferData(b.name, buffer->length(), nullptr, GL_DYNAMIC_DRAW);
            b.length = buffer->length();
        }
        if (b.generation != buffer->generation()) {
            // A discard may give the driver a fresh store instead of waiting.
            if (buffer->lastLockFlags() & kLockDiscard)
                glNamedBufferData(b.name, b.length, buffer->bytes(), GL_DYNAMIC_DRAW);
            else
                glNamedBufferSubData(b.name, 0, b.length, buffer->bytes());
            b.generation = buffer->generation();
        }
        return b.name;
    }

    // Finds or makes the GL texture with storage for its levels but no contents: these come from
    // sampledTexture or from drawing. A format GL is not offered leaves a name without storage.
    // The reference stays valid while other textures are added, because unordered_map does not
    // move its elements.
    GlTexture& textureFor(const Texture* texture)
    {
        GlTexture& t = m_textures[texture->serial()];
        if (t.name)
            return t;
        const GlFormat f = glFormatOf(texture->format());
        t.target = texture->type() == ResourceType::CubeTexture     ? GL_TEXTURE_CUBE_MAP
                   : texture->type() == ResourceType::VolumeTexture ? GL_TEXTURE_3D
                                                                    : GL_TEXTURE_2D;
        glCreateTextures(t.target, 1, &t.name);
        if (!f.internal)
            return t;
        if (t.target == GL_TEXTURE_3D)
            glTextureStorage3D(t.name, GLsizei(texture->levelCount()), f.internal, GLsizei(texture->width()),
                               GLsizei(texture->height()), GLsizei(texture->depth()));
        else
            glTextureStorage2D(t.name, GLsizei(texture->levelCount()), f.internal, GLsizei(texture->width()),
                               GLsizei(texture->height()));
        // GL counts the last level from 0, so a texture of 5 levels ends at 4.
        glTextureParameteri(t.name, GL_TEXTURE_MAX_LEVEL, GLint(texture->levelCount()) - 1);
        if (f.alphaOnly) {
            // The single stored channel is red, and the program expects it in alpha: a stored 0.5
            // samples as (0, 0, 0, 0.5).
            const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
            glTextureParameteriv(t.name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        } else if (f.opaque) {
            glTextureParameteri(t.name, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        }
        return t;
    }

    // The texture as a sampler reads it: its memory uploaded when it moved,
    // unless it is a target (then what was drawn into it is the picture).
    GLuint sampledTexture(const Texture* texture)
    {
        GlTexture& t = textureFor(texture);
        const bool target = (texture->usage() & (kUsageRenderTarget | kUsageDepthStencil)) != 0;
        if (target || t.generation == texture->generation())
            return t.name;
        t.generation = texture->generation();
        const GlFormat f = glFormatOf(texture->format());
        if (!f.internal)
            return t.name;
        const uint32_t faces = texture->type() == ResourceType::CubeTexture ? 6 : 1;
        // The surface memory is read as rows without padding; GL's default would round each row up
        // to a multiple of 4 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The generation belongs to the texture as a whole and does not tell which level moved, so
        // a change sends each face and level again.
        for (uint32_t face = 0; face < faces; ++face) {
            for (uint32_t level = 0; level < texture->levelCount(); ++level) {
                const Surface* s = texture->surface(face, level);
                if (!s || !s->pixels())
                    continue;
                const SurfaceDesc& d = s->desc();
                const GLint lvl = GLint(level);
                if (f.compressed) {
                    // GL checks this count against the size in blocks and refuses any other. A 5
                    // by 5 Dxt1 level takes 2 by 2 blocks of 8 bytes, 32 in all.
                    const GLsizei bytes = GLsizei(levelBytes(d.format, d.width, d.height));
                    // Direct state access treats a cube as six layers, with the face as z offset
                    // and a depth of 1. Direct3D and GL number the faces alike (+X, -X, +Y, -Y,
                    // +Z, -Z), so the face index needs no mapping.
                    if (t.target == GL_TEXTURE_CUBE_MAP)
                        glCompressedTextureSubImage3D(t.name, lvl, 0, 0, GLint(face), GLsizei(d.width),
                                                      GLsizei(d.height), 1, f.internal, bytes, s->pixels());
                    else
                        glCompressedTextureSubImage2D(t.name, lvl, 0, 0, GLsizei(d.width), GLsizei(d.height),
                                                      f.internal, bytes, s->pixels());
                } else if (t.target == GL_TEXTURE_CUBE_MAP) {
                    glTextureSubImage3D(t.name, lvl, 0, 0, GLint(face), GLsizei(d.width), GLsizei(d.height), 1,
                                        f.format, f.type, s->pixels());
                } else if (t.target == GL_TEXTURE_3D) {
                    glTextureSubImage3D(t.name, lvl, 0, 0, 0, GLsizei(d.width), GLsizei(d.height),
                                        GLsizei(d.depth), f.format, f.type, s->pixels());
                } else {
                    glTextureSubImage2D(t.name, lvl, 0, 0, GLsizei(d.width), GLsizei(d.height), f.format, f.type,
                                        s->pixels());
                }
            }
        }
        return t.name;
    }

    // A surface as an attachment: a standalone one gets a texture of its
    // own; a texture's level (or cube face) is that of its texture.
    Attachment attachmentOf(const Surface* surface)
    {
        // No surface, and the FourccNull format, both give the empty attachment. bindTargets then
        // points that slot's draw buffer at GL_NONE and the program's output for it is dropped.
        if (!surface)
            return {};
        const SurfaceDesc& desc = surface->desc();
        if (desc.format == Format::FourccNull)
            return {};
        if (const Texture* container = surface->container()) {
            GlTexture& t = textureFor(container);
            // A surface does not say which level it is, so the texture is searched for the same
            // pointer. Level 2 of face 3 of a cube gives level 2 and layer 3; outside cubes the
            // layer stays -1.
            for (uint32_t face = 0; face < 6; ++face)
                for (uint32_t level = 0; level < container->levelCount(); ++level)
                    if (container->surface(face, level) == surface)
                        return {t.name, GLint(level), t.target == GL_TEXTURE_CUBE_MAP ? GLint(face) : -1};
            return {};
        }
        GlTexture& t = m_textures[surface->serial()];
        if (!t.name) {
            const GlFormat f = glFormatOf(desc.format);
            glCreateTextures(GL_TEXTURE_2D, 1, &t.name);
            t.target = GL_TEXTURE_2D;
            if (f.internal)
                glTextureStorage2D(t.name, 1, f.internal, GLsizei(desc.width), GLsizei(desc.height));
            // What the device's memory copy holds (its clears) is where
            // drawing starts.
            if (f.internal && !f.compressed && surface->pixels()) {
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glTextureSubImage2D(t.name, 0, 0, 0, GLsizei(desc.width), GLsizei(desc.height), f.format, f.type,
                                    surface->pixels());
            }
        }
        return {t.name, 0, -1};
    }

    // With a layer, one cube face is attached. The plain call on a cube would attach all six faces
    // as a layered target. An empty attachment has layer -1 and texture 0, so it takes the plain
    // call and clears the point.
    static void attach(GLuint fbo, GLenum point, const Attachment& a)
    {
        if (a.layer >= 0)
            glNamedFramebufferTextureLayer(fbo, point, a.texture, a.level, a.layer);
        else
            glNamedFramebufferTexture(fbo, point, a.texture, a.level);
    }

    // Points m_drawFbo at the state's targets and leaves it bound for drawing. It also sets
    // m_attached, m_attachedDepth and m_depthHasStencil, which clear and applyState rely on. False
    // means the framebuffer is incomplete and nothing may be drawn.
    bool bindTargets(const DeviceState& state)
    {
        // Attaching and checking a framebuffer costs more than a draw: done
        // again only when the targets changed.
        const Surface* bound[kTargetCount + 1] = {state.m_targets[0], state.m_targets[1], state.m_targets[2],
                                                  state.m_targets[3], state.m_depth};
        uint32_t serials[kTargetCount + 1];
        for (uint32_t i = 0; i <= kTargetCount; ++i)
            serials[i] = bound[i] ? (bound[i]->container() ? bound[i]->container()->serial() : bound[i]->serial()) : 0;
        // Both serial and pointer must match. Two levels of one texture share the container's
        // serial and differ by pointer; a new surface at a freed one's address has the same
        // pointer and differs by serial.
        bool same = m_targetsValid;
        for (uint32_t i = 0; i <= kTargetCount && same; ++i)
            same = serials[i] == m_targetSerials[i] && bound[i] == m_targetSurfaces[i];
        if (same) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
            return true;
        }
        // Stays false until the check below succeeds, so that after an incomplete framebuffer the
        // next draw attaches everything again instead of trusting a half-made set.
        m_targetsValid = false;
        GLenum buffers[kTargetCount];
        for (uint32_t i = 0; i < kTargetCount; ++i) {
            const Attachment a = attachmentOf(state.m_targets[i]);
            attach(m_drawFbo, GL_COLOR_ATTACHMENT0 + i, a);
            m_attached[i] = a.texture != 0;
            buffers[i] = a.texture ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        }
        glNamedFramebufferDrawBuffers(m_drawFbo, kTargetCount, buffers);
        const Attachment depth = attachmentOf(state.m_depth);
        const Format depthFormat = state.m_depth ? state.m_depth->desc().format : Format::Unknown;
        m_depthHasStencil = depthFormat == Format::D24S8 || depthFormat == Format::D24X8 ||
                            depthFormat == Format::FourccIntz;
        // One of the two depth points is in use; the other is emptied.
        attach(m_drawFbo, m_depthHasStencil ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT, Attachment{});
        // This attachment has to come after the emptying above. The combined point covers the
        // depth point, so emptying it second would take a plain depth buffer off again.
        attach(m_drawFbo, m_depthHasStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depth);
        m_attachedDepth = depth.texture != 0;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        const GLenum status = glCheckNamedFramebufferStatus(m_drawFbo, GL_DRAW_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            m_tracker->report(Violation::InvalidArgument, "OpenGL framebuffer incomplete (0x%04X)", unsigned(status));
            return false;
        }
        for (uint32_t i = 0; i <= kTargetCount; ++i) {
            m_targetSerials[i] = serials[i];
            m_targetSurfaces[i] = bound[i];
        }
        m_targetsValid = true;
        return true;
    }

    // The vertex program's inputs, read from its blob once.
    const std::vector<fx::InputSemantic>* vertexInputsOf(const Shader* shader)
    {
        auto found = m_vertexInputs.find(shader->serial());
        if (found != m_vertexInputs.end())
            return &found->second;
        fx::ShaderDesc desc;
        if (!fx::readShaderBlob(shader->code().data(), shader->code().size(), &desc))
            return nullptr;
        // The order of this list counts: bindVertices uses an input's position in it as its
        // attribute location.
        return &(m_vertexInputs[shader->serial()] = std::move(desc.inputs));
    }

    // Compiles a shader's GLSL at first use and keeps the name by serial. The name is kept even
    // when the driver refuses the source, so the compile is reported once and linking then fails
    // in programFor. The blob's kind, not the caller, decides between vertex and pixel.
    GLuint shaderFor(const Shader* shader)
    {
        GLuint& name = m_shaders[shader->serial()];
        if (name)
            return name;
        fx::ShaderDesc desc;
        if (!fx::readShaderBlob(shader->code().data(), shader->code().size(), &desc))
            return 0;
        const bool vertex = desc.kind == fx::ShaderKind::Vertex;
        // The device's block and main go after the version line.
        std::string source = desc.glsl;
        // GLSL wants the version line ahead of all else, so the block goes behind the first
        // newline, or at the end if there is none. The main goes last because it calls tv_entry,
        // which must be declared before it.
        const size_t lineEnd = source.find('\n');
        source.insert(lineEnd == std::string::npos ? source.size() : lineEnd + 1, kFixedBlock);
        source += vertex ? kVertexMain : kPixelMain;
        name = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char* text = source.c_str();
        glShaderSource(name, 1, &text, nullptr);
        glCompileShader(name);
        GLint ok = GL_FALSE;
        glGetShaderiv(name, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetShaderInfoLog(name, sizeof(log), nullptr, log);
            m_tracker->report(Violation::InvalidArgument, "OpenGL refused %s program #%u: %s",
                              vertex ? "vertex" : "pixel", shader->serial(), log);
        }
        return name;
    }

    // Links one GL program for each pair of shaders drawn together and keeps it. A pair that does
    // not link is reported, and its entry is removed, so a later draw with it tries and reports
    // again.
    GLuint programFor(const Shader* vertex, const Shader* pixel)
    {
        // Vertex shader 5 with pixel shader 9 gives 0x0000000500000009; dropRetired takes the
        // halves apart again. Widening before the shift matters, as shifting a 32-bit value by 32
        // is undefined.
        const uint64_t key = uint64_t(vertex->serial()) << 32 | pixel->serial();
        GLuint& program = m_programs[key];
        if (program)
            return program;
        const GLuint vs = shaderFor(vertex), ps = shaderFor(pixel);
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, ps);
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetProgramInfoLog(program, sizeof(log), nullptr, log);
            m_tracker->report(Violation::InvalidArgument, "OpenGL could not link programs #%u and #%u: %s",
                              vertex->serial(), pixel->serial(), log);
            glDeleteProgram(program);
            program = 0;
            // Erasing ends the life of the entry that program refers to, so the function returns a
            // plain 0 and does not touch the reference again.
            m_programs.erase(key);
            return 0;
        }
        return program;
    }

    // Turns the render state table into GL state. Apart from the fixed block it sets things at
    // each draw without comparing, which also undoes what clear and stretch left behind. It needs
    // bindTargets to have run for the same state.
    void applyState(const DeviceState& state)
    {
        const uint32_t* rs = state.m_renderStates;
        auto r = [rs](RenderState s) { return rs[uint32_t(s)]; };
        const Viewport& v = state.m_viewport;
        glViewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
        glDepthRangef(v.minZ, v.maxZ);
        if (r(RenderState::ScissorTestEnable)) {
            const Rect& s = state.m_scissor;
            glEnable(GL_SCISSOR_TEST);
            glScissor(s.left, s.top, s.right - s.left, s.bottom - s.top);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        // Blending.
        if (r(RenderState::AlphaBlendEnable)) {
            glEnable(GL_BLEND);
            // Without separate alpha blending, alpha takes the colour's factors and operation. GL
            // holds the two sets apart, so both are given each time.
            const bool separate = r(RenderState::SeparateAlphaBlendEnable) != 0;
            const uint32_t src = r(RenderState::SrcBlend), dst = r(RenderState::DestBlend);
            glBlendFuncSeparate(blendOf(src), blendOf(dst),
                                blendOf(separate ? r(RenderState::SrcBlendAlpha) : src),
                                blendOf(separate ? r(RenderState::DestBlendAlpha) : dst));
            const uint32_t op = r(RenderState::BlendOp);
            glBlendEquationSeparate(blendOpOf(op), blendOpOf(separate ? r(RenderState::BlendOpAlpha) : op));
            const uint32_t f = r(RenderState::BlendFactor);
            glBlendColor(float((f >> 16) & 0xFF) / 255.0f, float((f >> 8) & 0xFF) / 255.0f, float(f & 0xFF) / 255.0f,
                         float(f >> 24) / 255.0f);
        } else {
            glDisable(GL_BLEND);
        }
        // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha: a mask of 7 keeps the target's
        // alpha. The one mask holds for all the targets.
        const uint32_t mask = r(RenderState::ColourWriteEnable);
        glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                    mask & 8 ? GL_TRUE : GL_FALSE);
        // Depth.
        if (r(RenderState::ZEnable) && m_attachedDepth) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(compareOf(r(RenderState::ZFunc)));
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        // GL writes no depth while the depth test is disabled, so with ZEnable off this mask has
        // no effect.
        glDepthMask(r(RenderState::ZWriteEnable) ? GL_TRUE : GL_FALSE);
        // Both states are floats stored as bits. A depth bias of 0.0001 becomes about 1678 steps
        // below, while the slope factor means the same in both APIs and passes through.
        const float bias = floatOf(r(RenderState::DepthBias)), slope = floatOf(r(RenderState::SlopeScaleDepthBias));
        if (bias != 0.0f || slope != 0.0f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            // Direct3D's bias is in depth units; GL's in steps of the
            // 24-bit buffer's resolution.
            glPolygonOffset(slope, bias * 16777215.0f);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
        // Faces: Direct3D's front faces are the clockwise ones on screen.
        glFrontFace(GL_CW);
        // With clockwise faces as GL's front, culling clockwise ones means culling the front and
        // culling counter-clockwise ones the back. Any other value culls nothing.
        switch (r(RenderState::CullMode)) {
        case kCullClockwise:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case kCullCounterClockwise:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        default: glDisable(GL_CULL_FACE); break;
        }
        const uint32_t fill = r(RenderState::FillMode);
        glPolygonMode(GL_FRONT_AND_BACK, fill == kFillPoint ? GL_POINT : fill == kFillWireframe ? GL_LINE : GL_FILL);
        // Stencil.
        if (r(RenderState::StencilEnable) && m_depthHasStencil) {
            glEnable(GL_STENCIL_TEST);
            const GLint ref = GLint(r(RenderState::StencilRef) & 0xFF);
            const GLuint readMask = r(RenderState::StencilMask) & 0xFF;
            glStencilFuncSeparate(GL_FRONT, compareOf(r(RenderState::StencilFunc)), ref, readMask);
            glStencilOpSeparate(GL_FRONT, stencilOpOf(r(RenderState::StencilFail)),
                                stencilOpOf(r(RenderState::StencilZFail)), stencilOpOf(r(RenderState::StencilPass)));
            // Back faces are the counter-clockwise ones, which the Ccw states describe in
            // two-sided mode. In one-sided mode they get the front's settings, since GL would
            // otherwise go on using the back settings of an earlier draw. Reference and masks are
            // shared by both sides.
            const bool twoSided = r(RenderState::TwoSidedStencilMode) != 0;
            glStencilFuncSeparate(GL_BACK, compareOf(r(twoSided ? RenderState::CcwStencilFunc : RenderState::StencilFunc)),
                                  ref, readMask);
            glStencilOpSeparate(GL_BACK,
                                stencilOpOf(r(twoSided ? RenderState::CcwStencilFail : RenderState::StencilFail)),
                                stencilOpOf(r(twoSided ? RenderState::CcwStencilZFail : RenderState::StencilZFail)),
                                stencilOpOf(r(twoSided ? RenderState::CcwStencilPass : RenderState::StencilPass)));
            glStencilMask(r(RenderState::StencilWriteMask) & 0xFF);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
        FixedBlock fixed{};
        // An empty viewport counts as one pixel, which keeps the divisions below from dividing by
        // zero.
        const float width = float(v.width ? v.width : 1), height = float(v.height ? v.height : 1);
        // Direct3D 9 puts pixel centres on whole coordinates, half a pixel
        // left and up of GL's: the geometry moves half a pixel right and
        // down (clip y points up). Down by a 128th of a pixel less: with
        // the origin at the top GL's fill rule leaves out the top edges
        // Direct3D keeps, and the nudge puts an edge on a pixel centre on
        // Direct3D's side of it.
        fixed.halfPixel[0] = 1.0f / width;
        // Clip space spans 2 units over the viewport, so half a pixel is 1 / size. At 640 by 480
        // the shift is 0.0015625 in x and -0.984375 / 480, about -0.00205, in y; the missing 1/64
        // of a half pixel is the 128th of a pixel.
        fixed.halfPixel[1] = -(1.0f - 1.0f / 64.0f) / height;
        // With the test off these values stay zero from the initialiser, and the zero in x is what
        // makes the pixel main skip it.
        if (r(RenderState::AlphaTestEnable)) {
            fixed.alphaTest[0] = 1.0f;
            fixed.alphaTest[1] = float(r(RenderState::AlphaFunc));
            fixed.alphaTest[2] = float(r(RenderState::AlphaRef) & 0xFF) / 255.0f;
        }
        // Most draws share these values, so the buffer is written on a change alone. The mirror
        // must be updated with it, or a later return to the old values would be missed.
        if (memcmp(&fixed, &m_sentFixed, sizeof fixed) != 0) {
            glNamedBufferSubData(m_fixedBlock, 0, sizeof(fixed), &fixed);
            m_sentFixed = fixed;
        }
        glBindBufferBase(GL_UNIFORM_BUFFER, kFixedBlockBinding, m_fixedBlock);
    }

    // Only the span of registers that changed since the last draw goes up.
    static void uploadChanged(GLuint block, const float* now, float* sent, uint32_t registers)
    {
        // Narrows from both ends to one span. If registers 3 and 7 changed, first ends at 3 and
        // last at 8, and registers 3 to 7 go up: 80 bytes at byte 48, with the unchanged 4 to 6 in
        // between. The bytes are compared, so 0.0 and -0.0 count as different and a NaN equals
        // itself.
        uint32_t first = 0, last = registers;
        while (first < registers && memcmp(now + first * 4, sent + first * 4, 16) == 0)
            ++first;
        if (first == registers)
            return;
        while (last > first && memcmp(now + (last - 1) * 4, sent + (last - 1) * 4, 16) == 0)
            --last;
        glNamedBufferSubData(block, GLintptr(first) * 16, GLsizeiptr(last - first) * 16, now + first * 4);
        memcpy(sent + first * 4, now + first * 4, size_t(last - first) * 16);
    }

    void uploadConstants(const DeviceState& state)
    {
        uploadChanged(m_vertexBlock, state.m_vertexConstants, m_sentVertexConstants, kVertexConstantRegisters);
        uploadChanged(m_pixelBlock, state.m_pixelConstants, m_sentPixelConstants, kPixelConstantRegisters);
        // Binding points 0 and 1 are the ones the blob's GLSL names for the vertex and pixel
        // registers.
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_vertexBlock);
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, m_pixelBlock);
    }

    void bindTextures(const DeviceState& state)
    {
        for (uint32_t slot = 0; slot < kSamplerSlots; ++slot) {
            const Texture* texture = state.m_textures[slot];
            const GLuint unit = slot;
            // Has to run even when the binding will not change, because it is also what uploads
            // texture data that moved since the last draw.
            const GLuint name = texture ? sampledTexture(texture) : 0;
            if (name != m_boundTextures[slot]) {
                glBindTextureUnit(unit, name);
                m_boundTextures[slot] = name;
            }
            const uint32_t* ss = state.m_samplerStates[slot];
            // Sampler objects belong to slots, not textures, as the device's sampler states do, so
            // a new texture in a slot needs no new settings. An empty slot is passed over without
            // noting its states; they are compared when a texture arrives.
            if (!texture || (m_samplerValid[slot] && memcmp(ss, m_sentSamplerStates[slot], sizeof m_sentSamplerStates[slot]) == 0))
                continue;
            memcpy(m_sentSamplerStates[slot], ss, sizeof m_sentSamplerStates[slot]);
            m_samplerValid[slot] = true;
            auto s = [ss](SamplerState which) { return ss[uint32_t(which)]; };
            const GLuint sampler = m_samplers[slot];
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(addressOf(s(SamplerState::AddressU))));
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(addressOf(s(SamplerState::AddressV))));
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(addressOf(s(SamplerState::AddressW))));
            const uint32_t b = s(SamplerState::BorderColour);
            const float border[4] = {float((b >> 16) & 0xFF) / 255.0f, float((b >> 8) & 0xFF) / 255.0f,
                                     float(b & 0xFF) / 255.0f, float(b >> 24) / 255.0f};
            glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
            // Comparing with >= lets filters numbered above linear, such as anisotropic, count as
            // linear too.
            const bool magLinear = s(SamplerState::MagFilter) >= kFilterLinear;
            const bool minLinear = s(SamplerState::MinFilter) >= kFilterLinear;
            const uint32_t mip = s(SamplerState::MipFilter);
            // GL puts the mip filter into the minifying one. Linear with a point mip filter gives
            // GL_LINEAR_MIPMAP_NEAREST; with a mip filter below point the plain value stays, and
            // the base level alone is sampled.
            GLenum min = minLinear ? GL_LINEAR : GL_NEAREST;
            if (mip == kFilterPoint)
                min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (mip >= kFilterLinear)
                min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(min));
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
            // MaxMipLevel names the largest level that may be used, which is a lower bound on GL's
            // level of detail: 2 keeps levels 0 and 1 out.
            glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(s(SamplerState::MaxMipLevel)));
            glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, floatOf(s(SamplerState::MipLodBias)));
            const bool anisotropic =
                s(SamplerState::MinFilter) == kFilterAnisotropic || s(SamplerState::MagFilter) == kFilterAnisotropic;
            const uint32_t most = s(SamplerState::MaxAnisotropy);
            // Held between 1 and 16, where 1 means no anisotropy. When neither filter asks for it,
            // the MaxAnisotropy state is ignored.
            glSamplerParameterf(sampler, kGlMaxAnisotropy, anisotropic ? float(most < 1 ? 1 : most > 16 ? 16 : most) : 1.0f);
            // Done when the slot's states change, the first time included. The sampler then stays
            // on its unit, as nothing else in this class binds one there.
            glBindSampler(unit, sampler);
        }
    }

    // Matches the declaration's elements to the program's inputs and binds the streams they read
    // from. False, when the inputs cannot be read from the blob, cancels the draw.
    bool bindVertices(const DeviceState& state, const DrawCall& call)
    {
        const std::vector<fx::InputSemantic>* inputs = vertexInputsOf(state.m_vertexShader);
        if (!inputs)
            return false;
        // The vertex array keeps its attributes between draws. One left enabled from an earlier
        // declaration would go on fetching from a stream this draw may not have set up.
        for (GLuint i = 0; i < m_enabledAttributes; ++i)
            glDisableVertexArrayAttrib(m_vao, i);
        m_enabledAttributes = 0;
        for (const VertexElement& e : state.m_declaration->elements()) {
            // Looks for the input with this element's usage and usage index; its position is the
            // location. If the program reads POSITION0 then TEXCOORD0, a TEXCOORD0 element goes to
            // location 1 wherever it stands in the declaration.
            GLuint location = 0;
            while (location < inputs->size() &&
                   ((*inputs)[location].usage != e.usage || (*inputs)[location].index != e.usageIndex))
                ++location;
            if (location == inputs->size())
                continue; // an element the program does not read
            const VertexFormat f = vertexFormatOf(e.type);
            glEnableVertexArrayAttrib(m_vao, location);
            glVertexArrayAttribFormat(m_vao, location, f.size, f.type, f.normalised, e.offset);
            // Vertex buffer binding points are numbered like the device's streams, so several
            // elements of one stream share the binding made below.
            glVertexArrayAttribBinding(m_vao, location, e.stream);
            // Holds the highest enabled location plus one, not a count. With locations 0 and 3
            // enabled it is 4, and the next draw disables 0 to 3.
            m_enabledAttributes = location + 1 > m_enabledAttributes ? location + 1 : m_enabledAttributes;
        }
        // Locations below the highest enabled one that nothing feeds read
        // as (0, 0, 0, 1), as Direct3D's missing inputs do.
        for (uint32_t stream = 0; stream < kStreamCount; ++stream) {
            const StreamBinding& b = state.m_streams[stream];
            if (call.kind == DrawCall::Kind::UserPointer && stream == 0) {
                // Respecifying the whole buffer copies the caller's vertices before the draw
                // returns and lets the driver hand out fresh memory while an earlier draw still
                // reads the old.
                glNamedBufferData(m_userVertices, GLsizeiptr(call.vertexCount) * call.userStride, call.userVertices,
                                  GL_STREAM_DRAW);
                glVertexArrayVertexBuffer(m_vao, 0, m_userVertices, 0, GLsizei(call.userStride));
                // Stream 0 now points at the user vertices, so its mirror is set to unknown.
                // Otherwise a following draw from the earlier buffer would look already bound and
                // read these vertices.
                m_streamBindings[0] = {};
            } else {
                // bufferFor also uploads changed data, so it is called before the comparison even
                // when the binding stays. A stream without a buffer is wanted as name 0, offset 0
                // and a stride of 16.
                const StreamState wanted{b.buffer ? bufferFor(b.buffer) : 0, b.buffer ? b.offset : 0,
                                         b.buffer ? b.stride : 16};
                if (wanted.name != m_streamBindings[stream].name || wanted.offset != m_streamBindings[stream].offset ||
                    wanted.stride != m_streamBindings[stream].stride) {
                    glVertexArrayVertexBuffer(m_vao, stream, wanted.name, wanted.offset, GLsizei(wanted.stride));
                    m_streamBindings[stream] = wanted;
                }
            }
        }
        return true;
    }

    Tracker* m_tracker;
    Surface* m_backBuffer;
    GLuint m_vao = 0, m_drawFbo = 0, m_readFbo = 0, m_blitFbo = 0;
    GLuint m_userVertices = 0, m_vertexBlock = 0, m_pixelBlock = 0, m_fixedBlock = 0;
    GLuint m_samplers[kSamplerSlots] = {};
    // One more than the highest attribute location the last draw enabled.
    GLuint m_enabledAttributes = 0;
    bool m_attached[kTargetCount] = {};
    // What GL was last given, so that a draw sends only what changed.
    bool m_targetsValid = false;
    // Four colour targets and then depth in the last place, the order in which bindTargets fills
    // them; 0 stands for an empty slot.
    uint32_t m_targetSerials[kTargetCount + 1] = {};
    const Surface* m_targetSurfaces[kTargetCount + 1] = {};
    // These mirrors must start as zeros: the constructor passes them as the first contents of the
    // uniform buffers.
    float m_sentVertexConstants[kVertexConstantRegisters * 4] = {};
    float m_sentPixelConstants[kPixelConstantRegisters * 4] = {};
    FixedBlock m_sentFixed{};
    GLuint m_boundTextures[kSamplerSlots] = {};
    // Needed beside the mirror below, whose initial zeros could equal a slot's real states and
    // leave its sampler unset and unbound.
    bool m_samplerValid[kSamplerSlots] = {};
    uint32_t m_sentSamplerStates[kSamplerSlots][uint32_t(SamplerState::Count)] = {};
    StreamState m_streamBindings[kStreamCount];
    // This and the next are set by bindTargets when targets change. They describe the framebuffer,
    // not the render states, and hold until the next change.
    bool m_attachedDepth = false;
    bool m_depthHasStencil = false;
    // Keyed by the device's object serials (a program by both of its
    // shaders'); never iterated where the order could matter.
    std::unordered_map<uint32_t, GlBuffer> m_buffers;
    // Holds textures and standalone surfaces together, so it relies on their serials coming from
    // one numbering.
    std::unordered_map<uint32_t, GlTexture> m_textures;
    std::unordered_map<uint32_t, GLuint> m_shaders;
    std::unordered_map<uint64_t, GLuint> m_programs;
    std::unordered_map<uint32_t, std::vector<fx::InputSemantic>> m_vertexInputs;
    // Guards m_retired, the one member that other threads write through the listener. The maps and
    // mirrors have no lock and belong to the drawing thread.
    std::mutex m_retiredMutex;
    std::vector<uint32_t> m_retired;
};

// The constructor makes GL calls at once, so the context must be current before it runs. On
// failure the reason is in why and no rasteriser exists.
Rasteriser* makeGlRasteriser(Surface* backBuffer, Tracker* tracker, std::string* why)
{
    if (!gl::makeContextCurrent(why))
        return nullptr;
    return new GlRasteriser(backBuffer, tracker);
}

} // namespace

bool glDeviceBuiltIn() { return true; }

// Builds the same state-keeping device as the headless one and passes the factory, which the
// device side calls to get its rasteriser.
Device* createGlDevice(System* system, const DeviceDesc& desc, std::string* why)
{
    return createStateDevice(system, desc, makeGlRasteriser, why);
}

// Tries the context now rather than at the first device, so that the fallback is settled once for
// the process. Null and an empty string both mean gl without a remark; an unknown word also means
// gl, with a line on stderr. The context is left current on the calling thread.
bool startGraphics(const char* choice)
{
    const std::string wanted = choice ? choice : "";
    if (wanted == "headless") {
        setProcessRasteriser(nullptr);
        return false;
    }
    std::string why;
    if (!gl::makeContextCurrent(&why)) {
        fprintf(stderr, "graphics: headless device (no OpenGL: %s)\n", why.c_str());
        setProcessRasteriser(nullptr);
        return false;
    }
    if (!wanted.empty() && wanted != "gl")
        fprintf(stderr, "graphics: TV_GFX=%s is neither \"headless\" nor \"gl\"; using gl\n", wanted.c_str());
    setProcessRasteriser(makeGlRasteriser);
    return true;
}

// The stored factory pointer is itself the record of the choice, so no separate flag can disagree
// with it.
bool glChosen() { return processRasteriser() == makeGlRasteriser; }

Result readBackSurface(Device* device, Surface* surface)
{
    if (!surface || !surface->pixels())
        return Result::InvalidCall;
    // A device without a rasteriser draws nothing outside its memory, so there is nothing to
    // fetch. Otherwise a false from readBack, for example for a compressed surface, is passed on
    // as InvalidCall.
    Rasteriser* rasteriser = rasteriserOf(device);
    if (!rasteriser)
        return Result::Ok;
    return rasteriser->readBack(surface) ? Result::Ok : Result::InvalidCall;
}

} // namespace plat::gfx
