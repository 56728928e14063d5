// ".SAV" files on their threads: the written layout, what a read of each
// kind of file answers, listings with the next free name, save names that
// could leave the save folder, and one operation per record.
#include "tests/engine/save/save_test_support.h"
#include "tests/support/fifo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using savetest::Bytes;
using savetest::bytesOf;
using savetest::finish;
using savetest::getU32;
using savetest::saveImage;
using savetest::SaveFolder;

TEST(SaveFile, AWrittenFileIsTheHeaderAndThePayloadWithItsCrc)
{
    SaveFolder folder;
    CSaveDescriptor save = savetest::descriptor("Profile000");
    save.subTitle = paString::fromCString(std::string(70, 's').c_str());
    save.description = paString::fromCString("a description");
    save.privateData = paString::fromCString("ABCD");
    save.title = paString::fromCString("TITLE-NOT-IN-THE-FILE");
    save.saveTime = UTCTime{0x0102030405060708};
    ASSERT_EQ(savetest::writeSave(save, bytesOf("123456789")), CSaveFileOperation::kDone);

    const Bytes file = folder.get("Profile000.SAV");
    ASSERT_EQ(file.size(), 212u + 9u);
    EXPECT_EQ(getU32(file, 0), 25u);
    EXPECT_EQ(getU32(file, 4), 0xCBF43926u); // the standard check value of "123456789"
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[8])), std::string(63, 's'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[72])), "a description");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[200])), "ABC");
    EXPECT_EQ(file[203], 0);
    EXPECT_EQ(getU32(file, 204), 0x05060708u);
    EXPECT_EQ(getU32(file, 208), 0x01020304u);
    EXPECT_EQ(std::string(file.begin() + 212, file.end()), "123456789");
    const std::string text(file.begin(), file.end());
    EXPECT_EQ(text.find("TITLE"), std::string::npos);
    // Only the save: no temporary file stays behind.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Profile000.SAV"});
}

struct ReadCase {
    const char* name;
    Bytes image;        // the file; empty with `missing`
    bool missing;
    int32_t capacity;
    int32_t status;
    const char* payload; // what the buffer starts with after a whole read; null: not checked
};

Bytes flipped(Bytes image, size_t at)
{
    image[at] ^= 0x40;
    return image;
}

Bytes cut(Bytes image, size_t size)
{
    image.resize(size);
    return image;
}

TEST(SaveFile, EachKindOfFileReadsWithItsStatus)
{
    const Bytes payload = bytesOf("payload bytes");
    const Bytes v25 = saveImage(25, payload);
    const Bytes v24 = saveImage(24, payload);
    const ReadCase cases[] = {
        {"a whole version-25 file", v25, false, 64, CSaveFileOperation::kDone, "payload bytes"},
        {"a whole version-24 file", v24, false, 64, CSaveFileOperation::kDone, "payload bytes"},
        {"a later version", saveImage(26, payload), false, 64, CSaveFileOperation::kDone, "payload bytes"},
        {"a flipped payload byte, version 25", flipped(v25, 215), false, 64, CSaveFileOperation::kCorrupt, nullptr},
        {"a flipped payload byte, version 24", flipped(v24, 219), false, 64, CSaveFileOperation::kDone, nullptr},
        {"a flipped CRC byte", flipped(v25, 5), false, 64, CSaveFileOperation::kCorrupt, nullptr},
        {"version 23", saveImage(23, payload), false, 64, CSaveFileOperation::kUnsupportedVersion, nullptr},
        {"version 0", saveImage(0, payload), false, 64, CSaveFileOperation::kUnsupportedVersion, nullptr},
        {"shorter than its header", cut(v25, 100), false, 64, CSaveFileOperation::kCorrupt, nullptr},
        {"the version alone", cut(v25, 4), false, 64, CSaveFileOperation::kCorrupt, nullptr},
        {"empty", Bytes(), false, 64, CSaveFileOperation::kCorrupt, nullptr},
        {"version 24, shorter than its longer header", cut(v24, 214), false, 64, CSaveFileOperation::kCorrupt,
         nullptr},
        {"a header and no payload", saveImage(25, Bytes()), false, 64, CSaveFileOperation::kDone, ""},
        {"a payload longer than the buffer", v25, false, 5, CSaveFileOperation::kCorrupt, nullptr},
        {"a payload longer than the buffer, version 24", v24, false, 5, CSaveFileOperation::kDone, "paylo"},
        {"no file", Bytes(), true, 64, CSaveFileOperation::kNoFile, nullptr},
        {"a reader without a buffer", v25, false, 0, CSaveFileOperation::kFailed, nullptr},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        if (!c.missing)
            folder.put("Save.SAV", c.image);
        const savetest::ReadResult result = savetest::readSave("Save", c.capacity);
        EXPECT_EQ(result.status, c.status);
        if (c.payload) {
            const size_t length = strlen(c.payload);
            ASSERT_GE(result.buffer.size(), length);
            EXPECT_EQ(std::string(result.buffer.begin(), result.buffer.begin() + long(length)), c.payload);
            // The rest of a new reader's buffer stays zero.
            for (size_t i = length; i < result.buffer.size(); ++i)
                ASSERT_EQ(result.buffer[i], 0) << i;
        }
    }
}

