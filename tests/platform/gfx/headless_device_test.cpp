// The headless device: its rules, its memory and its records.
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "tests/support/env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace plat::gfx {
namespace {

// Tests a graphics device through its own interface, by the results its calls return, the
// violations its tracker reports and the states and draws its recorder keeps. The fixture makes a
// 64 by 32 headless device for each test and routes violations into a log; the parameterised suite
// near the end makes devices through System::createDevice, once per backend. Tests unbind and
// release what they made before the device goes, because a live object at that point is itself a
// violation. Exact comparisons of the log therefore check both that a rule fired and that nothing
// else did. A short registry test stands between the two suites.
struct GfxViolationLog {
    std::vector<Violation> violations;
};

// Appends in the order of the reports, which lets tests compare sequences. The user pointer must
// be the GfxViolationLog given to setHandler, since the cast back is unchecked, and that log has
// to live until the device is released.
void collectGfxViolation(void* user, Violation violation, const char*)
{
    static_cast<GfxViolationLog*>(user)->violations.push_back(violation);
}

// TearDown runs before the members are destroyed, so the system and the log are still there when
// the device's release reads or reports to them.
class HeadlessDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = createHeadlessDevice(&system, DeviceDesc{nullptr, 64, 32, Format::Unknown});
        // A fatal failure in SetUp skips the test body but still runs TearDown, which is one
        // reason TearDown checks for null.
        ASSERT_NE(device, nullptr);
        device->tracker().setHandler(collectGfxViolation, &seen);
    }
    void TearDown() override
    {
        // Also null after a test that releases the device itself and clears the pointer.
        if (device)
            device->release();
    }
    // Hands the caller the one reference from creation. The checks are EXPECT, not ASSERT, because
    // ASSERT returns from the function without a value and would not compile here.
    Shader* shader(bool vertex)
    {
        const std::vector<uint8_t> code = testing::emptyShaderBlob(vertex);
        Shader* out = nullptr;
        EXPECT_EQ(vertex ? device->createVertexShader(code.data(), uint32_t(code.size()), &out)
                         : device->createPixelShader(code.data(), uint32_t(code.size()), &out),
                  Result::Ok);
        return out;
    }

    System system;
    Device* device = nullptr;
    GfxViolationLog seen;
};

TEST_F(HeadlessDeviceTest, LockRules)
{
    VertexBuffer* fixed = nullptr;
    VertexBuffer* dynamic = nullptr;
    ASSERT_EQ(device->createVertexBuffer(64, 0, Pool::Managed, &fixed), Result::Ok);
    ASSERT_EQ(device->createVertexBuffer(64, kUsageDynamic | kUsageWriteOnly, Pool::Default, &dynamic), Result::Ok);
    void* data = nullptr;
    // The field first is the result of the first lock in each pass; the steps after it are the
    // same for every buffer that could be locked.
    struct Case {
        Buffer* buffer;
        uint32_t flags;
        Result first;
    } cases[] = {
        {fixed, 0, Result::Ok},
        {fixed, kLockDiscard, Result::InvalidCall}, // discard needs a dynamic buffer
        {dynamic, kLockNoOverwrite, Result::Ok},
        {dynamic, kLockDiscard | kLockNoDirtyUpdate, Result::Ok},
    };
    for (const Case& c : cases) {
        seen.violations.clear();
        EXPECT_EQ(c.buffer->lock(0, 0, &data, c.flags), c.first);
        if (c.first != Result::Ok) {
            // A refused lock leaves nothing to unlock, so the rest of the pass is skipped and the
            // next case starts with an unlocked buffer.
            EXPECT_EQ(seen.violations, std::vector<Violation>{Violation::LockNotAllowed});
            continue;
        }
        // Offset 0 and size 0 lock the whole buffer, which is why all 64 bytes may be written.
        memset(data, 0xAB, 64);
        // A second lock before the unlock is refused and leaves one lock.
        EXPECT_EQ(c.buffer->lock(0, 0, &data, c.flags), Result::InvalidCall);
        // The refusal also clears the caller's pointer, so the address from the first lock cannot
        // be used by mistake as if the second had worked.
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(c.buffer->unlock(), Result::Ok);
        // If the refused lock had been counted, this second unlock would succeed.
        EXPECT_EQ(c.buffer->unlock(), Result::InvalidCall);
        // Two entries exactly: the accepted lock and the matching unlock reported nothing.
        EXPECT_EQ(seen.violations, (std::vector<Violation>{Violation::DoubleLock, Violation::UnlockNotLocked}));
        // Byte 63 is the last of the 64 and shows that the write through the locked pointer
        // reached the buffer's own storage.
        EXPECT_EQ(testing::bufferBytes(c.buffer)[63], 0xAB);
    }
    // release returns the references left, so 0 means that neither the locks nor the refusals kept
    // one.
    EXPECT_EQ(fixed->release(), 0u);
    EXPECT_EQ(dynamic->release(), 0u);
}

