// Damaged keyed records with nested arrays (a fielding manager: presets,
// each with a nested record, and the position criteria) read through the
// checked readers: every read ends read or refused, and nothing outside the
// stored bytes is touched (AddressSanitizer watches the exact allocation).
#include "engine/core/math/random/paRandom.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/metagame/clubs/CFieldingManager.h"
#include "tests/support/exact_buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Saves one manager with known values, damages copies of the resulting bytes with seeded random
// mutations and reads them back. savedManager writes header and data into one buffer and notes
// where two fields lie in the whole image, so that the mutations can aim at them. readImage parses
// the header first, because the data's start that it returns is what readKeyed works from. The
// test reads the undamaged image before the 3000 damaged rounds, so a later refusal comes from the
// damage and not from a layout that could not be read at all.
struct Image {
    std::vector<uint8_t> bytes;
    int32_t fieldsAt = 0; // where the nested "fields" array's header starts
    int32_t countAt = 0;  // "fieldsCount"
};

Image savedManager()
{
    auto manager = std::make_unique<CFieldingManager>();
    manager->count = 5;
    for (int32_t i = 0; i < 5; ++i) {
        snprintf(manager->fields[i].name, sizeof(manager->fields[i].name), "Field %d", i);
        for (int32_t f = 0; f < CPreSetField::kFielders; ++f)
            manager->fields[i].positions[f] = uint8_t(i + f);
        manager->fields[i].benefits.bits = uint8_t(1 << i);
    }
    for (int32_t p = 0; p < CFieldingManager::kPositions; ++p)
        manager->criteria[p].criteria = uint8_t(p);
    paKeyedBlob layout;
    CFieldingManager::addKeyedLayout(&layout);
    const int32_t header = layout.headerSize();
    CDataBuffer buffer(header + int32_t(layout.getDataSize()));
    layout.writeHeader(&buffer, 0);
    manager->writeKeyed(layout, &buffer, header);
    Image image;
    image.bytes.assign(buffer.data, buffer.data + buffer.size);
    // The layout's offsets count from the start of the data, so the header's size is added to get
    // a place in the whole image.
    image.fieldsAt = header + int32_t(layout.findField("fields")->offset);
    image.countAt = header + int32_t(layout.findField("fieldsCount")->offset);
    return image;
}

// Reads the image as a stored record; true when it read as sound.
bool readImage(const std::vector<uint8_t>& bytes, CFieldingManager* into)
{
    // A vector cut by resize keeps its capacity, so a read past its end could go unnoticed; the
    // exact copy has no such spare bytes.
    tvtest::ExactBuffer exact(bytes.size(), bytes.data());
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(&exact.buffer, 0);
    if (header == paKeyedBlob::kError)
        return false;
    return into->readKeyed(stored, &exact.buffer, header);
}

void putBe(std::vector<uint8_t>& bytes, size_t at, uint32_t v, int32_t width)
{
    // Most significant byte first: 60000 in two bytes is 0xEA, 0x60. The size check matters after
    // a truncation earlier in the same round, when the write is cut short or dropped.
    for (int32_t i = 0; i < width && at + size_t(i) < bytes.size(); ++i)
        bytes[at + size_t(i)] = uint8_t(v >> (8 * (width - 1 - i)));
}

TEST(KeyedRecordFuzz, MutatedBlobsNeverReadOutside)
{
    const Image image = savedManager();
    {
        auto back = std::make_unique<CFieldingManager>();
        ASSERT_TRUE(readImage(image.bytes, back.get())) << "the undamaged record reads";
        ASSERT_EQ(back->count, 5);
        EXPECT_STREQ(back->fields[4].name, "Field 4");
        EXPECT_EQ(back->fields[3].benefits.bits, 8);
        EXPECT_EQ(back->criteria[65].criteria, 65);
    }
    Random random(20240611);
    int32_t refused = 0;
    constexpr int32_t kRounds = 3000;
    for (int32_t round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> bytes = image.bytes;
        const int32_t mutations = 1 + random.nextIntBelow(3);
        for (int32_t m = 0; m < mutations; ++m) {
            const size_t any = size_t(random.nextIntBelow(int32_t(bytes.size())));
            // Header entries are 12 bytes from byte 6: hash, offset, size.
            const size_t entry = 6 + 12 * size_t(random.nextIntBelow(4));
            switch (random.nextIntBelow(7)) {
            case 0: bytes.resize(any); break;                                      // truncated
            // The xor value is 1 to 255 and not 0, so the byte does change.
            case 1: bytes[any] ^= uint8_t(1 + random.nextIntBelow(255)); break;    // any byte
            case 2: putBe(bytes, entry + 4, uint32_t(random.nextInt31()), 4); break; // an offset
            case 3: putBe(bytes, entry + 8, uint32_t(random.nextInt31()), 4); break; // a size
            // Taken as a signed 16-bit number 60000 would be -5536, which is why the count is
            // checked at both ends below.
            case 4: putBe(bytes, size_t(image.countAt), 60000, 2); break;          // a huge count
            case 5: putBe(bytes, size_t(image.fieldsAt) + 2, 0, 4); break;         // stride 0
            case 6: putBe(bytes, size_t(image.fieldsAt) + 2, uint32_t(random.nextIntBelow(5000)), 4); break;
            }
            // The next mutation picks a place below the size, which needs at least one byte.
            if (bytes.empty())
                break;
        }
        auto manager = std::make_unique<CFieldingManager>();
        if (!readImage(bytes, manager.get()))
            ++refused;
        // Asserted for refused records too: a refusal must not leave a count that a later loop
        // over the presets would trust.
        ASSERT_GE(manager->count, 0) << round;
        ASSERT_LE(manager->count, CFieldingManager::kCapacity) << round;
        for (int32_t i = 0; i < manager->fieldCount(); ++i)
            ASSERT_LE(strlen(manager->fields[i].name), size_t(CPreSetField::NAME_MAX_LENGTH)) << round;
    }
    // More than 300 of the 3000 rounds must be refused, yet not all of them, or a reader that
    // refused everything would pass.
    EXPECT_GT(refused, kRounds / 10) << "the mutations reach the checks";
    EXPECT_LT(refused, kRounds) << "some damage leaves a readable record";
}

} // namespace
