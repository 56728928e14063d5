// The string table: its image, Localise, loading through a blob source, the
// packer's readable source, and the table the build packs.
#include <gtest/gtest.h>

#include "engine/asset/blob/paBlobFolder.h"
#include "engine/asset/blob/paBlobSet.h"
#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paString.h"
#include "tests/engine/asset/blob_test_support.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/temp_dir.h"
#include "tools/blobpack/stringtable.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>

namespace {

using Pairs = blobpack::StringPairs;

std::vector<uint8_t> tableImage(const Pairs& pairs) { return blobpack::encodeStringTable(pairs); }

// The four bytes are overwritten in place, lowest first, so 100 at offset 24 becomes 64 00 00 00
// in hex there. The image never grows, so it must already hold at least at + 4 bytes.
void putTableU32(std::vector<uint8_t>* bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + i] = uint8_t(v >> (8 * i));
}

// Copying into a std::string makes the checks compare texts, not pointers. A null key cannot go
// through here, because Localise answers null for it and a std::string cannot be built from null.
std::string localise(const char* key) { return Localise(key); }

// Every test leaves the process-wide table empty.
class StringTable : public ::testing::Test {
protected:
    // GoogleTest runs this even when an ASSERT has left the test body early, so a failing test
    // does not hand its pairs to the next one.
    void TearDown() override { releaseStringTable(); }
};

TEST_F(StringTable, ALaterPairOfTheSameKeyWins)
{
    // Three pairs with two distinct keys: the count below is 2, so it counts keys that can be
    // looked up, not pairs read.
    const std::vector<uint8_t> bytes = tableImage({{"Title", "first"}, {"Other", "x"}, {"Title", "second"}});
    EXPECT_TRUE(addStringTableImage(bytes.data(), bytes.size()));
    EXPECT_EQ(getStringTableCount(), 2);
    EXPECT_EQ(localise("Title"), "second");
    // A later load replaces texts too.
    const std::vector<uint8_t> again = tableImage({{"Other", "y"}});
    EXPECT_TRUE(addStringTableImage(again.data(), again.size()));
    EXPECT_EQ(localise("Other"), "y");
    EXPECT_EQ(localise("Title"), "second");
}

TEST_F(StringTable, CountZeroGivesAnEmptyTable)
{
    const std::vector<uint8_t> bytes = tableImage({});
    // A whole image with no pairs is a successful load, unlike an image too short to hold the
    // count.
    EXPECT_TRUE(addStringTableImage(bytes.data(), bytes.size()));
    EXPECT_EQ(getStringTableCount(), 0);
    EXPECT_EQ(localise("Anything"), "Anything");
}

TEST_F(StringTable, TextsKeepTheirBytes)
{
    // Two-byte UTF-8 sequences, a tab and a newline: loading must neither convert nor trim a text.
    const std::string text = "caf\xC3\xA9 \xC2\xB0 tab\tline\nend";
    const std::vector<uint8_t> bytes = tableImage({{"k", text}, {"empty", ""}});
    ASSERT_TRUE(addStringTableImage(bytes.data(), bytes.size()));
    EXPECT_EQ(localise("k"), text);
    // A key whose text is empty answers the empty text, not the key. What counts is whether the
    // pair exists, not how long its text is.
    EXPECT_EQ(localise("empty"), "");
}

// Lengths are checked against the data: reading stops at the first pair that
// does not fit and keeps the pairs before it.
struct DamagedImage {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Some of
    // them shrink the vector, so its size must be read after the call.
    void (*damage)(std::vector<uint8_t>* bytes); // over the image of a=1, b=2, c=3
    int kept;                                     // leading pairs still found
};

// Offsets in the image of {"a","1"},{"b","2"},{"c","3"}: count at 0, pair i
// at 4 + 10 i (key length, key byte, text length, text byte).
const DamagedImage kDamagedImages[] = {
    {"count beyond the pairs", [](std::vector<uint8_t>* b) { putTableU32(b, 0, 5); }, 3},
    {"count of 2^32 - 1", [](std::vector<uint8_t>* b) { putTableU32(b, 0, 0xFFFFFFFFu); }, 3},
    {"third key runs past the end", [](std::vector<uint8_t>* b) { putTableU32(b, 24, 100); }, 2},
    {"second text runs past the end", [](std::vector<uint8_t>* b) { putTableU32(b, 19, 0xFFFFFFFFu); }, 1},
    {"last text one byte short", [](std::vector<uint8_t>* b) { b->pop_back(); }, 2},
    {"last length word cut", [](std::vector<uint8_t>* b) { b->resize(b->size() - 3); }, 2},
    {"first key length 2^31", [](std::vector<uint8_t>* b) { putTableU32(b, 4, 0x80000000u); }, 0},
};

// GoogleTest finds this through the parameter's namespace and prints the description of a failing
// case instead of its raw bytes.
void PrintTo(const DamagedImage& c, std::ostream* os) { *os << c.what; }

// Deriving from the fixture brings its TearDown along, so the pairs kept from one damaged image
// are gone before the next case.
class StringTableDamaged : public StringTable, public ::testing::WithParamInterface<DamagedImage> {};