TEST_F(HeadlessDeviceTest, ResourcesPastTheMemoryAreRefusedWithoutAViolation)
{
    VertexBuffer* huge = nullptr;
    // The size is 64 MiB short of 4 GiB and still fits the 32-bit argument, so the refusal is
    // about memory and not about a wrapped number.
    EXPECT_EQ(device->createVertexBuffer(0xFC000000u, 0, Pool::Managed, &huge), Result::OutOfMemory);
    EXPECT_EQ(huge, nullptr);
    Texture* texture = nullptr;
    // 8192 x 8192 texels of 16 bytes are 1 GiB for a single level.
    EXPECT_EQ(device->createTexture(8192, 8192, 1, 0, Format::A32B32G32R32F, Pool::Managed, &texture),
              Result::OutOfMemory);
    // Running out of memory is reported by the result alone; violations are kept for calls that
    // break a rule.
    EXPECT_TRUE(seen.violations.empty());
}

TEST_F(HeadlessDeviceTest, ClearFillsTheViewportInTheTargetsFormat)
{
    // The same clear colour goes into both formats. A8R8G8B8 stores its alpha 0x7F, while X8R8G8B8
    // has no alpha and reads back 0xFF.
    struct Case {
        Format format;
        uint32_t expected;
    } cases[] = {{Format::A8R8G8B8, 0x7FFF19CCu}, {Format::X8R8G8B8, 0xFFFF19CCu}};
    for (const Case& c : cases) {
        Surface* target = nullptr;
        ASSERT_EQ(device->createRenderTarget(8, 8, c.format, &target), Result::Ok);
        ASSERT_EQ(device->setRenderTarget(0, target), Result::Ok);
        // Setting target 0 made the viewport the whole target.
        Viewport whole{};
        device->getViewport(&whole);
        EXPECT_EQ(whole.width, 8u);
        // Starts at x 2, y 3 and is 4 wide and 2 high, so it covers x 2 to 5 and y 3 to 4: 8 of
        // the 64 pixels. It must follow setRenderTarget, which would replace it with the whole
        // target.
        ASSERT_EQ(device->setViewport(Viewport{2, 3, 4, 2, 0.0f, 1.0f}), Result::Ok);
        ASSERT_EQ(device->clear(kClearTarget, 0x7FFF19CCu, 1.0f, 0), Result::Ok);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
                // Pixels outside must still be 0, which relies on a new target starting at zero as
                // well as on the clear staying inside the viewport.
                EXPECT_EQ(target->pixel32(x, y), inside ? c.expected : 0u) << x << "," << y;
            }
        // The device holds a reference to its bound target, so target must be unbound before its
        // release can return 0. Slot 0 does not take null, hence the back buffer.
        device->setRenderTarget(0, testing::backBuffer(device));
        EXPECT_EQ(target->release(), 0u);
    }
    // A null target 0 is invalid.
    EXPECT_EQ(device->setRenderTarget(0, nullptr), Result::InvalidCall);
}

