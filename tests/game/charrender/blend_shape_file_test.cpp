// The ".blendshapes" reader: what the writer wrote reads back, and every
// kind of damage fails the file's own load without reading past its bytes.
#include "game/charrender/blendshapes/paBlendShapeFile.h"
#include "tests/game/charrender/blend_shape_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace tvtest;

// --- damaged files -------------------------------------------------------------

struct Corruption {
    const char* what;
    // Edits a freshly written, valid file in place and may also shorten it. The layout gives the
    // offsets the writer chose, so the edits do not depend on the sizes of the sections.
    std::function<void(std::vector<uint8_t>&, const charpack::BlendShapeLayout&)> apply;
};

// Bare offsets are header fields: 8 and 12 are the attributes' offset and count, 16 and 20 the
// base data's offset and length, 24 and 28 the shape table's offset and count. In a shape's record
// 0 is the name, 12 the range count and 20 the deltas. A range is 8 bytes, start then count, so
// ranges + 8 is the second range's start; 32 there is just past the last of the 32 vertices.
std::vector<Corruption> corruptions()
{
    using L = charpack::BlendShapeLayout;
    using B = std::vector<uint8_t>;
    return {
        {"truncated inside the header", [](B& b, const L&) { b.resize(20); }},
        {"truncated inside the attributes", [](B& b, const L& l) { b.resize(size_t(l.attributes) + 30); }},
        {"truncated inside the shape table", [](B& b, const L& l) { b.resize(size_t(l.shapeTable) + 20); }},
        {"truncated inside the ranges", [](B& b, const L& l) { b.resize(size_t(l.ranges) + 4); }},
        {"truncated inside the deltas", [](B& b, const L& l) { b.resize(size_t(l.deltas[1]) + 10); }},
        {"truncated inside the base data", [](B& b, const L&) { b.resize(b.size() - 1); }},
        {"attributes outside the file", [](B& b, const L&) { putInt(b, 8, int32_t(b.size())); }},
        {"base data before the file", [](B& b, const L&) { putInt(b, 16, -100); }},
        {"shape table outside the file", [](B& b, const L&) { putInt(b, 24, 0x7ffffff0); }},
        {"a name outside the file", [](B& b, const L& l) { putInt(b, size_t(l.shapeTable), -0x10000); }},
        {"deltas outside the file", [](B& b, const L& l) { putInt(b, size_t(l.shapeTable) + 20, int32_t(b.size())); }},
        {"ranges out of sequence", [](B& b, const L& l) { putInt(b, size_t(l.shapeTable) + 24, 32); }},
        {"a huge attribute count", [](B& b, const L&) { putInt(b, 12, 0x40000000); }},
        {"no attributes", [](B& b, const L&) { putInt(b, 12, 0); }},
        {"a huge shape count", [](B& b, const L&) { putInt(b, 28, 0x10000000); }},
        {"a negative shape count", [](B& b, const L&) { putInt(b, 28, -1); }},
        {"a huge range count", [](B& b, const L& l) { putInt(b, size_t(l.shapeTable) + 12, 0x20000000); }},
        {"a huge base length", [](B& b, const L&) { putInt(b, 20, 0x7ffffff8); }},
        {"base data of part of a vertex", [](B& b, const L&) { putInt(b, 20, 23); }},
        {"an unterminated attribute name",
         [](B& b, const L& l) { memset(&b[size_t(l.attributes)], 'x', 16); }},
        {"an attribute type outside the list", [](B& b, const L& l) { putInt(b, size_t(l.attributes) + 16, 5); }},
        {"a vertex too short for position and normal",
         [](B& b, const L& l) {
             // Keeping one attribute drops the normal and the texture coordinates, so the vertex
             // the file describes no longer has room for a position and a normal.
             putInt(b, 12, 1);
             putInt(b, size_t(l.attributes) + 16, 4);
         }},
        {"an unterminated name at the file's end",
         [](B& b, const L& l) {
             // The file's last byte becomes a letter and the first shape's name is pointed at it.
             // The offset counts from the shape's own record, hence the subtraction. A reader
             // looking for the terminator would step off the end after one character.
             b.back() = 'x';
             putInt(b, size_t(l.shapeTable), int32_t(b.size() - 1 - size_t(l.shapeTable)));
         }},
        {"a range past the vertices", [](B& b, const L& l) { putInt(b, size_t(l.ranges) + 4, 33); }},
        {"a range starting past the vertices", [](B& b, const L& l) { putInt(b, size_t(l.ranges) + 8, 32); }},
        {"a negative range start", [](B& b, const L& l) { putInt(b, size_t(l.ranges), -1); }},
        {"a negative range count", [](B& b, const L& l) { putInt(b, size_t(l.ranges) + 12, -5); }},
    };
}

TEST(BlendShapeFile, ReadsWhatTheWriterWrote)
{
    const charpack::BlendShapeSet set = damagedSet();
    const std::vector<uint8_t> bytes = charpack::writeBlendShapes(set);
    paBlendShapeFile file;
    char error[160] = {};
    ASSERT_TRUE(file.open(bytes.data(), int32_t(bytes.size()), error, int32_t(sizeof(error)))) << error;
    EXPECT_EQ(file.stride(), kStride);
    EXPECT_EQ(file.vertexCount(), 32);
    EXPECT_EQ(0, memcmp(file.baseVertices(), set.baseVertices.data(), set.baseVertices.size()));
    ASSERT_EQ(file.shapeCount(), 2);
    // The ranges of all shapes lie in one table: two of shape A followed by one of shape B.
    EXPECT_EQ(file.rangeTotal(), 3);
    const paBlendShapeInfo b = file.shape(1);
    EXPECT_STREQ(b.name, "B");
    // B's only range comes after A's two, so its index in the shared table is 2.
    EXPECT_EQ(b.firstRange, 2);
    EXPECT_EQ(b.rangeCount, 1);
    // B moves 8 vertices, and a delta is seven floats, 28 bytes: three for the move and four for
    // the turn.
    EXPECT_EQ(0, memcmp(bytes.data() + b.deltaOffset, set.shapes[1].deltas.data(), 8 * 28));
}

TEST(BlendShapeFile, DamagedFilesFailTheirOwnLoad)
{
    const charpack::BlendShapeSet set = damagedSet();
    for (const Corruption& corruption : corruptions()) {
        SCOPED_TRACE(corruption.what);
        charpack::BlendShapeLayout layout;
        // Every case starts from newly written bytes and a newly filled layout, so no damage
        // carries over to the next.
        std::vector<uint8_t> bytes = charpack::writeBlendShapes(set, &layout);
        corruption.apply(bytes, layout);
        // Exactly its bytes, so that AddressSanitizer sees a read past them.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        memcpy(exact.get(), bytes.data(), bytes.size());
        paBlendShapeFile file;
        char error[160] = {};
        EXPECT_FALSE(file.open(exact.get(), int32_t(bytes.size()), error, int32_t(sizeof(error))));
        // A failed open must also say why and leave the reader closed, so a caller cannot go on
        // using a half-read file.
        EXPECT_NE(error[0], '\0');
        EXPECT_FALSE(file.isOpen());
    }
}

} // namespace
