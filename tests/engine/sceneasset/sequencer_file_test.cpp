// Sequencer files: the channels' piecewise linear keys, and a parse that
// refuses every damaged file before anything points into it.
#include "engine/sceneasset/sequencer/paSequencerFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds a sequencer file: strings, then the layout (one transform "bat",
// one float "bat.glow"), then one clip of the given channels.
struct SequencerBytes {
    // One channel record: name is an index into strings, offset a byte position in the value
    // block, and keys are pairs of time and value.
    struct Channel {
        uint32_t name;
        uint32_t offset;
        std::vector<std::pair<float, float>> keys;
    };
    // The order matters, since the records refer to strings by index: 0 and 1 name the layout
    // entries, 2 the clip and 3 the first channel.
    std::vector<std::string> strings{"bat", "bat.glow", "swing", "bat.translateX"};
    // The transform takes bytes 0 to 47 and the float bytes 48 to 51, so both entries fit with
    // room to spare.
    uint32_t blockSize = 64;
    std::vector<Channel> channels{{3, 0, {{0, 0}, {10, 1}}}, {1, 48, {{0, 2}}}};
    // Both offsets are set by build(), and the damage cases need them to find the words they
    // change.
    uint32_t layoutAt = 0;
    uint32_t clipTableAt = 0;

    void word(std::vector<uint8_t>& out, uint32_t w) const
    {
        // Words go out in the machine's own byte order and without padding.
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&w);
        out.insert(out.end(), b, b + 4);
    }
    void real(std::vector<uint8_t>& out, float f) const
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        word(out, w);
    }
    std::vector<uint8_t> build()
    {
        std::vector<uint8_t> out;
        // The header is eight words, so the string table starts at byte 32, as the sixth word
        // says. The last two are the offsets of the layout and the clip table, zero until both are
        // known.
        for (uint32_t w : {0x8822CC99u, 0x33EE44AAu, 1u, 4u, 3u, 32u, 0u, 0u})
            word(out, w);
        word(out, uint32_t(strings.size()));
        // The extra byte copies each string's terminator, which lets the parsed names be used as C
        // strings.
        for (const std::string& s : strings)
            out.insert(out.end(), s.c_str(), s.c_str() + s.size() + 1);
        // With the default strings this is 36 + 34 = 70, not a multiple of four, so the parser has
        // to cope with unaligned words.
        layoutAt = uint32_t(out.size());
        // The block size and three entry counts come first, then a name index and an offset for
        // each entry: the transform at +16 and the float at +24.
        for (uint32_t w : {blockSize, 1u, 1u, 0u, 0u, 0u, 1u, 48u})
            word(out, w);
        const uint32_t clipAt = uint32_t(out.size());
        // A clip starts with 16 bytes, its channel count, its length of 10 and two zeros; the
        // channel records follow directly.
        word(out, uint32_t(channels.size()));
        for (uint32_t w : {10u, 0u, 0u})
            word(out, w);
        for (const Channel& c : channels) {
            for (uint32_t w : {0x12345678u, c.name, c.offset, uint32_t(c.keys.size())})
                word(out, w);
            for (auto [t, v] : c.keys) {
                real(out, t);
                real(out, v);
            }
            word(out, 0x98765432u);
        }
        clipTableAt = uint32_t(out.size());
        for (uint32_t w : {1u, 2u, clipAt})
            word(out, w);
        // Fills in the two header words left at zero above.
        std::memcpy(&out[24], &layoutAt, 4);
        std::memcpy(&out[28], &clipTableAt, 4);
        return out;
    }
};

void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t w)
{
    // Overwrites in place and never grows the vector, so four bytes must exist from that position
    // on.
    std::memcpy(&bytes[at], &w, 4);
}

