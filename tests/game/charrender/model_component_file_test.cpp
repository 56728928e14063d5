// The ".modelcomponent" reader against the charpack writer: what a written
// file reads back as, and a table of damaged files it must refuse, each read
// from a buffer of exactly its size so that a read past it is caught.
#include "game/charrender/model/paModelComponentFile.h"
#include "tools/charpack/modelcomponent_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds one small component in memory, writes it to bytes and opens those bytes again.
// fullComponent supplies the component together with the index data and vertex size, which are
// passed to the reader beside the file and which it checks the file against. openCopy makes that
// call and hands back the error text. The round trip compares the fields read with those written,
// while the two refusal tests alter or shorten the bytes first. putInt and the writer's layout let
// a case overwrite one chosen field and leave the rest as written.
struct Fixture {
    charpack::ModelComponent component;
    std::vector<uint16_t> indices;
    int32_t vertexBytes;
};

// Two formats, two submeshes (the second skinned with a remap), three bound
// joints and two materials carrying each kind of record.
Fixture fullComponent()
{
    Fixture f;
    // The number after each name is the type code that is written, not a size. The strides come to
    // 12 + 12 + 8 = 32 bytes for the first format and 12 + 8 + 16 + 4 = 40 for the second.
    f.component.formats = {{{"Position", 0}, {"Normal", 0}, {"TexCoord", 1}},
                           {{"Position", 0}, {"SkinIndices", 3}, {"SkinWeights", 2}, {"Tangent", 4}}};
    charpack::ComponentSubmesh a;
    a.firstIndex = 0;
    a.indexCount = 6;
    a.extraIndexCount = 3;
    a.material = 1;
    a.format = 0;
    charpack::ComponentSubmesh b;
    // Submesh a takes 6 + 3 = 9 indices, so b starts at 9, and its three indices end exactly at
    // the 12 that the index data holds.
    b.firstIndex = 9;
    b.indexCount = 3;
    b.extraIndexCount = -1;
    b.material = 0;
    b.format = 1;
    // Entries index the joint list, so 2 and 0 stand for Head and Hips. With three joints bound
    // the largest valid entry is 2.
    b.remap = {2, 0};
    f.component.submeshes = {a, b};
    for (const char* name : {"Hips", "Spine", "Head"}) {
        charpack::ComponentJoint joint{name, {}};
        // The first letter sets where a matrix starts and i counts on from there, so the elements
        // of one matrix all differ and an element read from the wrong place shows up.
        for (int32_t i = 0; i < 16; ++i)
            joint.bind[i] = float(i) + float(name[0]);
        f.component.joints.push_back(joint);
    }
    charpack::ComponentMaterial skin;
    skin.name = "face";
    skin.className = "maya-skin";
    skin.passName = "opaque";
    skin.options = {{"opt_reflection", true}, {"opt_decal", false}};
    skin.parameters = {{"tint", {0.5f, 0.25f, 1.0f, 2.0f}}};
    skin.textures = {{"col_map", 3}, {"NormalSampler", 1}};
    charpack::ComponentMaterial prop;
    prop.name = "glasses";
    prop.className = "maya-prop";
    prop.passName = "transparent";
    f.component.materials = {skin, prop};
    // The largest vertex number is 6, which in the 40-byte format ends at 7 * 40 = 280 of the 308
    // vertex bytes. A 7 would end at 320.
    for (int32_t i = 0; i < 12; ++i)
        f.indices.push_back(uint16_t(i % 7));
    f.vertexBytes = 7 * 44; // index 7 of the 40-byte format lies past it
    return f;
}

// Copies nothing in spite of its name: the reader gets pointers into bytes and f.indices, so
// callers keep both alive and unchanged for as long as they use the file.
bool openCopy(const std::vector<uint8_t>& bytes, const Fixture& f, std::string* reason, paModelComponentFile* file)
{
    // Starts as an empty string, so that a reader that reports nothing gives an empty reason,
    // which the corrupt cases count as a failure.
    char error[200] = "";
    const bool ok = file->open(bytes.data(), int32_t(bytes.size()), f.indices.data(), int32_t(f.indices.size()),
                               f.vertexBytes, error, int32_t(sizeof error));
    *reason = error;
    return ok;
}

