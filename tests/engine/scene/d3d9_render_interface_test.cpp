// The Direct3D 9 back end over the strict headless device: platform data,
// restart stitching, draws, targets, the back-buffer resolve and a frame.
#include "d3d9_fixture.h"
#include "engine/scene/d3d9/PD3DIndexStitch.h"
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/types/PDataType.h"

#include <cstring>
#include <functional>

namespace d3dtest {
namespace {

// The entry's elementSize is what the index helper below uses as its byte width, so the name
// decides how many bytes of each value get stored.
const PDataType* d3dDataType(const char* name) { return PDataType::get(PDataType::findByName(name)); }

// Adds source builders and an index read-back to the base fixture. The builders use EXPECT rather
// than ASSERT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns a pointer.
class D3DRenderInterface : public D3DTest {
protected:
    // With vertices at 0 the stream is never initialised, so the block has no contents to upload;
    // that is how the "empty" row of the first test is made.
    PDataBlock* block(const char* id, uint32_t vertices, bool dynamic)
    {
        PDataBlock* b = m_db->createDataBlock(id);
        EXPECT_NE(b, nullptr);
        if (vertices)
            EXPECT_EQ(b->initSingleStream(vertices, d3dDataType("float3"), PRenderType::find("Vertex")), kPOk);
        b->setDynamic(dynamic);
        return b;
    }
    // An index source of the values (0xFFFF... is the restart value R).
    PRenderIndexSource* indices(const char* id, const char* format, std::vector<uint32_t> values, bool restart)
    {
        auto* source = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, id);
        EXPECT_EQ(source->setup(d3dDataType(format), uint32_t(values.size()), PPrimitive::kTriangleStrip), kPOk);
        const uint32_t width = d3dDataType(format)->elementSize;
        auto* bytes = static_cast<uint8_t*>(source->getLocalBuffer());
        for (size_t i = 0; i < values.size(); ++i)
            memcpy(bytes + i * width, &values[i], width); // little-endian: the low bytes
        // The restart value is passed in its 32-bit form whatever the source's format, so the
        // narrower sources also cover matching it against the cut-down value they hold.
        source->setRestartIndex(0xFFFFFFFFu, restart);
        return source;
    }
    // Reads back indexCount entries rather than the buffer's full length, because the buffer may
    // be larger than the stitched result and its tail means nothing.
    std::vector<uint32_t> bufferIndices(const PD3DIndexBufferData* data)
    {
        std::vector<uint32_t> out;
        const uint32_t width = data->buffer->indexBytes();
        const uint8_t* bytes = plat::gfx::testing::bufferBytes(data->buffer);
        for (uint32_t i = 0; i < data->indexCount; ++i) {
            // Must start at zero: a 16-bit index fills just the two low bytes, and the upper ones
            // would otherwise be garbage in the comparison.
            uint32_t v = 0;
            memcpy(&v, bytes + size_t(i) * width, width);
            out.push_back(v);
        }
        return out;
    }
};

constexpr uint32_t R = 0xFFFFFFFFu;

TEST_F(D3DRenderInterface, DataBlocksGetManagedOrDynamicBuffersAndEmptyOnesNone)
{
    // The last three columns say what the device should have been asked for; pool and usage are
    // not looked at for a row that expects no buffer.
    struct Row {
        const char* id;
        uint32_t vertices;
        bool dynamic;
        bool buffer;
        plat::gfx::Pool pool;
        uint32_t usage;
    } rows[] = {
        {"static", 4, false, true, plat::gfx::Pool::Managed, 0},
        {"dynamic", 4, true, true, plat::gfx::Pool::Default, plat::gfx::kUsageDynamic | plat::gfx::kUsageWriteOnly},
        {"empty", 0, false, false, plat::gfx::Pool::Managed, 0},
    };
    for (const Row& row : rows) {
        PDataBlock* b = block(row.id, row.vertices, row.dynamic);
        // The pattern has to be in local memory before getBoundData, which makes the buffer and
        // copies the contents. Checking the last byte afterwards shows that the copy reached the
        // end of the block.
        if (row.vertices)
            memset(b->getLocalData(), 0x5A, b->getSize());
        auto* data = static_cast<PD3DVertexBufferData*>(renderer->getBoundData(b, nullptr));
        ASSERT_EQ(data != nullptr, row.buffer) << row.id;
        if (!data)
            continue;
        EXPECT_EQ(data->buffer->desc().pool, row.pool) << row.id;
        EXPECT_EQ(data->buffer->desc().usage, row.usage) << row.id;
        EXPECT_EQ(data->buffer->length(), b->getSize()) << row.id;
        EXPECT_EQ(plat::gfx::testing::bufferBytes(data->buffer)[b->getSize() - 1], 0x5A) << row.id;
    }
    // The pool count covers the static and the dynamic block; the empty one must not have taken an
    // entry.
    EXPECT_EQ(renderer->pool(PD3DRenderInterface::kVertexBufferPool).inUse, 2);
}

// Two strips are joined by repeating the last index of one and the first of the next, which yields
// only zero-area triangles. An extra repeat is added when the next strip would otherwise begin at
// an odd position, since triangle strips flip their winding at every step.
TEST_F(D3DRenderInterface, IndexSourcesAreStitchedAtUpload)
{
    // In "parity 0" the join 3, 4 follows four indices, so the second strip starts at position 6,
    // which is even. In "parity 1" the join 2, 3 after three indices would start it at position 5,
    // so one more 2 moves it to 6.
    struct Row {
        const char* name;
        const char* format;
        std::vector<uint32_t> source;
        std::vector<uint32_t> expected;
    } rows[] = {
        {"parity 0", "ushort", {0, 1, 2, 3, R, 4, 5, 6}, {0, 1, 2, 3, 3, 4, 4, 5, 6}},
        {"parity 1", "uint", {0, 1, 2, R, 3, 4, 5}, {0, 1, 2, 2, 2, 3, 3, 4, 5}},
        {"first and last dropped", "ushort", {R, 0, 1, 2, R}, {0, 1, 2}},
        {"a run is one restart", "uint", {0, 1, 2, 3, R, R, 4, 5, 6}, {0, 1, 2, 3, 3, 4, 4, 5, 6}},
        {"8-bit as 16-bit", "uchar", {0, 1, 2, R, 3, 4, 5}, {0, 1, 2, 2, 2, 3, 3, 4, 5}},
    };
    int serial = 0;
    for (const Row& row : rows) {
        // Each row gets its own id, i0, i1 and so on, so no row can pick up the source or the
        // buffer of an earlier one.
        PRenderIndexSource* source = indices(("i" + std::to_string(serial++)).c_str(), row.format, row.source, true);
        auto* data = static_cast<PD3DIndexBufferData*>(renderer->getBoundData(source, nullptr));
        ASSERT_NE(data, nullptr) << row.name;
        EXPECT_EQ(bufferIndices(data), row.expected) << row.name;
        // capacity + 2 per restart always holds the result.
        const uint32_t width = data->buffer->indexBytes();
        // "parity 1" meets the bound exactly: 7 source entries, one of them a restart, allow 7 + 2
        // = 9 indices, and the result has 9.
        EXPECT_LE(row.expected.size() * width, data->buffer->length()) << row.name;
    }
    // Without restarts an 8-bit source is copied widened, at twice the bytes.
    PRenderIndexSource* bytes = indices("bytes", "uchar", {0, 1, 2, 200}, false);
    auto* data = static_cast<PD3DIndexBufferData*>(renderer->getBoundData(bytes, nullptr));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->buffer->desc().format, plat::gfx::Format::Index16);
    EXPECT_EQ(data->buffer->length(), 2u * 4u);
    EXPECT_EQ(bufferIndices(data), (std::vector<uint32_t>{0, 1, 2, 200}));
}