TEST(SequencerChannel, KeysArePiecewiseLinearExtrapolatedBeforeAndHeldAfter)
{
    struct Case {
        std::vector<std::pair<float, float>> keys;
        float time;
        bool written;
        float value;
    };
    // Before the first key the first segment's line goes on: at -10 a slope of 0.1 gives -1.
    // Between keys it interpolates: at 15, from (10, 1) to (20, 5), 1 + 4 * 0.5 = 3. One key holds
    // at any time, and no keys write nothing.
    const Case cases[] = {
        {{{0, 0}, {10, 1}}, 5, true, 0.5f},
        {{{0, 0}, {10, 1}}, 20, true, 1},
        {{{0, 0}, {10, 1}}, -10, true, -1},
        {{{0, 0}, {10, 1}, {20, 5}}, 15, true, 3},
        {{{5, 2}, {5, 7}}, 5, true, 2}, // two keys at one time: the first
        {{{3, 4}}, -100, true, 4},
        {{}, 1, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> keys;
        for (auto [t, v] : c.keys) {
            keys.insert(keys.end(), reinterpret_cast<uint8_t*>(&t), reinterpret_cast<uint8_t*>(&t) + 4);
            keys.insert(keys.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
        }
        const paSequencerChannel channel{"x", 0, uint32_t(c.keys.size()), keys.data()};
        // A value no case expects, so a channel without keys can be seen to leave the output
        // alone.
        float value = -99;
        EXPECT_EQ(channel.evaluate(c.time, &value), c.written) << c.time;
        EXPECT_FLOAT_EQ(value, c.written ? c.value : -99) << c.time;
    }
}

TEST(SequencerFile, AWholeFileIsRead)
{
    SequencerBytes file;
    const std::vector<uint8_t> bytes = file.build();
    paSequencerFile parsed;
    ASSERT_TRUE(parsed.parse(bytes.data(), int64_t(bytes.size())));
    EXPECT_EQ(parsed.getStringCount(), 4);
    EXPECT_EQ(parsed.getValueBlockSize(), 64u);
    EXPECT_EQ(parsed.getTransformCount(), 1);
    ASSERT_EQ(parsed.getLayoutCount(), 2);
    EXPECT_STREQ(parsed.getLayoutEntry(1).name, "bat.glow");
    EXPECT_EQ(parsed.getLayoutEntry(1).offset, 48u);
    ASSERT_EQ(parsed.getClipCount(), 1);
    EXPECT_EQ(parsed.findClip("swing"), 0);
    // Clip names are matched with their case.
    EXPECT_EQ(parsed.findClip("Swing"), -1);
    const paSequencerClip& clip = parsed.getClip(0);
    EXPECT_EQ(clip.length, 10u);
    ASSERT_EQ(clip.channelCount, 2u);
    EXPECT_STREQ(parsed.getChannel(clip, 0).name, "bat.translateX");
    float value = 0;
    ASSERT_TRUE(parsed.getChannel(clip, 0).evaluate(5, &value));
    EXPECT_FLOAT_EQ(value, 0.5f);
}

TEST(SequencerFile, DamagedFilesFailTheParse)
{
    struct Case {
        const char* what;
        void (*damage)(SequencerBytes& file, std::vector<uint8_t>& bytes);
    };
    // The numbers sit just past a limit. A float at 61 ends at 65 and a transform at 17 ends at 17
    // + 48 = 65, both outside the 64-byte block. Counts of 1, 1 and 0xFFFFFFFE add up to 2^32,
    // which is 0 in 32 bits, and 0x20000000 keys of 8 bytes wrap the same way, so a check on the
    // wrapped result would let them through.
    const Case cases[] = {
        {"first marker", [](SequencerBytes&, std::vector<uint8_t>& b) { b[0] ^= 1; }},
        {"format word", [](SequencerBytes&, std::vector<uint8_t>& b) { putWord(b, 12, 5); }},
        {"string table past the end", [](SequencerBytes&, std::vector<uint8_t>& b) { putWord(b, 20, 0xFFFFFFF0u); }},
        {"string count past the end", [](SequencerBytes&, std::vector<uint8_t>& b) { putWord(b, 32, 0x7FFFFFFFu); }},
        {"layout string index", [](SequencerBytes& f, std::vector<uint8_t>& b) { putWord(b, f.layoutAt + 24, 4); }},
        {"float entry past the block", [](SequencerBytes& f, std::vector<uint8_t>& b) { putWord(b, f.layoutAt + 28, 61); }},
        {"transform entry past the block",
         [](SequencerBytes& f, std::vector<uint8_t>& b) { putWord(b, f.layoutAt + 20, 17); }},
        {"layout counts wrapping", [](SequencerBytes& f, std::vector<uint8_t>& b) { putWord(b, f.layoutAt + 12, 0xFFFFFFFEu); }},
        {"clip table truncated", [](SequencerBytes& f, std::vector<uint8_t>& b) { putWord(b, f.clipTableAt, 1000); }},
        {"clip name index", [](SequencerBytes& f, std::vector<uint8_t>& b) { putWord(b, f.clipTableAt + 4, 9); }},
        {"channel end marker",
         [](SequencerBytes& f, std::vector<uint8_t>& b) { b[f.clipTableAt - 1] ^= 0x10; }},
        {"channel value past the block",
         [](SequencerBytes& f, std::vector<uint8_t>& b) {
             // The first clip follows the 32 bytes of the layout; its first channel starts 16
             // bytes on and keeps its value offset at +8. An offset of 64 is where the block ends.
             const uint32_t clip = f.layoutAt + 32;
             putWord(b, clip + 16 + 8, 64);
         }},
        {"key count past the record",
         [](SequencerBytes& f, std::vector<uint8_t>& b) { putWord(b, f.layoutAt + 32 + 16 + 12, 0x20000000u); }},
    };
    for (const Case& c : cases) {
        SequencerBytes file;
        std::vector<uint8_t> bytes = file.build();
        c.damage(file, bytes);
        paSequencerFile parsed;
        EXPECT_FALSE(parsed.parse(bytes.data(), int64_t(bytes.size()))) << c.what;
        // A refused file must not leave clips behind that point into its bytes.
        EXPECT_EQ(parsed.getClipCount(), 0) << c.what;
    }
}

TEST(SequencerFile, EveryCutOfAFileFails)
{
    SequencerBytes file;
    const std::vector<uint8_t> bytes = file.build();
    // The clip table comes last with nothing after it, so even a file one byte short has lost
    // something the parser needs. Cut 0 is the empty file.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // A copy of exactly the cut length, so ASan sees any read past it.
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + ptrdiff_t(cut));
        paSequencerFile parsed;
        EXPECT_FALSE(parsed.parse(prefix.data(), int64_t(prefix.size()))) << cut;
    }
}

} // namespace