TEST(CharFormats, ComponentRoundTrip)
{
    const Fixture f = fullComponent();
    const std::vector<uint8_t> bytes = charpack::writeModelComponent(f.component);
    paModelComponentFile file;
    std::string reason;
    ASSERT_TRUE(openCopy(bytes, f, &reason, &file)) << reason;
    // The checks below index by count, so a wrong count has to end the test here and not merely be
    // noted.
    ASSERT_EQ(file.submeshCount(), 2);
    const paComponentSubmesh b = file.submesh(1);
    EXPECT_EQ(b.firstIndex, 9);
    EXPECT_EQ(b.indexCount, 3);
    EXPECT_EQ(b.extraIndexCount, -1);
    EXPECT_EQ(b.material, 0);
    ASSERT_EQ(b.remapCount, 2);
    EXPECT_EQ(b.remap[0], 2);
    EXPECT_EQ(b.remap[1], 0);
    // A submesh written without a remap reads back as a null list.
    EXPECT_EQ(file.submesh(0).remap, nullptr);

    paComponentFormat format;
    file.format(0, &format);
    EXPECT_EQ(format.count, 3);
    EXPECT_EQ(format.stride, 32);
    EXPECT_FALSE(format.skinned);
    file.format(1, &format);
    EXPECT_TRUE(format.skinned);
    EXPECT_EQ(format.stride, 12 + 8 + 16 + 4);
    // The columns are kind, data type id, size and offset. An offset is the sum of the sizes
    // before it: 0, 12, 12 + 8 = 20, 20 + 16 = 36, and the last attribute ends at the stride of
    // 40.
    const int32_t expected[4][4] = {{kAttributePosition, 2, 12, 0},
                                    {kAttributeSkinIndices, 27, 8, 12},
                                    {kAttributeSkinWeights, 3, 16, 20},
                                    {kAttributeTangent, 25, 4, 36}};
    for (int32_t a = 0; a < 4; ++a) {
        EXPECT_EQ(format.attributes[a].kind, expected[a][0]) << a;
        EXPECT_EQ(format.attributes[a].dataTypeId, expected[a][1]) << a;
        EXPECT_EQ(format.attributes[a].size, expected[a][2]) << a;
        EXPECT_EQ(format.attributes[a].offset, expected[a][3]) << a;
    }

    ASSERT_EQ(file.bindingCount(), 3);
    EXPECT_STREQ(file.binding(2).name, "Head");
    // Element 5 of Head's matrix is 5 + 72 = 77, 72 being the code of 'H'.
    EXPECT_EQ(file.binding(2).bindMatrix[5], 5.0f + float('H'));

    ASSERT_EQ(file.materialCount(), 2);
    paComponentMaterial m;
    file.material(0, &m);
    EXPECT_STREQ(m.material.name, "face");
    EXPECT_STREQ(m.material.className, "maya-skin");
    EXPECT_STREQ(m.material.passName, "opaque");
    ASSERT_EQ(m.material.optionCount, 2);
    EXPECT_STREQ(m.material.options[0].name, "opt_reflection");
    EXPECT_TRUE(m.material.options[0].enabled);
    EXPECT_FALSE(m.material.options[1].enabled);
    ASSERT_EQ(m.material.parameterCount, 1);
    EXPECT_EQ(m.material.parameters[0].value[3], 2.0f);
    ASSERT_EQ(m.material.textureCount, 2);
    EXPECT_STREQ(m.material.textures[1].sampler, "NormalSampler");
    EXPECT_EQ(m.material.textures[0].index, 3);
    // The same m is filled again: it still holds two options from the first material, so the zero
    // below shows that old contents are replaced.
    file.material(1, &m);
    EXPECT_STREQ(m.material.passName, "transparent");
    EXPECT_EQ(m.material.optionCount, 0);
}

// Copies the bytes because a field's address need not suit an int32_t. The four bytes from at must
// lie inside the vector; nothing here checks that.
void putInt(std::vector<uint8_t>& bytes, int64_t at, int32_t value) { memcpy(&bytes[size_t(at)], &value, 4); }

// A case gets the fixture as well as the bytes, since the index data it may want to damage is not
// part of the file.
struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const charpack::ModelComponentLayout&, Fixture&)> apply;
};