TEST_P(StringTableDamaged, KeepsWhatWasReadBeforeTheBadPair)
{
    // The intact image is 4 + 3 * 10 = 34 bytes. The last pair starts at 24, with its key byte at
    // 28, its text length at 29 and its text byte at 33. Cutting three bytes leaves 31, so only
    // two bytes of that length word remain.
    std::vector<uint8_t> bytes = tableImage({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    GetParam().damage(&bytes);
    // An allocation of exactly the image: a read past it meets the red zone.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    memcpy(exact.get(), bytes.data(), bytes.size());
    // False does not mean that nothing was loaded. With a count of 5 all three pairs are kept, yet
    // the call still fails because the promised fourth pair is not there.
    EXPECT_FALSE(addStringTableImage(exact.get(), bytes.size()));
    const char* keys[] = {"a", "b", "c"};
    const char* texts[] = {"1", "2", "3"};
    // With kept = 1, "a" answers "1", while "b" and "c" answer themselves as missing keys do.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(localise(keys[i]), i < GetParam().kept ? texts[i] : keys[i]) << keys[i];
    EXPECT_EQ(getStringTableCount(), GetParam().kept);
}

// Cases are named by index because the descriptions contain spaces, which GoogleTest does not
// accept in test names.
INSTANTIATE_TEST_SUITE_P(Images, StringTableDamaged, ::testing::ValuesIn(kDamagedImages),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(StringTable, TooShortForACountChangesNothing)
{
    const std::vector<uint8_t> first = tableImage({{"a", "1"}});
    ASSERT_TRUE(addStringTableImage(first.data(), first.size()));
    // One byte less than the count word needs. The pair loaded before must survive the refusal, as
    // the last check shows.
    const uint8_t three[] = {1, 0, 0};
    EXPECT_FALSE(addStringTableImage(three, sizeof three));
    EXPECT_FALSE(addStringTableImage(nullptr, 0));
    EXPECT_EQ(localise("a"), "1");
}

TEST_F(StringTable, LoadsThroughTheBlobSourceOnceTheReadIsDone)
{
    tvtest::FakeBlobSource source;
    // The split after nine bytes falls inside the first key: four bytes of count, four of key
    // length, then the "H" of "Hello". The loader must therefore treat both parts as one
    // continuous image.
    const std::vector<uint8_t> bytes = tableImage({{"Hello", "Bonjour"}, {"Bye", "Au revoir"}});
    // Split over both parts, which land back to back.
    source.add("strings/strings_en", {{bytes.begin(), bytes.begin() + 9}, {bytes.begin() + 9, bytes.end()}, 3});
    EXPECT_TRUE(loadStringTable(&source, "strings/strings_en"));
    // The load has to keep polling until the read has ended, which takes four polls for this blob.
    EXPECT_EQ(source.polls(), 4);
    EXPECT_EQ(localise("Hello"), "Bonjour");
    EXPECT_EQ(localise("Bye"), "Au revoir");
}

TEST_F(StringTable, AMissingOrFailedBlobLeavesTheTableAsItWas)
{
    const std::vector<uint8_t> first = tableImage({{"Kept", "yes"}});
    ASSERT_TRUE(addStringTableImage(first.data(), first.size()));
    tvtest::FakeBlobSource source;
    // The blob holds a well-formed image that would change "Kept" to "no". The load must go by the
    // cancelled state of the read, not by whether the bytes look usable.
    source.add("strings/failed", {tableImage({{"Kept", "no"}}), {}, 2, kBlobCancelled});
    source.add("strings/empty", {});
    EXPECT_FALSE(loadStringTable(&source, "strings/missing"));
    EXPECT_FALSE(loadStringTable(&source, "strings/failed"));
    EXPECT_FALSE(loadStringTable(&source, "strings/empty"));
    EXPECT_FALSE(loadStringTable(nullptr, "strings/missing"));
    EXPECT_EQ(localise("Kept"), "yes");
    EXPECT_EQ(getStringTableCount(), 1);
}

// This suite has no fixture and so no TearDown: the test releases the table itself. Its first
// check relies on the table being empty at the start.
TEST(Localise, AMissingKeyAnswersTheKey)
{
    EXPECT_EQ(localise("GameAlreadyRunningHeader"), "GameAlreadyRunningHeader") << "before any load";
    const std::vector<uint8_t> bytes = tableImage({{"Known", "text"}});
    ASSERT_TRUE(addStringTableImage(bytes.data(), bytes.size()));
    EXPECT_EQ(localise("Unknown"), "Unknown");
    EXPECT_EQ(localise(""), "");
    // The paString overload must give the same answers as the C string one, both for a known key
    // and, after the release, for a missing one.
    const paString known = paString::fromCString("Known");
    EXPECT_STREQ(Localise(known), "text");
    releaseStringTable();
    EXPECT_EQ(localise("Known"), "Known") << "after the release";
    EXPECT_STREQ(Localise(known), "Known");
    // The cast selects the C string overload. Localise is called directly because the std::string
    // wrapper above cannot take the null answer.
    EXPECT_STREQ(Localise(static_cast<const char*>(nullptr)), nullptr);
}

// ---- The packer's readable source --------------------------------------------------------------

TEST(StringTableSource, ParsesKeysTextsAndEscapes)
{
    // Both line endings are mixed, and the last line has none. In these literals "\\n" is a
    // backslash and an n in the source, which the parser turns into a newline. Spaces around key
    // and text are trimmed, so a text that starts or ends with a space needs \s. Only the first
    // equals sign separates: "Equals = a = b" gives "a = b".
    const std::string source = "# comment\r\n"
                               "\n"
                               "  Title =  The Game  \r\n"
                               "Lines=one\\ntwo\\tthree\n"
                               "Spaced = \\sedges\\s\n"
                               "Slash = a\\\\b\n"
                               "Equals = a = b\n"
                               "Empty =\n"
                               "Title = again";
    blobpack::StringPairs pairs;
    std::string error;
    ASSERT_TRUE(blobpack::parseStringSource(source, &pairs, &error)) << error;
    // Both "Title" pairs stay, in the order of the source. The parser does not choose between
    // them; the later one wins once the table is loaded.
    const blobpack::StringPairs expected = {{"Title", "The Game"}, {"Lines", "one\ntwo\tthree"},
                                            {"Spaced", " edges "},  {"Slash", "a\\b"},
                                            {"Equals", "a = b"},    {"Empty", ""},
                                            {"Title", "again"}};
    EXPECT_EQ(pairs, expected);
}

TEST(StringTableSource, RefusesMalformedLinesNamingThem)
{
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"Good = 1\nno equals sign\n", "line 2: no '='"},
        {"Good = 1\r\n\r\n = text\r\n", "line 3: empty key"},
        {"Bad = a\\qb\n", "line 1: unknown escape"},
        {"Bad = trailing\\\n", "line 1: unknown escape"},
    };
    for (const auto& c : cases) {
        blobpack::StringPairs pairs;
        std::string error;
        EXPECT_FALSE(blobpack::parseStringSource(c.source, &pairs, &error)) << c.source;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and the message may go on after the expected part.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST_F(StringTable, CommandLineWritesALooseBlobTheFolderSourceLoads)
{
    tvtest::TempDir dir{"tv_strings"};
    tvtest::writeText(dir / "strings.txt", "Greeting = Hello, \\s\nFarewell = Goodbye\n");
    // The tool writes into the same temporary folder that the folder source reads below, so tool
    // and loader must agree on the blob's path and format.
    const std::string command = std::string(TV_BLOBPACK_PATH) + " --strings '" + (dir / "strings.txt") +
                                "' strings/strings_test '" + dir.path() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // A source that cannot be read must show in the exit status, or a build calling the tool would
    // carry on without the strings.
    const std::string bad = std::string(TV_BLOBPACK_PATH) + " --strings '" + (dir / "absent.txt") + "' x '" +
                            dir.path() + "' 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);

    paFileSystem* fs = blobtest::rootedFileSystem(dir.path());
    {
        // The inner scope destroys the folder source before the file system it was given is
        // deleted.
        paBlobFolder folder(fs, blobtest::jobManager(), 8);
        EXPECT_TRUE(loadStringTable(&folder, "strings/strings_test"));
    }
    delete fs;
    // Two spaces end the text: the plain one after the comma, which is no longer at the edge, and
    // the one written as \s.
    EXPECT_EQ(localise("Greeting"), "Hello,  ");
    EXPECT_EQ(localise("Farewell"), "Goodbye");
}

TEST_F(StringTable, TheBuildPacksTheGameStrings)
{
    paFileSystem* fs = blobtest::rootedFileSystem(TV_GAME_DATA_DIR);
    {
        paBlobSet set(fs);
        ASSERT_TRUE(set.open("data-%i.blobset"));
        // The reader is started before the load, which does not return until its read has ended.
        set.startReader(blobtest::jobManager(), 8);
        EXPECT_TRUE(loadStringTable(&set, "strings/strings_en"));
    }
    delete fs;
    EXPECT_EQ(localise("GameAlreadyRunningContent"), "Tervalon is already running.");
    // A lower bound only, so that adding strings to the game does not break the test.
    EXPECT_GT(getStringTableCount(), 5);
}

// ---- The fuzz corpus -----------------------------------------------------------------------------

TEST_F(StringTable, FuzzCorpusLoadsSafely)
{
    // Counting the files keeps an empty corpus folder from passing as a success.
    int inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(TV_STRING_TABLE_FUZZ_CORPUS)) {
        const std::vector<uint8_t> bytes = blobtest::readFile(file.path().string());
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
        memcpy(exact.get(), bytes.data(), bytes.size());
        addStringTableImage(exact.get(), bytes.size());
        // A pair takes at least two length words, 8 bytes, even with an empty key and text. A file
        // of 100 bytes can thus give at most 12 pairs, whatever its count claims.
        EXPECT_LE(getStringTableCount(), int32_t(bytes.size() / 8)) << file.path();
        // Released for each file, because the bound above holds only for pairs that came from this
        // one.
        releaseStringTable();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