TEST_F(D3DRenderInterface, DeclarationsAreSharedAndReleasedByLayout)
{
    PShaderGroup* group = makeGroup("group");
    PShaderInstance* material = makeInstance("material", group);
    PRenderStreamInstance* first = makeStreamInstance("first");
    PRenderStreamInstance* second = makeStreamInstance("second");
    ASSERT_EQ(first->setShaderInstance(material, false), kPOk);
    ASSERT_EQ(second->setShaderInstance(material, false), kPOk);
    // Only the addresses of these two variables matter: they stand for the identity of two data
    // blocks, and elements with the same address belong to the same stream.
    int blockA = 0, blockB = 0;
    // Position and normal interleaved in one block, texture coordinates in another.
    const std::vector<PD3DElementSource> pass = {
        {&blockA, 2, 24, 0, plat::gfx::DeclUsage::Position, 0},
        {&blockB, 1, 8, 0, plat::gfx::DeclUsage::TexCoord, 0},
        {&blockA, 2, 24, 12, plat::gfx::DeclUsage::Normal, 0},
    };
    // Both instances get an equal layout, set before the first getBoundData so that the
    // declarations are built from it.
    renderer->layouts[first] = {pass};
    renderer->layouts[second] = {pass};
    auto* a = static_cast<PD3DRenderInstanceData*>(renderer->getBoundData(first, nullptr));
    auto* b = static_cast<PD3DRenderInstanceData*>(renderer->getBoundData(second, nullptr));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a->declarations[0], nullptr);
    // Pointer equality is the point here: an equal layout must find the existing declaration
    // instead of creating a second one.
    EXPECT_EQ(a->declarations[0], b->declarations[0]);
    PD3DVertexDeclaration* shared = a->declarations[0];
    // Grouped by stream, stably: position, normal (stream 0), then texture coordinates.
    EXPECT_EQ(shared->streamCount, 2u);
    // The normal came third in the source list but shares blockA with the position, so grouping
    // moves it ahead of the texture coordinates. It keeps its offset of 12 inside the 24-byte
    // vertex.
    EXPECT_EQ(shared->elements[1].usage, plat::gfx::DeclUsage::Normal);
    EXPECT_EQ(shared->elements[1].offset, 12u);
    EXPECT_EQ(shared->elements[2].stream, 1u);
    // One reference for each instance that links to the declaration. Releasing the first instance
    // must drop the count to 1 and leave the second instance's link usable.
    EXPECT_EQ(shared->declaration->refCount(), 2u);
    first->releasePlatformData();
    EXPECT_EQ(b->declarations[0], shared);
    EXPECT_EQ(shared->declaration->refCount(), 1u);
    EXPECT_FALSE(shared->declaration->isReleased());
    // A pass-count change lets every link go before the rebuild.
    renderer->layouts[second] = {pass, {pass[0]}};
    // Changing the layout alone is not enough; the instance has to be marked dirty for the next
    // getBoundData to rebuild its links.
    second->markDirty(true, false);
    auto* rebuilt = static_cast<PD3DRenderInstanceData*>(renderer->getBoundData(second, nullptr));
    // The rebuild happens in place: the instance data object stays the same and only its
    // declarations and pass count change.
    ASSERT_EQ(rebuilt, b);
    EXPECT_EQ(rebuilt->passCountKey, 2u);
    EXPECT_NE(rebuilt->declarations[1], nullptr);
    // Two distinct layouts are live now, the three-element one of pass 0 and the single-element
    // one of pass 1.
    EXPECT_EQ(renderer->pool(PD3DRenderInterface::kDeclarationPool).inUse, 2);
    // More than seven elements leave the pass without a declaration.
    renderer->layouts[second] = {std::vector<PD3DElementSource>(8, pass[0])};
    second->markDirty(true, false);
    // Too many elements do not fail the instance as a whole: its data is still returned, and only
    // the declaration of that pass is null.
    rebuilt = static_cast<PD3DRenderInstanceData*>(renderer->getBoundData(second, nullptr));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->declarations[0], nullptr);
}