// The colour write mask decides which channels a clear writes: a bake
// whitens only the red channel of its map this way.
TEST_F(HeadlessDeviceTest, ClearWritesOnlyTheChannelsTheWriteMaskLetsThrough)
{
    // Bit 0x1 is red, 0x2 green, 0x4 blue and 0x8 alpha, while the pixel is read as alpha, red,
    // green, blue from the top byte. Mask 0x1 thus changes only the second byte, 0x22 to 0xBB, and
    // 0x7 keeps only the alpha 0x11.
    struct Case {
        uint32_t mask;
        uint32_t expected; // over 0x11223344, cleared with 0xAABBCCDD
    } cases[] = {{0xF, 0xAABBCCDDu}, {0x1, 0x11BB3344u}, {0x7, 0x11BBCCDDu}, {0x8, 0xAA223344u}, {0x0, 0x11223344u}};
    Surface* target = nullptr;
    ASSERT_EQ(device->createRenderTarget(4, 4, Format::A8R8G8B8, &target), Result::Ok);
    ASSERT_EQ(device->setRenderTarget(0, target), Result::Ok);
    for (const Case& c : cases) {
        // The full mask lets the base colour reach all four channels, so each case starts from
        // 0x11223344 whatever the last one left.
        device->setRenderState(RenderState::ColourWriteEnable, 0xF);
        ASSERT_EQ(device->clear(kClearTarget, 0x11223344u, 1.0f, 0), Result::Ok);
        device->setRenderState(RenderState::ColourWriteEnable, c.mask);
        ASSERT_EQ(device->clear(kClearTarget, 0xAABBCCDDu, 1.0f, 0), Result::Ok);
        // The first and the last pixel of the 4 x 4 target stand for the whole of it.
        EXPECT_EQ(target->pixel32(0, 0), c.expected) << c.mask;
        EXPECT_EQ(target->pixel32(3, 3), c.expected) << c.mask;
    }
    device->setRenderState(RenderState::ColourWriteEnable, 0xF);
    device->setRenderTarget(0, testing::backBuffer(device));
    EXPECT_EQ(target->release(), 0u);
}

TEST_F(HeadlessDeviceTest, StateLogKeepsCallOrderAndCountOnlyKeepsCounts)
{
    device->setRenderState(RenderState::ZEnable, 1);
    device->setRenderState(RenderState::AlphaRef, 127);
    // Sampler numbers are not one continuous range: 258 is accepted here and 256 is refused below.
    device->setSamplerState(258, SamplerState::MinFilter, kFilterLinear);
    const auto& states = device->recorder().states();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[1].state, uint32_t(RenderState::AlphaRef));
    EXPECT_EQ(states[1].value, 127u);
    EXPECT_EQ(states[2].sampler, 258u);
    // Reading the value back shows that a write is applied to the device as well as logged.
    EXPECT_EQ(device->getSamplerState(258, SamplerState::MinFilter), uint32_t(kFilterLinear));
    // A refused write must not be counted, or the total below would be 5 and not 4.
    EXPECT_EQ(device->setSamplerState(256, SamplerState::MinFilter, 1), Result::InvalidCall);

    // From here the list stays at its 3 entries while the counter goes on to 4. The device still
    // applies the write, so code under test behaves the same in either mode.
    device->recorder().setCountOnly(true);
    device->setRenderState(RenderState::ZEnable, 0);
    EXPECT_EQ(device->recorder().states().size(), 3u);
    EXPECT_EQ(device->recorder().stateWriteCount(), 4u);
    EXPECT_EQ(device->getRenderState(RenderState::ZEnable), 0u);
}

TEST_F(HeadlessDeviceTest, ReferenceCountsReachZeroAndUseAfterReleaseIsCaught)
{
    Texture* texture = nullptr;
    ASSERT_EQ(device->createTexture(16, 16, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &texture),
              Result::Ok);
    Surface* surface = nullptr;
    ASSERT_EQ(texture->getSurfaceLevel(0, &surface), Result::Ok);
    EXPECT_EQ(texture->refCount(), 2u); // the surface counts on its texture
    EXPECT_EQ(device->setTexture(257, texture), Result::Ok);
    EXPECT_EQ(texture->refCount(), 3u); // and the device holds what is bound
    EXPECT_EQ(device->setTexture(257, nullptr), Result::Ok);
    // The texture was back at 2 after the unbind; the surface gives up its share and the returned
    // 1 is the creator's own reference.
    EXPECT_EQ(surface->release(), 1u);
    EXPECT_EQ(texture->release(), 0u);
    EXPECT_TRUE(seen.violations.empty());
    // The count is already zero, so the device has to recognise a released object and refuse the
    // bind instead of taking a new reference.
    EXPECT_EQ(device->setTexture(0, texture), Result::InvalidCall);
    EXPECT_EQ(seen.violations, std::vector<Violation>{Violation::UseAfterRelease});
}

