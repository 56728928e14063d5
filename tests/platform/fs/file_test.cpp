/*
 * Tests the plat file layer against real files in temporary folders: opening, reading, writing and
 * seeking, then searching, file times, copying, moving, deleting and flushing. Most tests make a
 * TempDir, prepare it with writeText or std::filesystem, call the plat function and then look at
 * the disk by other means, so that a wrong result cannot hide behind the layer's own answers.
 * Failures are told apart through plat::lastFileError, which is read right after the failing call,
 * before another plat call could change it.
 */
#include "platform/fs/file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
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

// True for folders as well as files, which the delete test relies on.
bool fileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

// One call of createFile: what is there before, what is asked for, and what must be left. The size
// is checked for refused opens too, so a failing call may not touch the file.
struct OpenCase {
    const char* label;
    bool existing; // the file holds "hello" before the call
    uint32_t access;
    plat::Disposition disposition;
    bool opens;
    plat::FileError error; // when it does not open
    int64_t sizeAfter;     // -1: no file afterwards
};

TEST(PlatformFile, DispositionsCreateTruncateOrOpen)
{
    using D = plat::Disposition;
    using E = plat::FileError;
    const uint32_t R = plat::kFileReadData, W = plat::kFileWriteData, GW = plat::kGenericWrite;
    // Two rows differ in a way that is easy to miss: CreateAlways empties an existing file even
    // with read access only, while TruncateExisting without write access is refused and leaves the
    // 5 bytes of "hello" alone. With access 0 a file can still be opened, created and asked for
    // its size.
    const OpenCase cases[] = {
        {"open existing, missing", false, R, D::OpenExisting, false, E::FileNotFound, -1},
        {"open existing, present", true, R, D::OpenExisting, true, E::None, 5},
        {"open existing for writing keeps the bytes", true, W, D::OpenExisting, true, E::None, 5},
        {"create always, missing", false, W, D::CreateAlways, true, E::None, 0},
        {"create always, present", true, W, D::CreateAlways, true, E::None, 0},
        {"create always read-only, present", true, R, D::CreateAlways, true, E::None, 0},
        {"create always read-only, missing", false, R, D::CreateAlways, true, E::None, 0},
        {"truncate existing, missing", false, W | GW, D::TruncateExisting, false, E::FileNotFound, -1},
        {"truncate existing, present", true, W | GW, D::TruncateExisting, true, E::None, 0},
        {"truncate without write access", true, R, D::TruncateExisting, false, E::AccessDenied, 5},
        {"no access, present", true, 0, D::OpenExisting, true, E::None, 5},
        {"no access, missing", false, 0, D::OpenExisting, false, E::FileNotFound, -1},
        {"no access, create always", false, 0, D::CreateAlways, true, E::None, 0},
        {"create new, missing", false, W, D::CreateNew, true, E::None, 0},
        {"create new, present", true, W, D::CreateNew, false, E::AlreadyExists, 5},
        {"create new without write access", false, R, D::CreateNew, false, E::AccessDenied, -1},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each row, so that no file from an earlier row can change what "missing"
        // or "present" means.
        TempDir dir;
        const std::string path = dir / "a.txt";
        if (c.existing)
            writeText(path, "hello");
        const plat::FileHandle h = plat::createFile(path.c_str(), c.access, plat::kShareNone, c.disposition, 0);
        EXPECT_EQ(h != plat::kInvalidFile, c.opens);
        if (h != plat::kInvalidFile) {
            int64_t size = -1;
            // Asked through the handle first and on the disk after closing, and both must agree
            // with the table.
            EXPECT_TRUE(plat::getFileSize(h, &size));
            EXPECT_EQ(size, c.sizeAfter);
            EXPECT_TRUE(plat::closeFile(h));
        } else {
            EXPECT_EQ(plat::lastFileError(), c.error);
        }
        // A size of -1 stands for no file: a refused open must not have created one.
        if (c.sizeAfter < 0)
            EXPECT_FALSE(fileExists(path));
        else
            EXPECT_EQ(int64_t(std::filesystem::file_size(path)), c.sizeAfter);
    }
}