TEST_F(D3DRenderInterface, ElementTypesFollowTheCaps)
{
    stop();
    // The caps are changed while the device is down, so that the following start sees the reduced
    // set.
    system.setDeclTypes(plat::gfx::kDeclAll & ~plat::gfx::kDeclUShort2N & ~plat::gfx::kDeclFloat16_4);
    start(false);
    // With its own type missing, ushort2 falls back to the signed Short2N. The ushort4 cap was
    // left in place, so that type is unaffected, while half4 has no substitute and becomes Unused.
    EXPECT_EQ(PD3DRenderInterface::elementType(PDataType::findByName("ushort2")), plat::gfx::DeclType::Short2N);
    EXPECT_EQ(PD3DRenderInterface::elementType(PDataType::findByName("ushort4")), plat::gfx::DeclType::UShort4N);
    EXPECT_EQ(PD3DRenderInterface::elementType(PDataType::findByName("half4")), plat::gfx::DeclType::Unused);
    EXPECT_EQ(PD3DRenderInterface::elementType(PDataType::findByName("uint")), plat::gfx::DeclType::Unused);
    // The element types are adjusted through a static function, so the change would outlive this
    // fixture. Applying the full caps again keeps later tests from seeing the reduced table.
    PD3DRenderInterface::adjustElementTypes(plat::gfx::kDeclAll);
}