TEST_F(HeadlessDeviceTest, LiveObjectsAreReportedAtRelease)
{
    IndexBuffer* leaked = nullptr;
    ASSERT_EQ(device->createIndexBuffer(8, 0, Format::Index16, Pool::Managed, &leaked), Result::Ok);
    // The list is in creation order: the back buffer comes first, so the leaked index buffer is
    // entry 1.
    std::vector<std::string> live = device->tracker().liveObjects();
    // The back buffer is the device's own and goes with it.
    ASSERT_EQ(live.size(), 2u);
    EXPECT_NE(live[1].find("IndexBuffer"), std::string::npos);
    // The leaked buffer does not keep the device alive: its count still reaches 0.
    EXPECT_EQ(device->release(), 0u);
    // Keeps TearDown from releasing the device a second time.
    device = nullptr;
    EXPECT_EQ(seen.violations, std::vector<Violation>{Violation::LiveObjectAtRelease});
}

TEST_F(HeadlessDeviceTest, DeclarationsAreRefusedForBadElements)
{
    // Accepted alone at the end of the test, so the refusals of the pairs below do not come from
    // this element.
    const VertexElement good{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0};
    struct Case {
        VertexElement element;
        uint32_t declTypes;
    } cases[] = {
        {{16, 0, DeclType::Float3, 0, DeclUsage::Position, 0}, kDeclAll},       // no stream 16
        {{0, 2, DeclType::Float3, 0, DeclUsage::Position, 0}, kDeclAll},        // misaligned offset
        {{0, 0, DeclType::Unused, 0, DeclUsage::Position, 0}, kDeclAll},        // no type
        {{0, 0, DeclType::UShort2N, 0, DeclUsage::TexCoord, 0}, kDeclShort2N},  // not offered by the caps
    };
    for (const Case& c : cases) {
        // The device consults the system's declaration types when a declaration is created, so a
        // change made after the device exists still takes effect.
        system.setDeclTypes(c.declTypes);
        VertexDeclaration* declaration = nullptr;
        const VertexElement elements[2] = {good, c.element};
        EXPECT_EQ(device->createVertexDeclaration(elements, 2, &declaration), Result::InvalidCall);
        EXPECT_EQ(declaration, nullptr);
    }
    system.setDeclTypes(kDeclAll);
    // Eight copies of one element are refused as a set, although a single one passes.
    VertexElement eight[8];
    for (VertexElement& e : eight)
        e = good;
    VertexDeclaration* declaration = nullptr;
    EXPECT_EQ(device->createVertexDeclaration(eight, 8, &declaration), Result::InvalidCall);
    // The test hook makes the device refuse even a good declaration, which lets callers' failure
    // paths be exercised. It has to be switched off again before the same call can succeed.
    testing::refuseDeclarations(device, true);
    EXPECT_EQ(device->createVertexDeclaration(&good, 1, &declaration), Result::InvalidCall);
    testing::refuseDeclarations(device, false);
    ASSERT_EQ(device->createVertexDeclaration(&good, 1, &declaration), Result::Ok);
    EXPECT_EQ(declaration->release(), 0u);
}