TEST(SaveFile, ASecondStartAnswersFalseAndKeepsTheFirstResults)
{
    SaveFolder folder;
    folder.put("Profile000.SAV", saveImage(25, bytesOf("x")));
    CSaveReader reader(savetest::descriptor("Profile"), 16, nullptr);
    ASSERT_TRUE(reader.generateFileList());
    ASSERT_EQ(finish(reader.getOperation()), CSaveFileOperation::kDone);
    EXPECT_FALSE(reader.read());
    EXPECT_FALSE(reader.deleteSave());
    EXPECT_FALSE(reader.generateFileList());
    EXPECT_FALSE(reader.listDelete());
    EXPECT_EQ(reader.getOperationStatus(), CSaveFileOperation::kDone);
    EXPECT_EQ(reader.getEntryCount(), 1);
    EXPECT_STREQ(reader.getNextFreeName(), "001");
    EXPECT_TRUE(folder.has("Profile000.SAV"));

    CSaveWriter writer(savetest::descriptor("Profile000"), nullptr, false, nullptr);
    ASSERT_TRUE(writer.begin());
    ASSERT_EQ(finish(writer.getOperation()), CSaveFileOperation::kDone);
    EXPECT_FALSE(writer.begin());
}

TEST(SaveFile, DeleteRemovesTheSaveAndListDeleteTouchesNothing)
{
    SaveFolder folder;
    ASSERT_EQ(savetest::writeSave("Career001", bytesOf("career")), CSaveFileOperation::kDone);
    {
        CSaveReader reader(savetest::descriptor("Career001"), 16, nullptr);
        ASSERT_TRUE(reader.listDelete());
        EXPECT_EQ(reader.getOperationStatus(), CSaveFileOperation::kDone);
        EXPECT_TRUE(folder.has("Career001.SAV"));
    }
    {
        CSaveReader reader(savetest::descriptor("Career001"), 16, nullptr);
        ASSERT_TRUE(reader.deleteSave());
        EXPECT_EQ(finish(reader.getOperation()), CSaveFileOperation::kDone);
        EXPECT_FALSE(folder.has("Career001.SAV"));
    }
    {
        CSaveReader reader(savetest::descriptor("Career001"), 16, nullptr);
        ASSERT_TRUE(reader.deleteSave());
        EXPECT_EQ(finish(reader.getOperation()), CSaveFileOperation::kFailed);
    }
}

TEST(SaveFile, NamesMatchWithoutRegardToCase)
{
    SaveFolder folder;
    folder.put("career001.sav", saveImage(25, bytesOf("lower")));
    savetest::ReadResult result = savetest::readSave("CAREER001", 16);
    EXPECT_EQ(result.status, CSaveFileOperation::kDone);
    EXPECT_EQ(std::string(result.buffer.begin(), result.buffer.begin() + 5), "lower");
    // A write replaces that file rather than making a second one beside it.
    ASSERT_EQ(savetest::writeSave("Career001", bytesOf("upper")), CSaveFileOperation::kDone);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"career001.sav"});
    result = savetest::readSave("career001", 16);
    EXPECT_EQ(std::string(result.buffer.begin(), result.buffer.begin() + 5), "upper");
}

// The file a name matches without regard to case is the one read, not the
// one listed after it.
TEST(SaveFile, ANameMatchedWithoutRegardToCaseReadsThatFile)
{
    SaveFolder folder;
    folder.put("career001.sav", saveImage(25, bytesOf("first")));
    folder.put("career002.sav", saveImage(25, bytesOf("later")));
    const savetest::ReadResult result = savetest::readSave("CAREER001", 16);
    EXPECT_EQ(result.status, CSaveFileOperation::kDone);
    EXPECT_EQ(std::string(result.buffer.begin(), result.buffer.begin() + 5), "first");
}