// Each row checks both the return value and the number of draws that reached the device. The two
// differ for a count of 0, which succeeds without drawing anything.
TEST_F(D3DRenderInterface, DrawsAcceptWhatTheDeviceCanDraw)
{
    ASSERT_TRUE(renderer->beginScene(0));
    bindForDraw();
    const uint16_t ushorts[3] = {0, 1, 2};
    // The lambdas run in the loop below, inside the scene and with the draw state bound, not while
    // the table is being built.
    struct Row {
        const char* name;
        std::function<bool()> draw;
        bool result;
        uint64_t recorded;
    } rows[] = {
        {"sequential 65,535", [&] { return renderer->drawSequential(PPrimitive::kTriangles, 0, 65535); }, true, 1},
        {"sequential 65,536", [&] { return renderer->drawSequential(PPrimitive::kTriangles, 0, 65536); }, false, 0},
        {"line loop", [&] { return renderer->drawArrays(PPrimitive::kLineLoop, 0, 4); }, false, 0},
        {"quads", [&] { return renderer->drawArrays(PPrimitive::kQuads, 0, 4); }, false, 0},
        {"quad strip", [&] { return renderer->drawSequential(PPrimitive::kQuadStrip, 0, 4); }, false, 0},
        {"indexed points", [&] { return renderer->drawIndexedImmediate(PPrimitive::kPoints, 3, 12, ushorts); }, false, 0},
        {"immediate triangles", [&] { return renderer->drawIndexed(PPrimitive::kTriangles, 3, 12, ushorts); }, true, 1},
        {"indexed of another format", [&] { return renderer->drawIndexed(PPrimitive::kTriangles, 3, 16, ushorts); }, false, 0},
        {"arrays of 0", [&] { return renderer->drawArrays(PPrimitive::kTriangles, 0, 0); }, true, 0},
        {"arrays of points", [&] { return renderer->drawArrays(PPrimitive::kPoints, 2, 5); }, true, 1},
    };
    for (const Row& row : rows) {
        // The recorder keeps counting across rows, so each row is judged by the difference and not
        // by the total.
        const uint64_t before = recorder().drawCount();
        EXPECT_EQ(row.draw(), row.result) << row.name;
        EXPECT_EQ(recorder().drawCount() - before, row.recorded) << row.name;
    }
    // The front record belongs to the first row, since that is the first draw of this scene; the
    // rows refused in between left no record.
    const plat::gfx::DrawRecord& sequential = recorder().draws().front();
    // 65,535 vertices make 65,535 / 3 = 21,845 triangles. They are drawn through the renderer's
    // own sequential index buffer.
    EXPECT_EQ(sequential.primitiveCount, 21845u);
    EXPECT_EQ(sequential.vertexCount, 65535u);
    EXPECT_EQ(sequential.indices, renderer->sequentialIndices());
    // The last row draws 5 points, and each point is one primitive.
    EXPECT_EQ(recorder().draws().back().primitiveCount, 5u);
    unbindDraw();
    ASSERT_TRUE(renderer->endScene());
}