TEST_F(HeadlessDeviceTest, DrawRulesAndRecords)
{
    // Outside a scene, without a declaration or shaders: each is named.
    EXPECT_EQ(device->drawPrimitive(Primitive::TriangleList, 0, 1), Result::InvalidCall);
    // The draw does not stop at the first broken rule; it reports them all, in this order.
    EXPECT_EQ(seen.violations, (std::vector<Violation>{Violation::DrawOutsideScene,
                                                       Violation::DrawWithoutDeclaration,
                                                       Violation::DrawWithoutShaders}));
    seen.violations.clear();
    const VertexElement position{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0};
    VertexDeclaration* declaration = nullptr;
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    ASSERT_EQ(device->createVertexDeclaration(&position, 1, &declaration), Result::Ok);
    // Three vertices of one Float3, 12 bytes each. With the stride of 12 set below, the stream
    // holds vertices 0 to 2.
    ASSERT_EQ(device->createVertexBuffer(3 * 12, 0, Pool::Managed, &vertices), Result::Ok);
    ASSERT_EQ(device->createIndexBuffer(4 * 2, 0, Format::Index16, Pool::Managed, &indices), Result::Ok);
    void* data = nullptr;
    ASSERT_EQ(indices->lock(0, 0, &data, 0), Result::Ok);
    // The fourth index is there on purpose: it lies inside the index buffer but names a vertex the
    // stream does not have.
    const uint16_t values[4] = {0, 1, 2, 3};
    memcpy(data, values, sizeof values);
    indices->unlock();
    Shader* vs = shader(true);
    Shader* ps = shader(false);
    device->setVertexDeclaration(declaration);
    device->setVertexShader(vs);
    device->setPixelShader(ps);
    device->setStreamSource(0, vertices, 0, 12);
    device->setIndices(indices);
    ASSERT_EQ(device->beginScene(), Result::Ok);
    device->beginEvent(0xFF0000, u"Frame");
    device->beginEvent(0xFF0000, u"Opaque");
    // Reads indices 0 to 2, which name vertices 0 to 2, so both buffers are large enough.
    EXPECT_EQ(device->drawIndexedPrimitive(Primitive::TriangleList, 0, 0, 3, 0, 1), Result::Ok);
    // Past the index buffer.
    EXPECT_EQ(device->drawIndexedPrimitive(Primitive::TriangleList, 0, 0, 3, 2, 1), Result::InvalidCall);
    // Index 3 reads past the stream's three vertices, when asked to check.
    testing::checkStreamCapacity(device, true);
    // Starting at index 1 stays within the index buffer and reads the values 1, 2 and 3; vertex 3
    // would begin at byte 36 of a 36-byte buffer.
    EXPECT_EQ(device->drawIndexedPrimitive(Primitive::TriangleList, 0, 0, 3, 1, 1), Result::InvalidCall);
    EXPECT_EQ(seen.violations,
              (std::vector<Violation>{Violation::IndexOutsideBuffer, Violation::IndexOutsideStream}));
    // endEvent returns the depth of the level it closed, counted from 0, and a negative number
    // when no event is open.
    EXPECT_EQ(device->endEvent(), 1);
    EXPECT_EQ(device->endEvent(), 0);
    EXPECT_EQ(device->endEvent(), -1);
    ASSERT_EQ(device->endScene(), Result::Ok);
    // Four draws were tried and one was accepted; refused draws leave no record.
    ASSERT_EQ(device->recorder().draws().size(), 1u);
    const DrawRecord& draw = device->recorder().draws()[0];
    // The path was stored at the time of the draw, from the events open then, so it survives their
    // end.
    EXPECT_EQ(draw.markerPath, "Frame/Opaque");
    EXPECT_EQ(draw.streams[0].buffer, vertices);
    EXPECT_EQ(draw.streams[0].stride, 12u);
    EXPECT_EQ(draw.indices, indices);
    // No viewport was set in this test, so this is the width of the fixture's back buffer.
    EXPECT_EQ(draw.viewport.width, 64u);
    // Each binding holds a reference, so all of them are dropped before the releases below can
    // return 0.
    device->setVertexDeclaration(nullptr);
    device->setVertexShader(nullptr);
    device->setPixelShader(nullptr);
    device->setStreamSource(0, nullptr, 0, 0);
    device->setIndices(nullptr);
    for (Object* object : std::vector<Object*>{declaration, vertices, indices, vs, ps})
        EXPECT_EQ(object->release(), 0u);
}

TEST_F(HeadlessDeviceTest, ShadersComeOnlyFromBlobsOfTheirKind)
{
    const std::vector<uint8_t> vs = testing::emptyShaderBlob(true);
    const std::vector<uint8_t> ps = testing::emptyShaderBlob(false);
    const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The field ok stands for two things at once: the call succeeds and it hands back a shader. A
    // refusal must give neither.
    struct Case {
        const char* what;
        bool vertex;
        const uint8_t* code;
        size_t size;
        bool ok;
    };
    // The last case passes the right data with a size 4 bytes too small, so a blob that merely
    // starts correctly is not enough.
    const Case cases[] = {
        {"vertex blob", true, vs.data(), vs.size(), true},
        {"pixel blob", false, ps.data(), ps.size(), true},
        {"pixel blob as vertex", true, ps.data(), ps.size(), false},
        {"vertex blob as pixel", false, vs.data(), vs.size(), false},
        {"not a blob", true, junk, sizeof junk, false},
        {"cut short", true, vs.data(), vs.size() - 4, false},
    };
    for (const Case& c : cases) {
        // With a null start, a refusal that forgot to write the pointer would go unnoticed.
        Shader* out = reinterpret_cast<Shader*>(&seen); // must be overwritten
        const Result result = c.vertex ? device->createVertexShader(c.code, uint32_t(c.size), &out)
                                       : device->createPixelShader(c.code, uint32_t(c.size), &out);
        EXPECT_EQ(result == Result::Ok, c.ok) << c.what;
        EXPECT_EQ(out != nullptr, c.ok) << c.what;
        if (out)
            out->release();
    }
    // Bad shader code is answered by the result alone, without a violation.
    EXPECT_TRUE(seen.violations.empty());
}