TEST(CharFormats, RejectCorrupt)
{
    // Offsets are relative to the field that holds them: the field at 16 holds l.submeshes - 16,
    // and the last case adds 2 to that. To aim at the file's end a case therefore writes the size
    // less the field's own place, as for the attribute array. Submesh records are 28 bytes long,
    // so l.submeshes + 28 + 24 is the second one's remap count.
    const Damage cases[] = {
        {"vertex-format table outside",
         [](auto& b, auto&, auto&) { putInt(b, 8, int32_t(b.size()) + 64); }},
        {"no vertex-format table", [](auto& b, auto&, auto&) { putInt(b, 8, 0); }},
        {"submesh table outside", [](auto& b, auto&, auto&) { putInt(b, 16, int32_t(b.size())); }},
        {"huge submesh count", [](auto& b, auto&, auto&) { putInt(b, 20, 0x7FFFFFFF); }},
        {"negative submesh count", [](auto& b, auto&, auto&) { putInt(b, 20, -1); }},
        {"skin binding outside", [](auto& b, auto&, auto&) { putInt(b, 24, -100); }},
        {"material table outside", [](auto& b, auto&, auto&) { putInt(b, 28, int32_t(b.size()) - 28 - 40); }},
        {"huge material count", [](auto& b, auto&, auto&) { putInt(b, 32, 0x40000000); }},
        {"attribute array outside",
         [](auto& b, auto& l, auto&) { putInt(b, l.formatTable, int32_t(b.size()) - l.formatTable); }},
        {"huge attribute count", [](auto& b, auto& l, auto&) { putInt(b, l.formatTable + 4, 0x10000000); }},
        {"unterminated attribute name",
         [](auto& b, auto& l, auto&) { memset(&b[size_t(l.attributes[0])], 'A', 16); }},
        {"unknown attribute name",
         [](auto& b, auto& l, auto&) { memcpy(&b[size_t(l.attributes[0])], "Colour\0", 7); }},
        {"attribute type 5", [](auto& b, auto& l, auto&) { putInt(b, l.attributes[1] + 16, 5); }},
        {"submesh names a format outside",
         [](auto& b, auto& l, auto&) { putInt(b, l.submeshes + 16, 1 << 24); }},
        {"submesh past the index data", [](auto& b, auto& l, auto&) { putInt(b, l.submeshes + 4, 12); }},
        {"shadow indices past the index data", [](auto& b, auto& l, auto&) { putInt(b, l.submeshes + 8, 7); }},
        {"negative first index", [](auto& b, auto& l, auto&) { putInt(b, l.submeshes, -2); }},
        {"index past the vertex region", [](auto&, auto&, auto& f) { f.indices[10] = 7; }},
        {"remap of 54 joints", [](auto& b, auto& l, auto&) { putInt(b, l.submeshes + 28 + 24, 54); }},
        {"remap list outside", [](auto& b, auto& l, auto&) { putInt(b, l.submeshes + 28 + 20, 0x7000000); }},
        {"remap entry past the binding", [](auto& b, auto& l, auto&) { putInt(b, l.remaps[1], 3); }},
        {"skin binding of 101 joints", [](auto& b, auto& l, auto&) { putInt(b, l.binding + 4, 101); }},
        {"skin binding entries outside", [](auto& b, auto& l, auto&) { putInt(b, l.binding + 4, 1000); }},
        {"joint name outside",
         [](auto& b, auto& l, auto&) { putInt(b, l.bindingEntries, int32_t(b.size()) - l.bindingEntries + 4); }},
        {"unterminated joint name",
         [](auto& b, auto& l, auto&) {
             // The last name runs to the file's end without its zero.
             const int32_t last = l.jointNames.back();
             // Cuts the file four bytes after the name's start, which is room for the letters of
             // Head but not for a terminator.
             b.resize(size_t(last) + 4);
             memcpy(&b[size_t(last)], "Head", 4);
         }},
        {"unterminated material name", [](auto& b, auto& l, auto&) { memset(&b[size_t(l.materials)], 'm', 32); }},
        {"unterminated material class",
         [](auto& b, auto& l, auto&) { memset(&b[size_t(l.materials + 32)], 'c', 16); }},
        {"huge option count", [](auto& b, auto& l, auto&) { putInt(b, l.materials + 68, 1 << 20); }},
        {"texture records outside",
         [](auto& b, auto& l, auto&) { putInt(b, l.materials + 80, int32_t(b.size()) - l.materials - 80 - 20); }},
        {"misaligned submesh table", [](auto& b, auto& l, auto&) { putInt(b, 16, l.submeshes - 16 + 2); }},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.name);
        // Built anew for each case, as the one before may have changed the indices as well as the
        // bytes.
        Fixture f = fullComponent();
        charpack::ModelComponentLayout layout;
        std::vector<uint8_t> bytes = charpack::writeModelComponent(f.component, &layout);
        damage.apply(bytes, layout, f);
        // A vector shortened by resize keeps its old allocation, where a read past the new end
        // could go unnoticed; the copy gets one of its own.
        std::vector<uint8_t> exact(bytes); // exactly the file's size
        paModelComponentFile file;
        std::string reason;
        EXPECT_FALSE(openCopy(exact, f, &reason, &file));
        EXPECT_FALSE(reason.empty());
        EXPECT_FALSE(file.isOpen());
    }
}

// Cut at every length short of the whole file: each is refused and none is
// read past (the buffer is exactly the cut's size).
TEST(CharFormats, RejectEveryTruncation)
{
    const Fixture f = fullComponent();
    const std::vector<uint8_t> bytes = charpack::writeModelComponent(f.component);
    // Starts at 0, an empty buffer whose data pointer may be null, and stops one byte short of the
    // whole file, which the round trip shows to be accepted.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + ptrdiff_t(cut));
        paModelComponentFile file;
        std::string reason;
        EXPECT_FALSE(openCopy(part, f, &reason, &file)) << "cut at " << cut;
    }
}

} // namespace
