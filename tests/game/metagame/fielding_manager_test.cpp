// The fielding presets: the default-data file against golden bytes laid out
// by hand (tests/data/metagame/make_fielding_golden.py), stored counts
// beyond the room held, records missing fields, the editor's read-only
// mark, the benefit names and the scripts' list operations.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CFieldingManager.h"
#include "game/metagame/clubs/FieldingPosition.h"
#include "game/metagame/clubs/paFieldingManagerWire.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// loadDefaults reads the first path and saveDefaults writes the second; tests copy between them by
// hand to load what was saved.
constexpr const char* kFieldingFile = "defaultdata/fieldingmanager";
constexpr const char* kFieldingCopy = "intermediate/common/defaultdata/fieldingmanager";

// A file that can't be opened gives an empty vector, which the size check in GoldenFile catches.
// Binary mode keeps line-end translation away from the bytes.
std::vector<uint8_t> readGolden()
{
    std::ifstream in(TV_TEST_DATA_DIR "/metagame/fieldingmanager_3.bin", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The three presets and criteria the golden file holds.
std::unique_ptr<CFieldingManager> goldenManager()
{
    struct Preset {
        const char* name;
        uint8_t bits;
        uint8_t positions[9];
        uint8_t readOnly;
    };
    // Bit n of the mask is the benefit that bitFromName numbers n: 0x46 has bits 1, 2 and 6, so
    // Pace, Aggressive and OffSide. Position 65 is the highest of the 66. Changing a value here
    // also needs a new golden file.
    static const Preset kPresets[] = {
        {"Slips attack", 0x46, {51, 52, 53, 39, 31, 7, 11, 61, 65}, 1},
        {"Spin web", 0x19, {38, 31, 14, 10, 20, 15, 4, 1, 65}, 0},
        {"Sweeper", 0xFF, {22, 18, 1, 4, 47, 63, 27, 32, 65}, 1},
    };
    auto manager = std::make_unique<CFieldingManager>();
    for (const Preset& p : kPresets) {
        CPreSetField field;
        writeFixedText(field.name, sizeof field.name, p.name);
        field.benefits.bits = p.bits;
        memcpy(field.positions, p.positions, sizeof field.positions);
        field.readOnly = p.readOnly;
        // An EXPECT, because ASSERT returns without a value and so doesn't compile in a function
        // that returns one.
        EXPECT_GE(manager->add(field), 0);
    }
    manager->criteria[0].criteria = 0x01;
    manager->criteria[FP_SquareLeg].criteria = 0x0A;
    manager->criteria[FP_WicketKeeper].criteria = 0x88;
    return manager;
}

// Gives the same image a default-data file holds: the layout's header, then one manager record.
// writeHeader's result is where the record starts, and being an argument it is evaluated before
// writeKeyed runs.
std::vector<uint8_t> managerBytes(const CFieldingManager& manager)
{
    paKeyedBlob layout;
    CFieldingManager::addKeyedLayout(&layout);
    CDataBuffer buffer(layout.headerSize() + int32_t(layout.getDataSize()));
    manager.writeKeyed(layout, &buffer, layout.writeHeader(&buffer, 0));
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

// Reads a file image; answers readKeyed's result (false also for a bad header).
bool readBytes(const std::vector<uint8_t>& bytes, CFieldingManager* into)
{
    CDataBuffer buffer(int32_t(bytes.size()));
    memcpy(buffer.data, bytes.data(), bytes.size());
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(&buffer, 0);
    // The header result is tested first, so the error value is never used as an offset into the
    // buffer.
    return header != paKeyedBlob::kError && into->readKeyed(stored, &buffer, header);
}

// Overwrites a stored count in place, high byte first: 200 becomes 0x00, 0xC8. The vector must
// already reach past at + 1.
void putBe16(std::vector<uint8_t>& bytes, size_t at, uint16_t v)
{
    bytes[at] = uint8_t(v >> 8);
    bytes[at + 1] = uint8_t(v);
}

// Offsets of the golden file: a 54-byte header, then the data.
constexpr size_t kData = 54;
constexpr size_t kFieldsCountAt = kData + 0;
// The preset array follows the 2-byte count and begins with a 54-byte header of its own. The
// records after it are also 54 bytes each.
constexpr size_t kFirstRecordAt = kData + 2 + 54;
// 2 bytes of count, 54 of array header and 150 records of 54 make 8156. The array takes its full
// room however many presets are in use.
constexpr size_t kPositionsCountAt = kData + 8156;
// After the 2-byte count comes an 18-byte array header, then one byte for each position. 54 + 8158
// + 18 + 66 gives the file's 8296 bytes.
constexpr size_t kFirstCriteriaAt = kData + 8158 + 18;

TEST(FieldingManager, GoldenFile)
{
    const std::vector<uint8_t> golden = readGolden();
    ASSERT_EQ(golden.size(), 8296u);
    auto manager = goldenManager();
    const std::vector<uint8_t> written = managerBytes(*manager);
    ASSERT_EQ(written.size(), golden.size());
    // Comparing byte by byte names the first offset that differs, which can be matched against the
    // offsets above.
    for (size_t i = 0; i < golden.size(); ++i)
        ASSERT_EQ(written[i], golden[i]) << "byte " << i;
    for (size_t i = kFirstRecordAt + 3 * 54; i < kFirstRecordAt + 150 * 54; ++i)
        ASSERT_EQ(written[i], 0) << "slots 4 to 150 are zero, byte " << i;

    auto back = std::make_unique<CFieldingManager>();
    ASSERT_TRUE(readBytes(golden, back.get()));
    EXPECT_EQ(back->fieldCount(), 3);
    // Compares the whole objects, including unused slots and the bytes behind each name's end, so
    // the writer and the reader must leave those alike too.
    EXPECT_EQ(memcmp(back.get(), manager.get(), sizeof(CFieldingManager)), 0);
}

// Stored counts against the room: presets are cut at 150 and criteria at 66;
// fewer criteria leave the rest as they were.
TEST(FieldingManager, StoredCountsAreCutToTheRoomHeld)
{
    // A full list of 150 records to claim more of.
    auto full = std::make_unique<CFieldingManager>();
    for (int32_t i = 0; i < CFieldingManager::kCapacity; ++i) {
        CPreSetField field;
        snprintf(field.name, sizeof field.name, "P%d", i);
        full->add(field);
    }
    // Values 1 to 66 tell the positions apart and stay clear of the 0xEE used below as the mark
    // for an untouched entry.
    for (int32_t p = 0; p < CFieldingManager::kPositions; ++p)
        full->criteria[p].criteria = uint8_t(p + 1);
    const std::vector<uint8_t> image = managerBytes(*full);

    struct Case {
        uint16_t fields, positions;
        int32_t wantFields, wantCriteriaRead;
    };
    // Only the two counts are patched, and the image keeps its 150 records and 66 criteria. 200
    // must therefore stop at 150 and 70 at 66, while 3 and 10 must ignore data that is really
    // there.
    const Case cases[] = {{200, 66, 150, 66}, {150, 70, 150, 66}, {3, 10, 3, 10}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = image;
        putBe16(bytes, kFieldsCountAt, c.fields);
        putBe16(bytes, kPositionsCountAt, c.positions);
        auto manager = std::make_unique<CFieldingManager>();
        for (int32_t p = 0; p < CFieldingManager::kPositions; ++p)
            manager->criteria[p].criteria = 0xEE;
        // A count beyond the room is cut and the read still succeeds; it isn't treated as damage.
        EXPECT_TRUE(readBytes(bytes, manager.get())) << c.fields << "/" << c.positions;
        EXPECT_EQ(manager->fieldCount(), c.wantFields) << c.fields;
        // The name in the last slot shows that the records were stepped through correctly. The
        // guard keeps the {0, 0} case from indexing slot -1.
        if (c.wantFields > 0)
            EXPECT_STREQ(manager->fields[c.wantFields - 1].name, full->fields[c.wantFields - 1].name);
        for (int32_t p = 0; p < CFieldingManager::kPositions; ++p)
            ASSERT_EQ(manager->criteria[p].criteria, p < c.wantCriteriaRead ? p + 1 : 0xEE)
                << "positionsCount " << c.positions << ", position " << p;
    }
}

// Records written under a layout lacking a field: "benefits" missing reads
// all eight set, "readOnly" missing reads false; no "fields" keeps the list.
TEST(FieldingManager, MissingFieldsReadAsANewPreset)
{
    // A manager record whose preset records hold only "name" and "positions".
    const auto bareRecord = [](paKeyedBlob* inner) {
        inner->addField("name", 25);
        inner->addField("positions", 9);
    };
    paKeyedBlob outer;
    outer.addField("fieldsCount", 2);
    // The width is measured with the same bareRecord that writeArray uses below, so the field is
    // sized for the array's header and its single element.
    outer.addField("fields", uint32_t(nestedArraySize(bareRecord, 1)));
    CDataBuffer record(outer.headerSize() + int32_t(outer.getDataSize()));
    const int32_t at = outer.writeHeader(&record, 0);
    writeSchemaFieldBe16(outer, &record, at, "fieldsCount", 1);
    writeArray(outer, &record, at, "fields", 1, bareRecord, [&](const paKeyedBlob& inner, int32_t element, int32_t) {
        // Five bytes: the four letters and the terminating zero.
        inner.writeField(&record, element, "name", "Bare", 5);
    });
    // Starting from the golden presets gives the check its force: slot 0 held 0x46 and read-only
    // 1, so finding 0xFF and 0 afterwards means the record was reset before reading and not merely
    // left alone.
    auto held = goldenManager();
    ASSERT_TRUE(held->readKeyed(outer, &record, at));
    ASSERT_EQ(held->fieldCount(), 1);
    EXPECT_STREQ(held->fields[0].name, "Bare");
    EXPECT_EQ(held->fields[0].benefits.bits, 0xFF) << "no \"benefits\": all eight set";
    EXPECT_EQ(held->fields[0].readOnly, 0) << "no \"readOnly\": not read-only";

    paKeyedBlob countsOnly;
    countsOnly.addField("fieldsCount", 2);
    CDataBuffer buffer(countsOnly.headerSize() + 2);
    const int32_t base = countsOnly.writeHeader(&buffer, 0);
    // The low byte of the 2-byte count. The record now claims five presets but has no array to
    // take them from.
    buffer.data[base + 1] = 5;
    auto manager = goldenManager();
    EXPECT_TRUE(manager->readKeyed(countsOnly, &buffer, base));
    EXPECT_EQ(manager->fieldCount(), 3) << "no \"fields\": the list is kept";

    blobtest::MemoryFileSystem files;
    files.files[kFieldingFile].assign(buffer.data, buffer.data + buffer.size);
    // The same bytes, now through loadDefaults, give 0 presets where readKeyed kept 3: emptying
    // the list is the work of loadDefaults, not of readKeyed.
    EXPECT_TRUE(manager->loadDefaults(&files));
    EXPECT_EQ(manager->fieldCount(), 0) << "loadDefaults empties the list first";
}

TEST(FieldingManager, SaveDefaultsMarksEveryPresetReadOnly)
{
    blobtest::MemoryFileSystem files;
    files.writable = true;
    auto manager = goldenManager();
    // Preset 1 is the one golden preset not yet read-only, so it alone shows that the save sets
    // the mark.
    ASSERT_EQ(manager->fields[1].readOnly, 0);
    ASSERT_TRUE(manager->saveDefaults(&files));
    // The save changes the manager in memory as well as the file, so a caller finds its own
    // presets read-only afterwards.
    for (int32_t i = 0; i < manager->fieldCount(); ++i)
        EXPECT_EQ(manager->fields[i].readOnly, 1) << i;
    const std::vector<uint8_t>& copy = files.files.at(kFieldingCopy);
    ASSERT_EQ(copy.size(), 8296u);
    // readOnly is the last byte of the 54-byte record, hence offset 53.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(copy[kFirstRecordAt + size_t(i) * 54 + 53], 1) << "the file holds preset " << i << " read-only";

    files.files[kFieldingFile] = copy;
    auto loaded = std::make_unique<CFieldingManager>();
    ASSERT_TRUE(loaded->loadDefaults(&files));
    EXPECT_EQ(memcmp(loaded.get(), manager.get(), sizeof(CFieldingManager)), 0);
    EXPECT_EQ(copy[kFirstCriteriaAt + FP_WicketKeeper], 0x88);
}

TEST(FieldingManager, BenefitNamesAreExact)
{
    // A name must match in full, letter case included. Another case, a trailing space or an empty
    // name gives -1, which must not be used as a shift count.
    const struct {
        const char* name;
        int32_t bit;
    } cases[] = {{"Spin", 0},     {"Pace", 1},    {"Aggressive", 2}, {"Neutral", 3}, {"Defensive", 4},
                 {"LegSide", 5},  {"OffSide", 6}, {"Medium", 7},     {"spin", -1},   {"MEDIUM", -1},
                 {"Spin ", -1},   {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(CPreSetFieldBenefits::bitFromName(c.name), c.bit) << '"' << c.name << '"';
}

TEST(FieldingManager, HasBenefitsNeedsEveryWantedFlag)
{
    CPreSetField preset;
    // The mask is 0x51. Wanting 0x11 succeeds although OffSide is set as well, and wanting nothing
    // succeeds too. Spin alone gives 0x01 & 0x11 = 0x01, which falls short of 0x11.
    preset.benefits.bits = 1u << 0 | 1u << 4 | 1u << 6; // Spin, Defensive, OffSide
    EXPECT_TRUE(preset.hasBenefits({1u << 0 | 1u << 4}));
    EXPECT_TRUE(preset.hasBenefits({0}));
    CPreSetField spinOnly;
    spinOnly.benefits.bits = 1u << 0;
    EXPECT_FALSE(spinOnly.hasBenefits({1u << 0 | 1u << 4}));
}

// A peer's block: every damage named is refused and leaves the manager as
// it was; a sound block reads back equal.
TEST(FieldingManager, PeerBlocksAreCheckedBeforeUse)
{
    auto sent = goldenManager();
    static uint8_t good[kFieldingManagerWireSize];
    writeFieldingManagerWire(*sent, good);
    const char* why = nullptr;
    auto back = std::make_unique<CFieldingManager>();
    ASSERT_TRUE(readFieldingManagerWire(good, back.get(), &why));
    EXPECT_EQ(memcmp(back.get(), sent.get(), sizeof(CFieldingManager)), 0);

    // Slot i starts at 8 + 36 i: benefits, name 25, positions 9, readOnly.
    const struct {
        // Bytes 0 to 3 hold the count and 4 to 7 the capacity, high byte first. 0x80 in byte 0
        // sets the top bit, so a signed reading would be negative and must not slip under the
        // limit of 150. 66 is the first position out of range. The last row damages slot 149,
        // which isn't in use, so unused slots are checked as well.
        size_t at;
        uint8_t value;
        const char* why;
    } damages[] = {
        {3, 151, "more than 150 presets"},
        {0, 0x80, "more than 150 presets"},
        {7, 149, "a capacity other than 150"},
        {8 + 36 * 0 + 26 + 4, 66, "a fielder position beyond the 66"},
        {8 + 36 * 149 + 26 + 8, 255, "a fielder position beyond the 66"},
    };
    for (const auto& d : damages) {
        static uint8_t bytes[kFieldingManagerWireSize];
        memcpy(bytes, good, sizeof bytes);
        bytes[d.at] = d.value;
        auto manager = goldenManager();
        // Cleared for each case so that the text left by the previous refusal can't satisfy the
        // comparison.
        why = nullptr;
        EXPECT_FALSE(readFieldingManagerWire(bytes, manager.get(), &why)) << d.why;
        EXPECT_STREQ(why, d.why);
        EXPECT_EQ(memcmp(manager.get(), sent.get(), sizeof(CFieldingManager)), 0) << "unchanged: " << d.why;
    }
    static uint8_t unterminated[kFieldingManagerWireSize];
    memcpy(unterminated, good, sizeof unterminated);
    // Skips the benefits byte of the third slot and fills all 25 bytes of its name, leaving no
    // zero to end it.
    memset(unterminated + 8 + 36 * 2 + 1, 'x', 25);
    EXPECT_FALSE(readFieldingManagerWire(unterminated, back.get(), &why));
    EXPECT_STREQ(why, "a preset name without its end");
}

class FieldingManagerLua : public tvtest::LuaStateTest {
protected:
    // Both classes must be known to Lua before SetUp pushes the engine objects and the scripts
    // construct managers.
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CEngineServicesRegistration);
        luaRunClassRegistration(scope, g_CFieldingManagerRegistration);
    }
    void SetUp() override
    {
        // The base SetUp comes first because the pushes below need the Lua state L.
        LuaStateTest::SetUp();
        files.writable = true;
        engine.setService<paFileSystem>(&files);
        luaPushObjectPointer(L, &g_CEngineServicesClassInfo, &engine);
        lua_setglobal(L, "engine");
        // This one gets no file system, which gives the scripts an engine whose loadDefaults has
        // to raise an error.
        luaPushObjectPointer(L, &g_CEngineServicesClassInfo, &bare);
        lua_setglobal(L, "bare");
    }
    // Answers an empty string when the script ran to its end, otherwise the text of the error, a
    // failed assert included.
    std::string run(const char* code) { return tvtest::runLua(L, code); }

    // Declared before the engine that holds its address, so it is destroyed after it.
    blobtest::MemoryFileSystem files;
    CEngineServices engine;
    CEngineServices bare;
};

TEST_F(FieldingManagerLua, ListOperations)
{
    // Lua counts presets from 1. Deleting the second moves F3 into its place and leaves 150 - 4 =
    // 146 free. get gives access to the held preset, not a copy, so the changed name stays. A new
    // preset has every benefit set, which is why clearing Pace still satisfies Spin and Defensive,
    // while clearing Defensive does not.
    EXPECT_EQ(run(R"lua(
        local N = native
        local m = N.CFieldingManager()
        assert(m.fieldCount == 0 and m.fieldCanCreateCount == 150)
        assert(N.CPreSetField.NAME_MAX_LENGTH == 24)
        for i = 1, 5 do
            local f = N.CPreSetField()
            f.name = "F" .. i
            f:setPosition(1, N.FieldingPosition.Slip1)
            assert(m:add(f) == i)
        end
        m:delete(2)
        assert(m.fieldCount == 4 and m.fieldCanCreateCount == 146)
        assert(m:get(2).name == "F3", m:get(2).name)
        m:get(1).name = "Changed"
        assert(m:get(1).name == "Changed")
        assert(m:get(1):getPosition(1) == N.FieldingPosition.Slip1)
        m:getCriteria(N.FieldingPosition.WicketKeeper).catching = true
        assert(m:getCriteria(N.FieldingPosition.WicketKeeper).catching)
        assert(not m:getCriteria(N.FieldingPosition.Slip1).catching)

        local want = N.CPreSetFieldBenefits()
        want.Spin = true
        want.Defensive = true
        local f = m:get(1)
        f.benefits.Pace = false
        assert(f:getHasBenefits(want))
        f.benefits.Defensive = false
        assert(not f:getHasBenefits(want))

        local copy = N.CFieldingManager()
        copy:set(m)
        assert(copy.fieldCount == 4 and copy:get(1).name == "Changed")
    )lua"),
              "");
}

TEST_F(FieldingManagerLua, OutOfRangeIsALuaError)
{
    // Each case starts with one preset, hence the range "1 to 1". In the filling loop 149 more
    // fit, and the 150th add is the one refused.
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"m:get(0)", "preset 0 is not 1 to 1"},
        {"m:get(2)", "preset 2 is not 1 to 1"},
        {"m:delete(5)", "preset 5 is not 1 to 1"},
        {"m:getCriteria(native.FieldingPosition.FieldingPositionCount)", "not a fielding position"},
        {"for i = 1, 150 do m:add(native.CPreSetField()) end", "the manager is full"},
        {"m:loadDefaults(bare)", "no \"file\""},
    };
    for (const auto& c : cases) {
        // m is a global assigned anew here, so each case gets its own manager, although all of
        // them share one Lua state.
        const std::string code = std::string("m = native.CFieldingManager(); m:add(native.CPreSetField()); ") + c.code;
        const std::string error = run(code.c_str());
        // Looks for the message anywhere in the error text, since Lua may put the script position
        // in front of it.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
    }
}

TEST_F(FieldingManagerLua, DefaultsThroughTheEngine)
{
    // "Spin web" is the one preset stored without the read-only mark, so the script can watch
    // saveDefaults set it.
    files.files[kFieldingFile] = readGolden();
    EXPECT_EQ(run(R"lua(
        local m = native.CFieldingManager()
        m:loadDefaults(engine)
        assert(m.fieldCount == 3 and m:get(2).name == "Spin web" and not m:get(2).readOnly)
        assert(m:saveDefaults(engine))
        assert(m:get(2).readOnly)
    )lua"),
              "");
    EXPECT_EQ(files.files.at(kFieldingCopy).size(), 8296u);
}

} // namespace