TEST_F(HeadlessDeviceTest, ConstantRegisterFilesAndTheirDrawSnapshot)
{
    // A write is accepted when first + count stays within the file: 256 registers for vertex
    // shaders and 224 for pixel shaders. So 252 + 4 = 256 passes and 253 + 4 = 257 fails, and a
    // count of 0 is allowed.
    struct Case {
        bool vertex;
        uint32_t first, count;
        bool ok;
    };
    const Case cases[] = {
        {true, 0, 1, true},    {true, 252, 4, true},   {true, 253, 4, false}, {true, 256, 1, false},
        {false, 220, 4, true}, {false, 221, 4, false}, {false, 224, 1, false}, {false, 0, 0, true},
    };
    // Sixteen floats fill four registers, the largest count used below. The values run from 1 to
    // 16, so each float tells which source position it came from.
    std::vector<float> values(16);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i + 1);
    for (const Case& c : cases) {
        const Result result = c.vertex ? device->setVertexShaderConstantF(c.first, values.data(), c.count)
                                       : device->setPixelShaderConstantF(c.first, values.data(), c.count);
        EXPECT_EQ(result == Result::Ok, c.ok) << c.vertex << " " << c.first << "+" << c.count;
    }
    // Refused writes left the ends of the files as the accepted ones wrote them.
    EXPECT_EQ(device->vertexShaderConstants()[255 * 4 + 3], 16.0f);
    // The same check for pixel register 223: 13 from the accepted write at 220, where a clipped
    // write at 221 would leave 9.
    EXPECT_EQ(device->pixelShaderConstants()[223 * 4], 13.0f);
    // The one-register write at 0 must not run on into register 1, which would then start with 5.
    EXPECT_EQ(device->vertexShaderConstants()[4], 0.0f);

    const VertexElement position{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0};
    VertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device->createVertexDeclaration(&position, 1, &declaration), Result::Ok);
    Shader* vs = shader(true);
    Shader* ps = shader(false);
    device->setVertexDeclaration(declaration);
    device->setVertexShader(vs);
    device->setPixelShader(ps);
    ASSERT_EQ(device->beginScene(), Result::Ok);
    // A point list is accepted here with no stream bound; only the declaration and both shaders
    // are in place.
    ASSERT_EQ(device->drawPrimitive(Primitive::PointList, 0, 1), Result::Ok);
    // Replaces register 0 with 5 to 8 between the draws, so a record that only pointed at the live
    // constants would show 5 for both.
    device->setVertexShaderConstantF(0, values.data() + 4, 1);
    ASSERT_EQ(device->drawPrimitive(Primitive::PointList, 0, 1), Result::Ok);
    device->endScene();
    const auto& draws = device->recorder().draws();
    ASSERT_EQ(draws.size(), 2u);
    // A record holds the whole register file of four floats each, not just the registers that were
    // written.
    ASSERT_EQ(draws[0].vertexConstants.size(), 256u * 4);
    ASSERT_EQ(draws[0].pixelConstants.size(), 224u * 4);
    EXPECT_EQ(draws[0].vertexConstants[0], 1.0f);
    EXPECT_EQ(draws[1].vertexConstants[0], 5.0f); // each draw keeps its own
    device->setVertexDeclaration(nullptr);
    device->setVertexShader(nullptr);
    device->setPixelShader(nullptr);
    for (Object* object : std::vector<Object*>{declaration, vs, ps})
        EXPECT_EQ(object->release(), 0u);
}

TEST_F(HeadlessDeviceTest, TextureSampledWhileItIsTheTargetIsCaught)
{
    Texture* texture = nullptr;
    ASSERT_EQ(device->createTexture(4, 4, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &texture),
              Result::Ok);
    Surface* surface = nullptr;
    texture->getSurfaceLevel(0, &surface);
    // Slot 1 is used so that the check is shown to cover more than the first target.
    device->setRenderTarget(1, surface);
    device->setTexture(3, texture);
    device->beginScene();
    device->drawPrimitive(Primitive::PointList, 0, 1);
    device->endScene();
    // The log is searched instead of compared, because this draw also has no declaration and no
    // shaders and those are reported too.
    EXPECT_NE(std::find(seen.violations.begin(), seen.violations.end(), Violation::SampledWhileTarget),
              seen.violations.end());
    // Both bindings and the surface hold on to the texture, so all three must go before its
    // release returns 0. Unlike slot 0, target slot 1 is emptied with null.
    device->setTexture(3, nullptr);
    device->setRenderTarget(1, nullptr);
    surface->release();
    EXPECT_EQ(texture->release(), 0u);
}

} // namespace
} // namespace plat::gfx

