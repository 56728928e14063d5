// The OpenGL device's cost per draw: 100 one-pixel triangles a frame, each
// after a state change (blending on or off) and a constant write, then a
// finish, through
//   GlDevice: the OpenGL device (its checks, records and state mapping);
//   PlainGl: a plain GL program issuing the same state, constant and draw
//     calls in the same context (the peer; aim: GlDevice <= 1.5x);
//   Headless: the headless device, which checks and records only.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/gfx/device.h"
#include "platform/gfx/fx/shader_blob.h"
#include "platform/gfx/gl/gl_context.h"
#include "platform/gfx/gl/gl_device.h"
#include "tools/bench/ratio_reporter.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace gfx = plat::gfx;

// Both loops, the draws counters and the printed summary share this count, so the two sides issue
// the same work. It is even: draws 0 to 99 give 50 without blending and 50 with it, and since draw
// 99 has it on and draw 0 has it off, the state also flips from one frame to the next.
constexpr int kDraws = 100;

// There is no main here, only tv_entry, so BM_PlainGl has to add one before compiling. The block
// is 256 vec4 registers of 16 bytes, 4096 bytes in all, and only vc[0] is read.
const char* const kVertexGlsl = "#version 450\n"
                                "layout(std140, binding = 0) uniform tv_VertexRegisters { vec4 vc[256]; };\n"
                                "layout(location = 0) in vec4 position;\n"
                                "layout(location = 0) out vec4 vColour;\n"
                                "void tv_entry() { gl_Position = position; vColour = vc[0]; }\n";
const char* const kPixelGlsl = "#version 450\n"
                               "layout(location = 0) in vec4 vColour;\n"
                               "layout(location = 0) out vec4 tv_colour0;\n"
                               "void tv_entry() { tv_colour0 = vColour; }\n";

// Positions are already in clip space with w = 1. In a 256-pixel target a leg of 0.01 is 0.01 x
// 128 = 1.28 pixels, so only the centre of the corner pixel is covered and filling adds next to
// nothing to the cost of a draw.
const float kTriangle[3][4] = {{-1, 1, 0.5f, 1}, {-0.99f, 1, 0.5f, 1}, {-1, 0.99f, 0.5f, 1}};

std::vector<uint8_t> blob(gfx::fx::ShaderKind kind, const char* glsl)
{
    gfx::fx::ShaderDesc desc;
    desc.kind = kind;
    // The usage and index given here are the same pair as in the vertex declaration of
    // drawThroughDevice. The pixel shader lists no inputs.
    if (kind == gfx::fx::ShaderKind::Vertex)
        desc.inputs = {{gfx::DeclUsage::Position, 0}};
    desc.glsl = glsl;
    std::vector<uint8_t> out;
    gfx::fx::writeShaderBlob(desc, &out);
    return out;
}

// Runs the same setup and the same calls on either device; only the device's creation and the
// closing glFinish depend on gl, so the two results can be compared directly.
void drawThroughDevice(benchmark::State& state, bool gl)
{
    gfx::System system;
    std::string why;
    const gfx::DeviceDesc desc{nullptr, 256, 256, gfx::Format::A8R8G8B8};
    gfx::Device* device = gl ? gfx::createGlDevice(&system, desc, &why) : gfx::createHeadlessDevice(&system, desc);
    // The benchmark is reported as skipped, with the reason, and the function leaves before
    // anything else is made, so there is nothing to release.
    if (!device) {
        state.SkipWithError(("no device: " + why).c_str());
        return;
    }
    device->recorder().setCountOnly(true);
    const std::vector<uint8_t> vs = blob(gfx::fx::ShaderKind::Vertex, kVertexGlsl);
    const std::vector<uint8_t> ps = blob(gfx::fx::ShaderKind::Pixel, kPixelGlsl);
    gfx::Shader* v = nullptr;
    gfx::Shader* p = nullptr;
    gfx::VertexBuffer* vb = nullptr;
    gfx::VertexDeclaration* decl = nullptr;
    const gfx::VertexElement element{0, 0, gfx::DeclType::Float4, 0, gfx::DeclUsage::Position, 0};
    device->createVertexShader(vs.data(), uint32_t(vs.size()), &v);
    device->createPixelShader(ps.data(), uint32_t(ps.size()), &p);
    device->createVertexDeclaration(&element, 1, &decl);
    // Three vertices of four floats take 48 bytes; the stream's stride below is one row, 16 bytes.
    device->createVertexBuffer(sizeof kTriangle, 0, gfx::Pool::Managed, &vb);
    void* data = nullptr;
    vb->lock(0, 0, &data, 0);
    std::memcpy(data, kTriangle, sizeof kTriangle);
    vb->unlock();
    device->setVertexShader(v);
    device->setPixelShader(p);
    device->setVertexDeclaration(decl);
    device->setStreamSource(0, vb, 0, sizeof kTriangle[0]);
    float colour[4] = {1, 0, 0, 1};
    for (auto _ : state) {
        device->beginScene();
        for (int i = 0; i < kDraws; ++i) {
            device->setRenderState(gfx::RenderState::AlphaBlendEnable, i & 1);
            // Green takes a new value for each draw, 0.25 at i = 25 for example, so a constant
            // write never repeats the one before it.
            colour[1] = float(i) / kDraws;
            device->setVertexShaderConstantF(0, colour, 1);
            device->drawPrimitive(gfx::Primitive::TriangleList, 0, 1);
        }
        device->endScene();
        device->present();
        // Waits for the GL work of this frame, so that it is charged to its own iteration and does
        // not pile up for a later one. The headless device issues no GL work to wait for.
        if (gl)
            glFinish();
    }
    // The rate flag multiplies the value by the iterations and divides by the time, giving draws
    // per second: a frame of 50 us would show 2 million.
    state.counters["draws"] = benchmark::Counter(double(kDraws), benchmark::Counter::kIsIterationInvariantRate);
    // The casts give the braced list one element type, which the loop needs to deduce it. The
    // objects are released before the device that made them.
    for (gfx::Object* o : {static_cast<gfx::Object*>(v), static_cast<gfx::Object*>(p),
                           static_cast<gfx::Object*>(vb), static_cast<gfx::Object*>(decl)})
        o->release();
    device->release();
}