// ---------------------------------------------------------------- listings

struct ListingCase {
    const char* name;
    std::vector<std::pair<const char*, Bytes>> files; // a null image makes a folder
    const char* prefix;
    std::vector<std::string> entries;
    const char* nextFreeName;
    int32_t status;
};

TEST(SaveListing, EachFolderListsItsSavesAndTheNextFreeName)
{
    const Bytes save = saveImage(25, bytesOf("x"));
    const Bytes none;
    const ListingCase cases[] = {
        {"an empty folder", {}, "Profile", {}, "000", CSaveFileOperation::kNoFile},
        {"two profiles and a text file",
         {{"Profile000.SAV", save}, {"Profile002.SAV", save}, {"Profiles.txt", save}},
         "Profile",
         {"Profile000", "Profile002"},
         "001",
         CSaveFileOperation::kDone},
        {"another prefix", {{"Other000.SAV", save}}, "Profile", {}, "000", CSaveFileOperation::kNoFile},
        {"case does not matter, the order is by name",
         {{"profile001.sav", save}, {"PROFILE000.SAV", save}},
         "Profile",
         {"PROFILE000", "profile001"},
         "002",
         CSaveFileOperation::kDone},
        {"version 23 is left out but its name is taken",
         {{"Profile000.SAV", saveImage(23, bytesOf("x"))}},
         "Profile",
         {},
         "001",
         CSaveFileOperation::kDone},
        {"a file shorter than its header is left out, its name taken",
         {{"Profile000.SAV", cut(save, 10)}, {"Profile001.SAV", saveImage(24, bytesOf("x"))}},
         "Profile",
         {"Profile001"},
         "002",
         CSaveFileOperation::kDone},
        {"folders and temporary files are no saves",
         {{"Profile000.SAV", none}, {"Profile001.SAV.tmp", save}},
         "Profile",
         {},
         "000",
         CSaveFileOperation::kNoFile},
        {"longer numbers take no number",
         {{"Profile0000.SAV", save}},
         "Profile",
         {"Profile0000"},
         "000",
         CSaveFileOperation::kDone},
        {"an empty prefix lists every save",
         {{"b.SAV", save}, {"a.SAV", save}, {"c.txt", save}},
         "",
         {"a", "b"},
         "000",
         CSaveFileOperation::kDone},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        for (const auto& [name, image] : c.files) {
            if (image.empty())
                std::filesystem::create_directory(folder.file(name));
            else
                folder.put(name, image);
        }
        const savetest::Listing listing = savetest::listSaves(c.prefix);
        EXPECT_EQ(listing.status, c.status);
        EXPECT_EQ(listing.names, c.entries);
        EXPECT_EQ(listing.nextFreeName, c.nextFreeName);
    }
}

TEST(SaveListing, EntriesCarryTheHeaderTexts)
{
    SaveFolder folder;
    Bytes image = saveImage(25, bytesOf("x"), "", "", "", -5);
    // A sub-title that fills its field keeps all 64 characters and nothing after.
    memset(&image[8], 'S', 64);
    memcpy(&image[72], "desc", 4);
    memcpy(&image[200], "WXYZ", 4);
    folder.put("Slot000.SAV", image);
    const savetest::Listing listing = savetest::listSaves("Slot");
    ASSERT_EQ(listing.entries.size(), 1u);
    const CSaveListEntry& entry = listing.entries[0];
    EXPECT_EQ(std::string(entry.subTitle.c_str()), std::string(64, 'S'));
    EXPECT_STREQ(entry.description.c_str(), "desc");
    EXPECT_STREQ(entry.privateData.c_str(), "WXYZ");
    EXPECT_TRUE(entry.valid);
    EXPECT_EQ(entry.saveTime, -5);
}

TEST(SaveListing, WithEveryNumberTakenThereIsNoFreeName)
{
    SaveFolder folder;
    for (int n = 0; n < 1000; ++n) {
        char name[32];
        snprintf(name, sizeof name, "Slot%03d.SAV", n);
        folder.put(name, Bytes(1, 0)); // unreadable, but taken all the same
    }
    savetest::Listing listing = savetest::listSaves("Slot");
    EXPECT_EQ(listing.status, CSaveFileOperation::kDone);
    EXPECT_TRUE(listing.names.empty());
    EXPECT_EQ(listing.nextFreeName, "");

    std::filesystem::remove(folder.file("Slot537.SAV"));
    listing = savetest::listSaves("Slot");
    EXPECT_EQ(listing.nextFreeName, "537");
}