TEST_F(D3DRenderInterface, AnIndexSourceDrawsItsStitchedIndices)
{
    PRenderIndexSource* strip = indices("strip", "ushort", {0, 1, 2, 3, R, 4, 5, 6}, true);
    ASSERT_TRUE(renderer->beginScene(0));
    bindForDraw();
    // No buffer has been requested for this source yet: this form returns false for it, while the
    // Always form below succeeds and records its draw at once.
    EXPECT_FALSE(renderer->drawIndexSource(strip, false));
    ASSERT_TRUE(renderer->drawIndexSourceAlways(strip));
    const plat::gfx::DrawRecord& draw = recorder().draws().back();
    EXPECT_EQ(draw.kind, plat::gfx::DrawRecord::Kind::Indexed);
    EXPECT_EQ(draw.primitive, plat::gfx::Primitive::TriangleStrip);
    // The 8 source entries become 0, 1, 2, 3, 3, 4, 4, 5, 6, and a strip of 9 indices has 7
    // triangles. Three of them are visible, 0-1-2, 1-2-3 and 4-5-6; the other four have a repeated
    // index and no area.
    EXPECT_EQ(draw.primitiveCount, 9u - 2u);
    EXPECT_EQ(draw.vertexCount, 1000000u);
    strip->setPrimitive(PPrimitive::kPoints);
    EXPECT_FALSE(renderer->drawIndexSourceAlways(strip)) << "points have no indexed draw";
    // A lock hands out the whole capacity at the device's width.
    uint16_t* locked = static_cast<uint16_t*>(renderer->lockIndexSource(strip));
    ASSERT_NE(locked, nullptr);
    locked[0] = 7;
    renderer->unlockIndexSource(strip);
    unbindDraw();
    ASSERT_TRUE(renderer->endScene());
}

TEST_F(D3DRenderInterface, ARenderTargetTextureLeavesEverySamplerFirst)
{
    PTexture target;
    plat::gfx::Texture* texture = nullptr;
    ASSERT_EQ(device->createTexture(32, 32, 1, plat::gfx::kUsageRenderTarget, plat::gfx::Format::A8R8G8B8,
                                    plat::gfx::Pool::Default, &texture),
              plat::gfx::Result::Ok);
    target.setDeviceTexture(texture);
    // Gives up the test's own reference; the PTexture keeps the device texture alive for the rest
    // of the test.
    texture->release();
    renderer->bindPixelTexture(3, &target, nullptr);
    renderer->bindVertexTexture(1, &target, nullptr);
    // Pushes the bindings to the device, so that the texture really sits in both samplers when it
    // becomes a target.
    renderer->flushBindings();
    ASSERT_TRUE(renderer->beginScene(0));
    ASSERT_EQ(renderer->setRenderTarget(1, &target, 0, 0), kPOk);
    EXPECT_EQ(renderer->binding().pixelTextures[3], nullptr);
    EXPECT_EQ(renderer->binding().vertexTextures[1], nullptr);
    // Clearing the cached slot is not enough by itself: the dirty bit makes the next flush take
    // the texture out of the device's sampler 3 as well.
    EXPECT_TRUE(renderer->binding().pixelTextureDirty & (1u << 3));
    // A draw now samples nothing that is a target (the strict device would fail the test).
    bindForDraw();
    EXPECT_TRUE(renderer->drawArrays(PPrimitive::kTriangles, 0, 3));
    int32_t w = 0, h = 0, third = 0;
    renderer->getTargetSize(&w, &h, &third);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(third, 96);
    unbindDraw();
    // The target is unbound while its PTexture still exists; it is a local that goes away when the
    // test ends.
    ASSERT_EQ(renderer->setRenderTarget(1, nullptr, 0, 0), kPOk);
    ASSERT_TRUE(renderer->endScene());
    // A texture made without the render-target usage is refused.
    PTexture plain;
    plat::gfx::Texture* managed = nullptr;
    device->createTexture(8, 8, 1, 0, plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Managed, &managed);
    plain.setDeviceTexture(managed);
    managed->release();
    EXPECT_EQ(renderer->setRenderTarget(2, &plain, 0, 0), kPInvalid);
    // The texture is valid here and was accepted in slot 1, so the refusal comes from the slot:
    // Direct3D 9 has render targets 0 to 3.
    EXPECT_EQ(renderer->setRenderTarget(4, &target, 0, 0), kPInvalid);
}

