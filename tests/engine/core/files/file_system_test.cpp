#include "engine/core/files/paFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using tvtest::TempDir;
using tvtest::readText;
using tvtest::writeText;

// The local file system with its root at a fresh temporary folder.
class FileSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs = paWin32FileSystem::create();
        ASSERT_NE(fs, nullptr);
        fs->setRoot((dir.path() + "/").c_str());
    }
    void TearDown() override { delete fs; }

    TempDir dir;
    paFileSystem* fs = nullptr;
};

struct ModeCase {
    const char* label;
    bool existing; // "hello" before the open
    int32_t create;
    int32_t mode;
    bool opens;
    int64_t sizeAtOpen;
    bool canRead;
    bool canWrite;
};

TEST_F(FileSystem, OpenModes)
{
    const ModeCase cases[] = {
        {"write, missing: created", false, 1, paFileSystem::kModeWrite, true, 0, false, true},
        {"write, existing: truncated", true, 1, paFileSystem::kModeWrite, true, 0, false, true},
        {"write without create, existing: kept", true, 0, paFileSystem::kModeWrite, true, 5, false, true},
        {"write without create, missing", false, 0, paFileSystem::kModeWrite, false, 0, false, false},
        {"read, existing", true, 0, paFileSystem::kModeRead, true, 5, true, false},
        {"read, missing", false, 0, paFileSystem::kModeRead, false, 0, false, false},
        {"read with create, missing: created", false, 1, paFileSystem::kModeRead, true, 0, true, false},
        {"read-write, missing: created", false, 1, paFileSystem::kModeReadWrite, true, 0, true, true},
        {"read-write, existing: truncated", true, 1, paFileSystem::kModeReadWrite, true, 0, true, true},
        {"read-write without create, existing", true, 0, paFileSystem::kModeReadWrite, true, 5, true, true},
        {"other mode: no access", true, 0, 3, true, 5, false, false},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(dir / "a.txt");
        if (c.existing)
            writeText(dir / "a.txt", "hello");
        paFile* file = fs->open("a.txt", c.create, c.mode);
        ASSERT_EQ(file != nullptr, c.opens);
        if (!file) {
            EXPECT_EQ(std::filesystem::exists(dir / "a.txt"), c.existing);
            continue;
        }
        EXPECT_EQ(file->getOwner(), fs);
        EXPECT_EQ(file->size(), c.sizeAtOpen);
        char buffer[8] = {};
        EXPECT_EQ(file->read(buffer, 2), c.canRead && c.sizeAtOpen >= 2 ? 2u : 0u);
        EXPECT_TRUE(file->seek(0, paFileSystem::kSeekBegin) || !(c.canRead || c.canWrite));
        EXPECT_EQ(file->write("XY", 2), c.canWrite ? 2u : 0u);
        EXPECT_TRUE(paFile::close(file));
        std::string expected = c.sizeAtOpen ? "hello" : "";
        if (c.canWrite)
            expected.replace(0, 2, "XY");
        EXPECT_EQ(readText(dir / "a.txt"), expected);
    }
}