void BM_GlDevice(benchmark::State& state) { drawThroughDevice(state, true); }
BENCHMARK(BM_GlDevice)->Unit(benchmark::kMicrosecond);

void BM_Headless(benchmark::State& state) { drawThroughDevice(state, false); }
BENCHMARK(BM_Headless)->Unit(benchmark::kMicrosecond);

// The null length makes GL read up to the terminating zero. GL copies the source during
// glShaderSource, so text need not outlive the call.
GLuint compile(GLenum kind, const std::string& text)
{
    const GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Mirrors the setup of drawThroughDevice with direct state access calls, which need OpenGL 4.5,
// the level the shaders ask for too. A change to the work in one loop has to be made in the other,
// or the ratio stops comparing like with like.
void BM_PlainGl(benchmark::State& state)
{
    std::string why;
    if (!plat::gfx::gl::makeContextCurrent(&why)) {
        state.SkipWithError(("no OpenGL: " + why).c_str());
        return;
    }
    const std::string main = "void main() { tv_entry(); }\n";
    const GLuint program = glCreateProgram();
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexGlsl + main);
    const GLuint ps = compile(GL_FRAGMENT_SHADER, kPixelGlsl + main);
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glLinkProgram(program);
    GLuint vao = 0, vb = 0, ubo = 0, fbo = 0, target = 0;
    glCreateVertexArrays(1, &vao);
    glCreateBuffers(1, &vb);
    glCreateBuffers(1, &ubo);
    glNamedBufferData(vb, sizeof kTriangle, kTriangle, GL_STATIC_DRAW);
    // As large as the shader's 256 registers. The contents start undefined, which does no harm
    // because vc[0] is written before the first draw and no other register is read.
    glNamedBufferData(ubo, 256 * 16, nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexArrayAttrib(vao, 0);
    glVertexArrayAttribFormat(vao, 0, 4, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao, 0, 0);
    glVertexArrayVertexBuffer(vao, 0, vb, 0, sizeof kTriangle[0]);
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    glTextureStorage2D(target, 1, GL_RGBA8, 256, 256);
    glCreateFramebuffers(1, &fbo);
    // Drawing goes to a texture of the same 256 x 256 size as the device's, so the loop needs no
    // window and no present.
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewport(0, 0, 256, 256);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo);
    // With these factors blending yields the source colour unchanged, so switching it on or off
    // alters the state but not the pixel.
    glBlendFunc(GL_ONE, GL_ZERO);
    float colour[4] = {1, 0, 0, 1};
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            if (i & 1)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            colour[1] = float(i) / kDraws;
            // Updates 16 bytes, one register, as the device's constant write does.
            glNamedBufferSubData(ubo, 0, sizeof colour, colour);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFinish();
    }
    state.counters["draws"] = benchmark::Counter(double(kDraws), benchmark::Counter::kIsIterationInvariantRate);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    const GLuint buffers[] = {vb, ubo};
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
    // Shaders still attached are only marked for deletion; GL frees them when the program goes.
    // The program is still current, so it is kept in turn until it is no longer in use.
    glDeleteShader(vs);
    glDeleteShader(ps);
    glDeleteProgram(program);
}
BENCHMARK(BM_PlainGl)->Unit(benchmark::kMicrosecond);

void printRatios(const RatioReporter& runs)
{
    // A ratio needs both runs, and a benchmark filter may have left one out. Both are registered
    // in microseconds, so the units cancel.
    if (runs.has("BM_GlDevice") && runs.has("BM_PlainGl"))
        std::printf("\nOpenGL device / plain GL issuing the same calls, per frame of %d draws, same run: %.2f "
                    "(aim <= 1.50)\n",
                    kDraws, runs.cpuTime("BM_GlDevice") / runs.cpuTime("BM_PlainGl"));
    if (runs.has("BM_Headless") && runs.has("BM_PlainGl"))
        std::printf("Headless device / plain GL, same run: %.2f\n",
                    runs.cpuTime("BM_Headless") / runs.cpuTime("BM_PlainGl"));
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithSummary(argc, argv, printRatios);
}