TEST(PlatformFile, AccessLimitsTransfers)
{
    TempDir dir;
    const std::string path = dir / "a.txt";
    writeText(path, "hello");
    char buffer[8] = {};
    // Starts at 99 so that the check for 0 below shows the failed write set the count itself.
    uint32_t n = 99;

    plat::FileHandle readOnly = plat::createFile(path.c_str(), plat::kFileReadData, plat::kShareRead,
                                                 plat::Disposition::OpenExisting, plat::kSequentialScan);
    ASSERT_NE(readOnly, plat::kInvalidFile);
    EXPECT_FALSE(plat::writeFile(readOnly, "x", 1, &n));
    EXPECT_EQ(n, 0u);
    // Asks for 8 bytes of a file of 5: a short read is a success and the count tells how much
    // arrived.
    EXPECT_TRUE(plat::readFile(readOnly, buffer, sizeof buffer, &n)); // stops at the end
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::string(buffer, n), "hello");
    EXPECT_TRUE(plat::readFile(readOnly, buffer, sizeof buffer, &n)); // at the end: success, nothing
    EXPECT_EQ(n, 0u);
    plat::closeFile(readOnly);

    plat::FileHandle writeOnly =
        plat::createFile(path.c_str(), plat::kFileWriteData, plat::kShareNone, plat::Disposition::OpenExisting, 0);
    ASSERT_NE(writeOnly, plat::kInvalidFile);
    EXPECT_FALSE(plat::readFile(writeOnly, buffer, sizeof buffer, &n));
    // OpenExisting keeps the contents and starts at position 0, so one byte turns "hello" into
    // "Jello".
    EXPECT_TRUE(plat::writeFile(writeOnly, "J", 1, &n));
    EXPECT_EQ(n, 1u);
    plat::closeFile(writeOnly);
    EXPECT_EQ(readText(path), "Jello");

    // A handle opened with no access is valid, yet it can neither read nor write.
    plat::FileHandle none = plat::createFile(path.c_str(), 0, plat::kShareNone, plat::Disposition::OpenExisting, 0);
    ASSERT_NE(none, plat::kInvalidFile);
    EXPECT_FALSE(plat::readFile(none, buffer, sizeof buffer, &n));
    EXPECT_FALSE(plat::writeFile(none, "x", 1, &n));
    plat::closeFile(none);
    EXPECT_EQ(readText(path), "Jello");
}

TEST(PlatformFile, FoldersDoNotOpenAsFiles)
{
    TempDir dir;
    // A folder is refused even with access 0, which would be enough to open a file.
    for (uint32_t access : {uint32_t(plat::kFileReadData), uint32_t(plat::kFileWriteData), 0u}) {
        EXPECT_EQ(plat::createFile(dir.path().c_str(), access, 0, plat::Disposition::OpenExisting, 0), plat::kInvalidFile);
        EXPECT_EQ(plat::lastFileError(), plat::FileError::AccessDenied);
    }
    EXPECT_EQ(plat::createFile("", plat::kFileReadData, 0, plat::Disposition::OpenExisting, 0), plat::kInvalidFile);
}