TEST_F(FileSystem, ReadWriteSeekTellSize)
{
    paFile* file = fs->open("data.bin", 1, paFileSystem::kModeReadWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("0123456789", 10), 10u);
    EXPECT_EQ(file->tell(), 10);
    EXPECT_EQ(file->size(), 10);
    EXPECT_TRUE(file->isEOF());

    struct Step {
        int64_t offset;
        int32_t origin;
        bool ok;
        int64_t tellAfter;
    };
    const Step steps[] = {
        {3, paFileSystem::kSeekBegin, true, 3},   {2, paFileSystem::kSeekCurrent, true, 5},
        {-1, paFileSystem::kSeekEnd, true, 9},    {-4, paFileSystem::kSeekCurrent, true, 5},
        {0, 3, false, 5},                         {0, -1, false, 5},
        {-1, paFileSystem::kSeekBegin, false, 5}, {-11, paFileSystem::kSeekEnd, false, 5},
        {20, paFileSystem::kSeekBegin, true, 20}, {0, paFileSystem::kSeekBegin, true, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(file->seek(s.offset, s.origin), s.ok) << s.offset << " " << s.origin;
        EXPECT_EQ(file->tell(), s.tellAfter) << s.offset << " " << s.origin;
    }

    char buffer[16] = {};
    EXPECT_TRUE(file->seek(3, paFileSystem::kSeekBegin));
    EXPECT_EQ(file->read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_FALSE(file->isEOF());
    EXPECT_EQ(file->read(buffer, 16), 3u); // the rest
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_TRUE(file->isEOF());
    EXPECT_EQ(file->read(buffer, 16), 0u);
    EXPECT_TRUE(paFile::close(file));
}

TEST_F(FileSystem, MissingFilesAndClosing)
{
    EXPECT_EQ(fs->open("missing.txt", 0, paFileSystem::kModeRead), nullptr);
    EXPECT_EQ(fs->open("no/such/folder/x.txt", 1, paFileSystem::kModeWrite), nullptr);
    EXPECT_EQ(fs->open("", 0, paFileSystem::kModeRead), nullptr); // the root is a folder
    EXPECT_FALSE(fs->exists("missing.txt"));
    writeText(dir / "sub/present.txt", "x");
    EXPECT_TRUE(fs->exists("sub/present.txt"));
    EXPECT_TRUE(fs->exists("sub"));
    EXPECT_TRUE(fs->exists("sub\\present.txt"));

    EXPECT_TRUE(paFile::close(nullptr));
    EXPECT_FALSE(fs->close(nullptr));
    paFile* file = fs->open("sub/present.txt", 0, paFileSystem::kModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(fs->close(file)); // destroys it: a leak or double free shows under the sanitizer
}

TEST_F(FileSystem, RemoveDeletesTheFileUnderTheRoot)
{
    writeText(dir / "sub/gone.txt", "x");
    EXPECT_TRUE(fs->remove("sub\\gone.txt"));
    EXPECT_FALSE(fs->exists("sub/gone.txt"));
    EXPECT_FALSE(fs->remove("sub/gone.txt")) << "already gone";
    EXPECT_FALSE(fs->remove("sub")) << "a folder is no file";
    EXPECT_TRUE(fs->exists("sub"));
}

TEST_F(FileSystem, BaseOperations)
{
    EXPECT_EQ(fs->getInfo("x", nullptr), -1);
    EXPECT_EQ(fs->getRootFileSystem(), fs);
    EXPECT_EQ(fs->compareFileTime(5, 7), -1);
    EXPECT_EQ(fs->compareFileTime(7, 7), 0);
    EXPECT_EQ(fs->compareFileTime(~0ull, 7), 1);
    fs->setRoot(nullptr);
    EXPECT_TRUE(fs->getRoot().equals(""));
}

// Records the full paths the base operations hand to the system.
class RecordingFileSystem : public paWin32FileSystem {
public:
    paFile* platformOpen(const char* path, int32_t create, int32_t mode) override
    {
        opened.push_back(path);
        return paWin32FileSystem::platformOpen(path, create, mode);
    }
    bool platformExists(const char* path) override
    {
        tested.push_back(path);
        return paWin32FileSystem::platformExists(path);
    }
    std::vector<std::string> opened;
    std::vector<std::string> tested;
};

TEST(FileSystemPaths, RootPrefixAndNormalisation)
{
    struct Case {
        const char* root;
        const char* name;
        const char* openPath;   // root followed directly by the name
        const char* existsPath; // root and name joined by one '/'
    };
    const Case cases[] = {
        {"data/", "x.bin", "data/x.bin", "data/x.bin"},
        {"data\\", "sub\\x.bin", "data/sub/x.bin", "data/sub/x.bin"},
        {"data", "x.bin", "datax.bin", "data/x.bin"},
        {"data/", "/x.bin", "data//x.bin", "data/x.bin"},
        {"", "x.bin", "x.bin", "x.bin"},
        {"", "/abs/x.bin", "/abs/x.bin", "/abs/x.bin"},
    };
    for (const Case& c : cases) {
        RecordingFileSystem* fs = new RecordingFileSystem;
        fs->setRoot(c.root);
        EXPECT_EQ(fs->open(c.name, 0, paFileSystem::kModeRead), nullptr);
        fs->exists(c.name);
        ASSERT_EQ(fs->opened.size(), 1u);
        ASSERT_EQ(fs->tested.size(), 1u);
        EXPECT_EQ(fs->opened[0], c.openPath) << c.root << " + " << c.name;
        EXPECT_EQ(fs->tested[0], c.existsPath) << c.root << " + " << c.name;
        delete fs;
    }
}

TEST(FileSystemPaths, PathsBeyondTheLimitFailWithoutTouchingTheSystem)
{
    RecordingFileSystem* fs = new RecordingFileSystem;
    const std::string root(200, 'r');
    fs->setRoot((root + "/").c_str());
    const std::string fits(paFileSystem::kMaxPath - 201, 'n');
    const std::string tooLong(paFileSystem::kMaxPath - 200, 'n');
    EXPECT_EQ(fs->open(fits.c_str(), 0, paFileSystem::kModeRead), nullptr);
    EXPECT_EQ(fs->open(tooLong.c_str(), 1, paFileSystem::kModeWrite), nullptr);
    EXPECT_FALSE(fs->exists(tooLong.c_str()));
    EXPECT_EQ(fs->opened.size(), 1u);
    EXPECT_EQ(fs->opened[0].size(), size_t(paFileSystem::kMaxPath));
    EXPECT_TRUE(fs->tested.empty());
    delete fs;
}

TEST_F(FileSystem, AccessLogListsReadOpens)
{
    writeText(dir / "a.txt", "a");
    writeText(dir / "sub/b.txt", "b");
    paFile* log = fs->open("access.log", 1, paFileSystem::kModeWrite);
    ASSERT_NE(log, nullptr);
    fs->setAccessLog(log);
    EXPECT_EQ(fs->getAccessLog(), log);

    paFile::close(fs->open("a.txt", 0, paFileSystem::kModeRead));
    paFile::close(fs->open("sub/b.txt", 0, paFileSystem::kModeRead));
    EXPECT_EQ(fs->open("missing.txt", 0, paFileSystem::kModeRead), nullptr); // logged before the attempt
    paFile::close(fs->open("w.txt", 1, paFileSystem::kModeWrite));          // writes are not logged
    paFile::close(fs->open("a.txt", 0, paFileSystem::kModeReadWrite));
    paFile::close(fs->open("a.txt", 1, paFileSystem::kModeRead));
    fs->setAccessLog(nullptr);
    paFile::close(fs->open("a.txt", 0, paFileSystem::kModeRead));
    EXPECT_TRUE(paFile::close(log));

    EXPECT_EQ(readText(dir / "access.log"), "a.txt\nsub/b.txt\nmissing.txt\n");
}

struct WalkResult {
    std::vector<std::string> names;
    int calls = 0;
};

void collect(paFindData* entry, void* userData)
{
    WalkResult* result = static_cast<WalkResult*>(userData);
    EXPECT_EQ(entry->isDirectory, 0);
    EXPECT_NE(entry->lastWriteTime, 0u);
    result->names.push_back(entry->name);
    ++result->calls;
}

TEST_F(FileSystem, WalkRelativePaths)
{
    for (const char* name : {"levels/a.lvl", "levels/sub/b.lvl", "levels/Z.lvl", "levels/b.lvl",
                             "levels/sub/deeper/c.lvl", "levels/sub/A.lvl", "other/x.lvl"})
        writeText(dir / name, "x");
    std::filesystem::create_directories(dir / "levels/empty");

    const std::vector<std::string> expected = {"a.lvl",     "b.lvl",           "sub/A.lvl",
                                               "sub/b.lvl", "sub/deeper/c.lvl", "Z.lvl"};
    // Walks are not below the root.
    for (const std::string& folder : {dir / "levels/", dir / "levels", dir / "levels\\"}) {
        WalkResult result;
        fs->walk(folder.c_str(), collect, &result);
        EXPECT_EQ(result.names, expected) << folder;
    }

    WalkResult none;
    fs->walk((dir / "missing").c_str(), collect, &none);
    fs->walk("", collect, &none);
    fs->walk(nullptr, collect, &none);
    fs->walk((dir / "levels/empty").c_str(), collect, &none);
    EXPECT_EQ(none.calls, 0);
}

TEST_F(FileSystem, FindFirstAndNextInNameOrder)
{
    for (const char* name : {"list/c.txt", "list/A.txt", "list/b.txt", "list/d/e.txt"})
        writeText(dir / name, "x");
    paFindData data;
    paFindHandle* handle = reinterpret_cast<paFindHandle*>(&data); // must be overwritten
    ASSERT_TRUE(fs->findFirst((dir.path() + "\\list\\*").c_str(), &data, &handle));
    ASSERT_NE(handle, nullptr);
    std::string seen;
    do
        seen += std::string(data.name) + (data.isDirectory ? "/ " : " ");
    while (fs->findNext(&data, handle));
    fs->findClose(handle);
    EXPECT_EQ(seen, "./ ../ A.txt b.txt c.txt d/ ");

    handle = reinterpret_cast<paFindHandle*>(&data);
    EXPECT_FALSE(fs->findFirst((dir / "missing/*").c_str(), &data, &handle));
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(fs->findNext(&data, nullptr));
    fs->findClose(nullptr);
}

TEST_F(FileSystem, FindNamesAreCutToTheRecord)
{
    const std::string longName(255, 'n');
    writeText(dir / ("long/" + longName), "x");
    paFindData data;
    paFindHandle* handle = nullptr;
    ASSERT_TRUE(fs->findFirst((dir / "long/n*").c_str(), &data, &handle));
    EXPECT_EQ(std::string(data.name), longName.substr(0, 254));
    fs->findClose(handle);
}

} // namespace