#include "platform/sys/registry.h"

TEST(SysRegistry, ValuesAreAbsentUntilSet)
{
    // Neither 0 nor the 1 stored later, so a read that wrongly writes to the output is noticed.
    uint32_t value = 7;
    // The stored values are shared by the whole process, so anything an earlier test left is
    // dropped first.
    plat::sys::registry::clear();
    EXPECT_FALSE(plat::sys::registry::readValue("SOFTWARE\\Microsoft\\Direct3D", "LoadDebugRuntime", &value));
    // A failed read leaves the output alone, which lets callers load a default before they ask.
    EXPECT_EQ(value, 7u);
    plat::sys::registry::setValue("SOFTWARE\\Microsoft\\Direct3D", "LoadDebugRuntime", 1);
    EXPECT_TRUE(plat::sys::registry::readValue("SOFTWARE\\Microsoft\\Direct3D", "LoadDebugRuntime", &value));
    EXPECT_EQ(value, 1u);
    plat::sys::registry::removeValue("SOFTWARE\\Microsoft\\Direct3D", "LoadDebugRuntime");
    EXPECT_FALSE(plat::sys::registry::readValue("SOFTWARE\\Microsoft\\Direct3D", "LoadDebugRuntime", &value));
}

namespace plat::gfx {
namespace {

// The loss the environment schedules: lost at the n-th present, lost for m
// checks, then waiting for its reset; nothing is shown meanwhile.
// The loss, reset and leak rules are the same on both devices: each test
// below runs on the device System::createDevice makes for either choice.
class DeviceLoss : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // The parameter is a C string; wrapping it in std::string compares the text and not the
        // address. The headless case starts nothing and relies on headless being the current
        // choice.
        if (std::string(GetParam()) == "gl" && !startGraphics("gl"))
            GTEST_SKIP() << "no OpenGL context (the reason is on stderr)";
    }
    // Runs after a skipped test as well, so a gl choice does not carry over into the next test.
    void TearDown() override { startGraphics("headless"); }
};
INSTANTIATE_TEST_SUITE_P(BothDevices, DeviceLoss, ::testing::Values("headless", "gl"));

TEST_P(DeviceLoss, TheEnvironmentsScheduleLosesAndTheResetEndsIt)
{
    // The text is n,m and each present is followed by one check. With 3,2 the third present loses
    // the device, two checks report it lost and the next asks for the reset. Without m there is
    // one lost check; with m = 0 the first check after the loss already asks for the reset.
    struct Case {
        const char* text;
        std::vector<Result> checks; // testCooperativeLevel after each present, from the first
    } cases[] = {
        {"3,2", {Result::Ok, Result::Ok, Result::DeviceLost, Result::DeviceLost, Result::DeviceNotReset}},
        {"2", {Result::Ok, Result::DeviceLost, Result::DeviceNotReset}},
        {"2,0", {Result::Ok, Result::DeviceNotReset}},
    };
    for (const Case& c : cases) {
        System system;
        Device* device = nullptr;
        {
            // Set only while the device is being made, so the schedule has to be read at creation.
            tvtest::ScopedEnv lose("TV_GFX_LOSE_AT_FRAME", c.text);
            PresentParameters params;
            params.backBufferWidth = 64;
            params.backBufferHeight = 32;
            ASSERT_EQ(system.createDevice(0, DeviceType::Hal, nullptr, 0x56, &params, &device), Result::Ok);
        }
        std::vector<Result> seen;
        for (size_t i = 0; i < c.checks.size(); ++i) {
            const Result presented = device->present();
            // The present that causes the loss still returns Ok; failure starts with the one after
            // it. A present is thus expected to succeed exactly when the check before it did.
            EXPECT_EQ(presented == Result::Ok, i == 0 || seen.back() == Result::Ok) << c.text << " " << i;
            seen.push_back(device->testCooperativeLevel());
        }
        EXPECT_EQ(seen, c.checks) << c.text;
        // Waiting for the reset still counts as lost for a present, although the check by now says
        // DeviceNotReset.
        EXPECT_EQ(device->present(), Result::DeviceLost) << c.text;
        ASSERT_EQ(device->reset(device->presentParameters()), Result::Ok) << c.text;
        EXPECT_EQ(device->testCooperativeLevel(), Result::Ok) << c.text;
        EXPECT_EQ(device->present(), Result::Ok) << c.text;
        device->release();
    }
}