TEST(SaveListing, APrefixWithNoRoomForTheDigitsHasNoFreeName)
{
    SaveFolder folder;
    // The longest name is 247 characters: 244 leave room for three digits.
    EXPECT_EQ(savetest::listSaves(std::string(244, 'p')).nextFreeName, "000");
    const savetest::Listing listing = savetest::listSaves(std::string(245, 'p'));
    EXPECT_EQ(listing.status, CSaveFileOperation::kNoFile);
    EXPECT_EQ(listing.nextFreeName, "");
}

// ---------------------------------------------------------------- names

TEST(SaveNames, ANameThatIsNoPlainFileNameFailsAtOnce)
{
    const std::string names[] = {"../x", "a/b", "", "x*y", std::string(300, 'n'), std::string(248, 'n'),
                                 ".hidden", "a..b", "two words", "tab\t", "semi;colon", "\xc3\xa9t\xc3\xa9"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        SaveFolder folder;
        const CSaveDescriptor save = savetest::descriptor(name);
        CDataBuffer payload(4);
        CSaveWriter writer(save, &payload, false, nullptr);
        CSaveReader reader(save, 16, nullptr);
        CSaveReader remover(save, 16, nullptr);
        // No thread runs: the status is final when the start returns.
        EXPECT_TRUE(writer.begin());
        EXPECT_EQ(writer.getOperation()->getStatus(), CSaveFileOperation::kFailed);
        EXPECT_TRUE(reader.read());
        EXPECT_EQ(reader.getOperationStatus(), CSaveFileOperation::kFailed);
        EXPECT_TRUE(remover.deleteSave());
        EXPECT_EQ(remover.getOperationStatus(), CSaveFileOperation::kFailed);
        // Nothing was made, inside the save folder or outside it.
        EXPECT_TRUE(folder.names().empty());
        size_t entries = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.root())) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, 2u); // "tervalon" and "tervalon/saves"
    }
}

TEST(SaveNames, PlainNamesOfEveryAllowedKindAreWritten)
{
    SaveFolder folder;
    const std::string names[] = {"Profile_1-a.b", "x", "0", std::string(247, 'n'), "a.b.c"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(savetest::writeSave(name, bytesOf("ok")), CSaveFileOperation::kDone);
        EXPECT_TRUE(folder.has(name + ".SAV"));
    }
}

TEST(SaveNames, WithoutASaveFolderEveryOperationFails)
{
    tvtest::ScopedEnv data("XDG_DATA_HOME", "/" + std::string(300, 'x'));
    const CSaveDescriptor save = savetest::descriptor("Profile000");
    EXPECT_STREQ(save.folderPattern.c_str(), "");
    CSaveReader reader(save, 16, nullptr);
    EXPECT_TRUE(reader.generateFileList());
    EXPECT_EQ(reader.getOperationStatus(), CSaveFileOperation::kFailed);
}

// A FIFO named like a save would hold a reader's open for ever, and the
// reader's dispose waits for its thread: it reads as no file, a listing
// leaves it out (its number stays free), and a write replaces it.
TEST(SaveFile, AFifoNamedLikeASaveIsNoSaveAndBlocksNothing)
{
    SaveFolder folder;
    ASSERT_TRUE(tvtest::makeFifo(folder.file("Save.SAV")));
    ASSERT_TRUE(tvtest::makeFifo(folder.file("Profile000.SAV")));
    folder.put("Profile001.SAV", saveImage(25, bytesOf("x")));
    const std::vector<std::string> fifos = {folder.file("Save.SAV"), folder.file("Profile000.SAV")};

    savetest::ReadResult read;
    EXPECT_TRUE(tvtest::returnsWithin([&] { read = savetest::readSave("Save", 64); }, fifos));
    EXPECT_EQ(read.status, CSaveFileOperation::kNoFile);

    savetest::Listing listing;
    EXPECT_TRUE(tvtest::returnsWithin([&] { listing = savetest::listSaves("Profile"); }, fifos));
    EXPECT_EQ(listing.status, CSaveFileOperation::kDone);
    EXPECT_EQ(listing.names, std::vector<std::string>{"Profile001"});
    EXPECT_EQ(listing.nextFreeName, "000");

    int32_t written = -1;
    EXPECT_TRUE(tvtest::returnsWithin([&] { written = savetest::writeSave("Save", bytesOf("ok")); }, fifos));
    EXPECT_EQ(written, CSaveFileOperation::kDone);
    EXPECT_EQ(savetest::readSave("Save", 64).status, CSaveFileOperation::kDone);
}

} // namespace