TEST(PlatformFile, FilePointerMovesFromEachOrigin)
{
    TempDir dir;
    const std::string path = dir / "a.bin";
    writeText(path, "0123456789");
    plat::FileHandle h = plat::createFile(path.c_str(), plat::kFileReadData | plat::kFileWriteData, plat::kShareRead,
                                          plat::Disposition::OpenExisting, 0);
    ASSERT_NE(h, plat::kInvalidFile);
    struct Step {
        int64_t distance;
        uint32_t method;
        bool ok;
        int64_t position; // afterwards
    };
    // The steps build on one another in a file of 10 bytes: 4, then 4 + 3 = 7, then 7 - 2 = 5,
    // then 10 - 1 = 9 and 10 + 5 = 15 from the end. Going past the end is allowed; a target below
    // 0 or the unknown origin 3 fails and leaves the position as it was, hence 15 three times in a
    // row and 0 in the last step.
    const Step steps[] = {
        {4, plat::kFileBegin, true, 4},     {3, plat::kFileCurrent, true, 7},   {-2, plat::kFileCurrent, true, 5},
        {-1, plat::kFileEnd, true, 9},      {5, plat::kFileEnd, true, 15},      {-1, plat::kFileBegin, false, 15},
        {-11, plat::kFileEnd, false, 15},   {0, 3, false, 15},                  {0, plat::kFileBegin, true, 0},
        {-1, plat::kFileCurrent, false, 0},
    };
    for (const Step& s : steps) {
        // No step expects -7, so a call that reports success without writing the position is
        // noticed.
        int64_t at = -7;
        EXPECT_EQ(plat::setFilePointer(h, s.distance, s.method, &at), s.ok) << s.distance << " " << s.method;
        if (s.ok) {
            EXPECT_EQ(at, s.position);
        }
        // A move by 0 from the current place reads the position without changing it, which also
        // shows where a failed step left it.
        int64_t now = -7;
        EXPECT_TRUE(plat::setFilePointer(h, 0, plat::kFileCurrent, &now));
        EXPECT_EQ(now, s.position);
    }
    // Writing past the end fills the gap with zeros.
    EXPECT_TRUE(plat::setFilePointer(h, 12, plat::kFileBegin, nullptr));
    uint32_t n = 0;
    EXPECT_TRUE(plat::writeFile(h, "x", 1, &n));
    plat::closeFile(h);
    // The length is given because the text contains zero bytes: ten digits, zeros at 10 and 11,
    // and the x at 12 make 13.
    EXPECT_EQ(readText(path), std::string("0123456789\0\0x", 13));
}

struct Listed {
    std::string name;
    bool isDirectory;
};

// Collects a whole search in the order it is delivered. error is written only when the search
// finds nothing to start with, so a caller must give it a value first.
std::vector<Listed> list(const std::string& pattern, plat::FileError* error = nullptr)
{
    std::vector<Listed> out;
    plat::FindRecord record;
    plat::FindSearch* search = plat::findFirstFile(pattern.c_str(), &record);
    if (!search) {
        if (error)
            *error = plat::lastFileError();
        return out;
    }
    // findFirstFile has already filled the record with the first entry, so it is stored before the
    // next one is asked for.
    do
        out.push_back({record.name, record.isDirectory});
    while (plat::findNextFile(search, &record));
    EXPECT_TRUE(plat::findClose(search));
    return out;
}

// Joins the entries with spaces and marks folders with a slash, so one string comparison covers
// names, kinds and order: a file noext and a folder Sub give "noext Sub/".
std::string names(const std::vector<Listed>& entries)
{
    std::string text;
    for (const Listed& e : entries)
        text += (text.empty() ? "" : " ") + e.name + (e.isDirectory ? "/" : "");
    return text;
}