TEST_F(D3DRenderInterface, TheDebugRuntimePutsTheDummyInSlot0ForADepthTexture)
{
    stop();
    start(true);
    ASSERT_TRUE(renderer->debugRuntime());
    ASSERT_NE(renderer->dummyColourTarget(), nullptr);
    EXPECT_EQ(renderer->dummyColourTarget()->desc().format, plat::gfx::Format::FourccNull);
    PTexture depth;
    plat::gfx::Texture* texture = nullptr;
    ASSERT_EQ(device->createTexture(16, 16, 1, plat::gfx::kUsageDepthStencil, plat::gfx::Format::D24S8,
                                    plat::gfx::Pool::Default, &texture),
              plat::gfx::Result::Ok);
    depth.setDeviceTexture(texture);
    texture->release();
    // Remembers the surface in slot 0, so that the test can tell whether releasing the depth
    // target restores exactly that one.
    plat::gfx::Surface* before = nullptr;
    device->getRenderTarget(0, &before);
    ASSERT_EQ(renderer->setDepthTarget(&depth, 0, 0), kPOk);
    plat::gfx::Surface* during = nullptr;
    device->getRenderTarget(0, &during);
    EXPECT_EQ(during, renderer->dummyColourTarget());
    ASSERT_EQ(renderer->releaseDepthTarget(), kPOk);
    plat::gfx::Surface* after = nullptr;
    device->getRenderTarget(0, &after);
    EXPECT_EQ(after, before);
    plat::gfx::Surface* depthNow = nullptr;
    // No depth surface may stay bound after the release. As none is handed out, depthNow is not
    // part of the release loop below.
    EXPECT_EQ(device->getDepthStencilSurface(&depthNow), plat::gfx::Result::NotAvailable);
    // getRenderTarget adds a reference to the surface it returns, so each of the three queries
    // needs its own release, even though before and after are the same surface.
    for (plat::gfx::Surface* s : {before, during, after})
        s->release();
}