TEST_P(DeviceLoss, AResetWithADefaultPoolTargetAliveIsRefusedAndLeaksAreReported)
{
    System system;
    PresentParameters params;
    params.backBufferWidth = 32;
    params.backBufferHeight = 32;
    Device* device = nullptr;
    ASSERT_EQ(system.createDevice(0, DeviceType::Hal, nullptr, 0x56, &params, &device), Result::Ok);
    GfxViolationLog seen;
    device->tracker().setHandler(collectGfxViolation, &seen);
    Surface* target = nullptr;
    ASSERT_EQ(device->createRenderTarget(16, 16, Format::A8R8G8B8, &target), Result::Ok);
    // With 0 lost checks the device is at once ready for its reset, as with the schedule 2,0.
    testing::loseDevice(device, 0);
    ASSERT_EQ(device->testCooperativeLevel(), Result::DeviceNotReset);
    // A refused reset changes nothing for good: the device goes on waiting, and the same call
    // succeeds once the target is released.
    EXPECT_EQ(device->reset(params), Result::InvalidCall);
    EXPECT_EQ(seen.violations, std::vector<Violation>{Violation::LiveDefaultPoolAtReset});
    target->release();
    EXPECT_EQ(device->reset(params), Result::Ok);
    // A buffer never released is reported when the device goes.
    seen.violations.clear();
    VertexBuffer* leaked = nullptr;
    ASSERT_EQ(device->createVertexBuffer(16, 0, Pool::Managed, &leaked), Result::Ok);
    device->release();
    EXPECT_EQ(seen.violations, std::vector<Violation>{Violation::LiveObjectAtRelease});
}

TEST_P(DeviceLoss, AResetTakesTheNewSizeAndPutsEveryStateBack)
{
    System system;
    PresentParameters params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 32;
    // Set so that the present after the reset can show that the interval was carried through.
    params.interval = PresentInterval::Immediate;
    Device* device = nullptr;
    ASSERT_EQ(system.createDevice(0, DeviceType::Hal, nullptr, 0x56, &params, &device), Result::Ok);
    // These two writes are for the reset to undo; the checks below ask the default functions for
    // the expected values.
    device->setRenderState(RenderState::ZEnable, 0);
    device->setSamplerState(3, SamplerState::MagFilter, kFilterLinear);
    // Kept only to compare addresses. The reset replaces the back buffer, so old must not be used
    // after it.
    Surface* old = testing::backBuffer(device);
    testing::loseDevice(device, 0);
    ASSERT_EQ(device->testCooperativeLevel(), Result::DeviceNotReset);
    params.backBufferWidth = 128;
    params.backBufferHeight = 72;
    ASSERT_EQ(device->reset(params), Result::Ok);
    Surface* fresh = testing::backBuffer(device);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->desc().width, 128u);
    EXPECT_EQ(fresh->desc().height, 72u);
    Surface* target = nullptr;
    // getRenderTarget adds a reference, which is why target is released here while the pointers
    // from backBuffer are not.
    ASSERT_EQ(device->getRenderTarget(0, &target), Result::Ok);
    EXPECT_EQ(target, fresh);
    target->release();
    Viewport viewport{};
    device->getViewport(&viewport);
    // The viewport follows the new back buffer, from 64 to 128 wide, with no call to set it.
    EXPECT_EQ(viewport.width, 128u);
    EXPECT_EQ(device->getRenderState(RenderState::ZEnable), defaultRenderState(RenderState::ZEnable));
    EXPECT_EQ(device->getSamplerState(3, SamplerState::MagFilter), defaultSamplerState(SamplerState::MagFilter));
    // The interval read next is that of the last present, so one has to happen after the reset.
    device->present();
    EXPECT_EQ(testing::lastPresentInterval(device), PresentInterval::Immediate);
    EXPECT_EQ(testing::resetCount(device), 1u);
    device->release();
}

} // namespace
} // namespace plat::gfx