TEST(PlatformFile, FindListsMatchingEntriesSortedByName)
{
    TempDir dir;
    // Created out of order and in mixed case, so that the sorted result must come from the search.
    for (const char* name : {"b.txt", "A.txt", "a2.txt", "c.lua", "B.txt", "a[1].txt", "noext"})
        writeText(dir / name, "x");
    std::filesystem::create_directory(dir / "Sub");
    std::filesystem::create_directory(dir / "sub2");

    struct Case {
        const char* pattern;
        const char* expected;
    };
    // Sorting ignores case although matching does not: A.txt, a2.txt and a[1].txt follow from '.',
    // '2' and '[' after the a, and B.txt precedes b.txt where only the case differs. The folder's
    // own entries "." and ".." match "*" and come first.
    const Case cases[] = {
        {"*", "./ ../ A.txt a2.txt a[1].txt B.txt b.txt c.lua noext Sub/ sub2/"},
        {"*.txt", "A.txt a2.txt a[1].txt B.txt b.txt"},
        {"?.txt", "A.txt B.txt b.txt"},
        {"a*", "a2.txt a[1].txt"},        // the match minds case
        {"a[1].txt", "a[1].txt"},          // brackets are plain characters
        {"Sub", "Sub/"},
        {"sub*", "sub2/"},
        {"*ext", "noext"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(list(dir / c.pattern)), c.expected) << c.pattern;

    plat::FileError error = plat::FileError::None;
    EXPECT_TRUE(list(dir / "zzz*", &error).empty());
    EXPECT_EQ(error, plat::FileError::FileNotFound);
    EXPECT_TRUE(list(dir / "missing/*", &error).empty());
    EXPECT_EQ(error, plat::FileError::FileNotFound);
    EXPECT_TRUE(list(dir.path() + "/").empty()); // no name part
    // Null is an accepted argument here and simply gives false, so a failed findFirstFile needs no
    // special care.
    EXPECT_FALSE(plat::findNextFile(nullptr, nullptr));
    EXPECT_FALSE(plat::findClose(nullptr));
}

TEST(PlatformFile, FindWithoutFolderListsTheWorkingFolder)
{
    TempDir dir;
    writeText(dir / "here.txt", "x");
    // The working folder belongs to the whole process. It is put back before the result is
    // checked, so later tests and the removal of the temporary folder are not affected.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string found = names(list("*.txt"));
    std::filesystem::current_path(previous);
    EXPECT_EQ(found, "here.txt");
}

TEST(PlatformFile, FindReportsLastWriteTimeSince1601)
{
    // 1601-01-01 to 1970-01-01 is 11644473600 s.
    EXPECT_EQ(plat::fileTimeFromUnix(0, 0), 116444736000000000ull);
    // File times count units of 100 ns, so 123456789 ns become 1234567 units and the remaining 89
    // ns are dropped.
    EXPECT_EQ(plat::fileTimeFromUnix(1000000000, 123456789), (1000000000ull + 11644473600ull) * 10000000ull + 1234567ull);

    TempDir dir;
    const std::string path = dir / "t.txt";
    writeText(path, "x");
    // utimensat takes the access time first and the write time second. They differ only in the
    // fraction of a second, so returning the wrong one, or dropping the fraction, fails the
    // comparison below.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    plat::FindRecord record;
    plat::FindSearch* search = plat::findFirstFile(path.c_str(), &record);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(record.lastWriteTime, plat::fileTimeFromUnix(1000000000, 123456789));
    EXPECT_FALSE(record.isDirectory);
    plat::findClose(search);

    EXPECT_EQ(plat::compareFileTime(1, 2), -1);
    EXPECT_EQ(plat::compareFileTime(2, 2), 0);
    EXPECT_EQ(plat::compareFileTime(1ull << 63, 1), 1); // unsigned
}

TEST(PlatformFile, AttributesDirectoriesAndCopies)
{
    TempDir dir;
    bool isDir = false;
    EXPECT_TRUE(plat::getFileAttributes(dir.path().c_str(), &isDir));
    EXPECT_TRUE(isDir);
    EXPECT_FALSE(plat::getFileAttributes((dir / "nothing").c_str(), &isDir));
    EXPECT_EQ(plat::lastFileError(), plat::FileError::FileNotFound);

    EXPECT_TRUE(plat::createDirectory((dir / "new").c_str()));
    EXPECT_TRUE(plat::getFileAttributes((dir / "new").c_str(), &isDir));
    EXPECT_TRUE(isDir);
    EXPECT_FALSE(plat::createDirectory((dir / "new").c_str()));
    EXPECT_EQ(plat::lastFileError(), plat::FileError::AlreadyExists);
    // Only the last part of a path is created; a missing parent makes the call fail.
    EXPECT_FALSE(plat::createDirectory((dir / "no/parent").c_str()));

    writeText(dir / "src.txt", "source");
    writeText(dir / "dst.txt", "old");
    // With true as the last argument an existing target is refused and keeps its text; with false
    // it is overwritten. Where no target exists, true copies as usual.
    EXPECT_FALSE(plat::copyFile((dir / "src.txt").c_str(), (dir / "dst.txt").c_str(), true));
    EXPECT_EQ(plat::lastFileError(), plat::FileError::AlreadyExists);
    EXPECT_EQ(readText(dir / "dst.txt"), "old");
    EXPECT_TRUE(plat::copyFile((dir / "src.txt").c_str(), (dir / "dst.txt").c_str(), false));
    EXPECT_EQ(readText(dir / "dst.txt"), "source");
    EXPECT_TRUE(plat::copyFile((dir / "src.txt").c_str(), (dir / "fresh.txt").c_str(), true));
    EXPECT_EQ(readText(dir / "fresh.txt"), "source");
    EXPECT_FALSE(plat::copyFile((dir / "none.txt").c_str(), (dir / "x.txt").c_str(), false));
    // A copy whose source is missing must not leave an empty target behind.
    EXPECT_FALSE(fileExists(dir / "x.txt"));
    EXPECT_FALSE(plat::copyFile((dir / "src.txt").c_str(), (dir / "no/x.txt").c_str(), false));
}

TEST(PlatformFile, MoveReplacesDeleteRemovesAndFlushesReachTheDisk)
{
    TempDir dir;
    writeText(dir / "new.txt", "new");
    writeText(dir / "old.txt", "old");
    EXPECT_TRUE(plat::moveFileReplacing((dir / "new.txt").c_str(), (dir / "old.txt").c_str()));
    EXPECT_EQ(readText(dir / "old.txt"), "new");
    EXPECT_FALSE(fileExists(dir / "new.txt"));
    // The first move has taken new.txt away, so this one has no source. It must fail without
    // harming the target it would have replaced.
    EXPECT_FALSE(plat::moveFileReplacing((dir / "new.txt").c_str(), (dir / "old.txt").c_str()));
    EXPECT_EQ(plat::lastFileError(), plat::FileError::FileNotFound);
    EXPECT_EQ(readText(dir / "old.txt"), "new");

    const plat::FileHandle file =
        plat::createFile((dir / "old.txt").c_str(), plat::kFileWriteData, plat::kShareNone, plat::Disposition::OpenExisting, 0);
    ASSERT_NE(file, plat::kInvalidFile);
    EXPECT_TRUE(plat::flushFile(file));
    EXPECT_TRUE(plat::closeFile(file));
    // The handle was closed just before, and using it again is reported as an invalid argument.
    EXPECT_FALSE(plat::flushFile(file));
    EXPECT_EQ(plat::lastFileError(), plat::FileError::InvalidArgument);
    EXPECT_TRUE(plat::flushFolder(dir.path().c_str()));
    // The two errors tell the cases apart: an existing file given as the folder is PathNotFound,
    // and a name that does not exist is FileNotFound.
    EXPECT_FALSE(plat::flushFolder((dir / "old.txt").c_str()));
    EXPECT_EQ(plat::lastFileError(), plat::FileError::PathNotFound);
    EXPECT_FALSE(plat::flushFolder((dir / "none").c_str()));
    EXPECT_EQ(plat::lastFileError(), plat::FileError::FileNotFound);

    EXPECT_TRUE(plat::deleteFile((dir / "old.txt").c_str()));
    EXPECT_FALSE(fileExists(dir / "old.txt"));
    EXPECT_FALSE(plat::deleteFile((dir / "old.txt").c_str()));
    EXPECT_EQ(plat::lastFileError(), plat::FileError::FileNotFound);
    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(plat::deleteFile((dir / "folder").c_str())); // never a folder
    EXPECT_TRUE(fileExists(dir / "folder"));
}

TEST(PlatformFile, PrivateFoldersAreTheOwnersAlone)
{
    TempDir dir;
    // With the umask cleared, nothing but the call itself can remove the rights of group and
    // others. The mask belongs to the process, so it is restored before an assertion can leave the
    // test.
    const mode_t mask = umask(0);
    const bool made = plat::createPrivateDirectory((dir / "private").c_str());
    umask(mask);
    ASSERT_TRUE(made);
    struct stat st;
    ASSERT_EQ(stat((dir / "private").c_str(), &st), 0);
    // The mask 0777 drops the bits for the file type, leaving read, write and search for the
    // owner: 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(plat::createPrivateDirectory((dir / "private").c_str()));
    EXPECT_EQ(plat::lastFileError(), plat::FileError::AlreadyExists);
}

// On Linux each write to /dev/full fails as if no space were left, so the error can be tested
// without filling a disk. Systems without the device skip the test.
TEST(PlatformFile, AFullDeviceReportsDiskFull)
{
    const plat::FileHandle file =
        plat::createFile("/dev/full", plat::kFileWriteData, plat::kShareNone, plat::Disposition::OpenExisting, 0);
    if (file == plat::kInvalidFile)
        GTEST_SKIP() << "no /dev/full here";
    // Starts at 99, so the 0 expected below must have been written by the failing call.
    uint32_t written = 99;
    EXPECT_FALSE(plat::writeFile(file, "x", 1, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(plat::lastFileError(), plat::FileError::DiskFull);
    plat::closeFile(file);
}

} // namespace