TEST_F(D3DRenderInterface, TheResolveLetterboxesAndMapsThePointer)
{
    auto frame = std::make_unique<PTexture>();
    plat::gfx::Texture* texture = nullptr;
    ASSERT_EQ(device->createTexture(1280, 720, 1, plat::gfx::kUsageRenderTarget, plat::gfx::Format::A8R8G8B8,
                                    plat::gfx::Pool::Default, &texture),
              plat::gfx::Result::Ok);
    frame->setDeviceTexture(texture);
    texture->release();
    renderer->setDefaultTargets(frame.get(), nullptr);
    ASSERT_TRUE(renderer->beginScene(PRenderInterface::kClearColour));
    // Drops whatever beginScene recorded, so that the one draw left is the resolve made by
    // endScene.
    recorder().clear();
    ASSERT_TRUE(renderer->endScene());
    ASSERT_EQ(recorder().draws().size(), 1u);
    const plat::gfx::DrawRecord& quad = recorder().draws()[0];
    EXPECT_EQ(quad.kind, plat::gfx::DrawRecord::Kind::UserPointer);
    EXPECT_EQ(quad.primitive, plat::gfx::Primitive::TriangleStrip);
    EXPECT_EQ(quad.primitiveCount, 2u);
    EXPECT_EQ(quad.markerPath, "Backbuffer");
    EXPECT_EQ(quad.textures[0], texture);
    // Four vertices of six floats each: 4 * 6 * 4 = 96 bytes. The position takes the first four
    // floats and the texture coordinates the last two, so the second vertex has its y in v[7] and
    // its (u, v) in v[10] and v[11].
    ASSERT_EQ(quad.vertices.size(), 96u);
    float v[24];
    memcpy(v, quad.vertices.data(), 96);
    // A 1280 x 720 frame at full width covers 720 / 1024 = 0.703125 of the back buffer's height,
    // so each bar takes m = 0.1484375 of it, or 152 rows.
    const float m = (1.0f - 0.703125f) * 0.5f;
    // The edge is at 2 * 0.1484375 - 1 = -0.703125. The further 1/1024 is half a pixel in clip
    // space, where the height of 2 spans 1024 rows; Direct3D 9 needs that shift to line texels up
    // with pixels.
    EXPECT_FLOAT_EQ(v[1], 2.0f * m - 1.0f - 1.0f / 1024.0f);
    EXPECT_FLOAT_EQ(v[7], 2.0f * (1.0f - m) - 1.0f - 1.0f / 1024.0f);
    EXPECT_FLOAT_EQ(v[0], -1.0f - 1.0f / 1280.0f);
    EXPECT_FLOAT_EQ(v[10], 0.0f);
    EXPECT_FLOAT_EQ(v[11], 1.0f); // (u, v) of the second vertex
    const auto& mapping = renderer->pointerMapping();
    // The pointer mapping uses the same bar as the quad: (1024 - 720) / 2 = 152 rows. The scale is
    // 1 because the frame is as wide as the window.
    EXPECT_FLOAT_EQ(mapping.offsetY, 152.0f);
    EXPECT_FLOAT_EQ(mapping.scaleY, 1.0f);
    EXPECT_FLOAT_EQ(mapping.scaleX, 1.0f);
    // The middle of the window, (640, 512), has to land in the middle of the frame: 512 - 152 =
    // 360, half of 720.
    float x = 640.0f, y = 152.0f + 360.0f;
    renderer->mapWindowToVirtualScreen(&x, &y);
    EXPECT_FLOAT_EQ(x, 640.0f);
    EXPECT_FLOAT_EQ(y, 360.0f);
    // The letterbox rows were cleared to black, the quad's vertices are back.
    EXPECT_EQ(plat::gfx::testing::backBuffer(device)->pixel32(0, 0), 0xFF000000u);
    // The resolve writes the letterboxed positions into the renderer's shared quad and has to
    // restore them, or later users of that quad would draw it shrunken.
    EXPECT_FLOAT_EQ(renderer->quadVertices()[1], -1.0f);
    // A texture without a size keeps the identity mapping.
    renderer->setDefaultTargets(nullptr, nullptr);
    PTexture sizeless;
    ASSERT_TRUE(renderer->beginScene(0));
    // The earlier resolve left an offset of 152, so reading 0 afterwards shows that the mapping is
    // reset and not merely left alone.
    renderer->resolveBackbuffer(&sizeless);
    EXPECT_FLOAT_EQ(renderer->pointerMapping().offsetY, 0.0f);
    ASSERT_TRUE(renderer->endScene());
}

TEST_F(D3DRenderInterface, AFrameOfDynamicBlocksKeepsTheLockRules)
{
    PDataBlock* dynamic = block("dynamic", 8, true);
    // The strategy is a field of several bits within the flags, so the old value is masked out
    // before the new one is set; other flags stay as they were.
    ASSERT_EQ(dynamic->setFlags((dynamic->getFlags() & ~PRenderInterfaceBound::kAllocationStrategyMask) |
                                PRenderInterfaceBound::kStrategyDynamic),
              kPOk);
    PDataBlock* other = block("other", 8, true);
    ASSERT_EQ(other->setFlags((other->getFlags() & ~PRenderInterfaceBound::kAllocationStrategyMask) |
                              PRenderInterfaceBound::kStrategyDynamic),
              kPOk);
    // The second frame meets buffers that already exist, so a lock left open by the first one
    // would show up here.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(renderer->beginScene(0));
        // A client lock with the default unlock: released once, no second lock on top.
        void* bytes = renderer->lockDataBlock(dynamic);
        ASSERT_NE(bytes, nullptr);
        memset(bytes, frame, 8 * 12);
        renderer->unlockDataBlock(dynamic, 0);
        // The other block is only made; the frame's end discards it unlocked.
        ASSERT_NE(renderer->getBoundData(other, nullptr), nullptr);
        ASSERT_TRUE(renderer->endScene());
    }
    // Looks up the existing binding directly instead of calling getBoundData, which can update the
    // buffer and so disturb the lock flags being checked.
    auto* data = static_cast<const PD3DVertexBufferData*>(
        static_cast<const PDataBlock*>(other)->findBinding(renderer->getId())->data);
    EXPECT_EQ(data->buffer->lastLockFlags(), plat::gfx::kLockDiscard | plat::gfx::kLockNoDirtyUpdate);
    EXPECT_FALSE(data->buffer->isLocked());
    EXPECT_EQ(device->tracker().violationCount(), 0u);
    // Before a reset the default-pool buffers go; the next use makes them again.
    renderer->releaseDefaultPoolData();
    // Both blocks are dynamic and therefore live in the default pool, so nothing remains in use.
    EXPECT_EQ(renderer->pool(PD3DRenderInterface::kVertexBufferPool).inUse, 0);
    EXPECT_NE(renderer->lockDataBlock(dynamic), nullptr);
    renderer->unlockDataBlock(dynamic, 1);
}

TEST_F(D3DRenderInterface, MarkersAreWideAndAnEndWithoutABeginFails)
{
    EXPECT_EQ(renderer->setMarker(nullptr), kPNullPointer);
    EXPECT_EQ(renderer->beginMarker("Sc\xe9ne"), kPOk);
    ASSERT_FALSE(recorder().markers().empty());
    // Each byte becomes one 16-bit unit: 0xE9 turns into 0x00E9, neither decoded as UTF-8 nor
    // sign-extended to 0xFFE9.
    EXPECT_EQ(recorder().markers().back().text, (std::u16string{u'S', u'c', char16_t(0xe9), u'n', u'e'}));
    EXPECT_EQ(recorder().markers().back().colour, PD3DRenderInterface::kMarkerColour);
    EXPECT_EQ(renderer->endMarker(), kPOk);
    std::vector<plat::gfx::Violation> seen;
    // The unmatched end below breaks a device rule on purpose. The usual handler would fail the
    // test, so a collecting one takes its place and must be swapped back before seen goes out of
    // scope.
    device->tracker().setHandler(tvtest::collectDeviceRule, &seen);
    EXPECT_EQ(renderer->endMarker(), kPUnknownError);
    EXPECT_EQ(seen, std::vector<plat::gfx::Violation>{plat::gfx::Violation::EndEventWithoutBegin});
    device->tracker().setHandler(tvtest::failOnDeviceRule, nullptr);
    // Makes the very next scene allocation fail, which setMarker hits when it widens its text; -1
    // afterwards turns the failure off again for the code that follows.
    sceneFailAllocationsAfter(0);
    EXPECT_EQ(renderer->setMarker("x"), kPOutOfMemory);
    sceneFailAllocationsAfter(-1);
}

TEST_F(D3DRenderInterface, TheViewportIsScaledToTheTargetAndFlipped)
{
    // A 640 x 512 window over the 1280 x 1024 back buffer.
    plat::win::testing::setClientSize(window, 640, 512);
    renderer->setViewport(0, 0, 1280, 1024); // the target takes its size from the first call
    // The back buffer is twice the window in both directions, so (10, 20, 100, 50) becomes x 20, y
    // 40, width 200 and height 100.
    renderer->setViewport(10, 20, 100, 50);
    plat::gfx::Viewport v{};
    device->getViewport(&v);
    EXPECT_EQ(v.x, 20u);
    EXPECT_EQ(v.width, 200u);
    EXPECT_EQ(v.height, 100u);
    // The given y counts from the bottom edge and Direct3D's from the top, so the result is 1024 -
    // 40 - 100 = 884.
    EXPECT_EQ(v.y, 1024u - 40u - 100u);
    // A minimised window has no client area: no scaling, no division by 0.
    plat::win::testing::setClientSize(window, 0, 0);
    renderer->setViewport(10, 20, 100, 50);
    device->getViewport(&v);
    EXPECT_EQ(v.width, 100u);
    plat::win::testing::setClientSize(window, 1280, 1024);
}

} // namespace
} // namespace d3dtest
