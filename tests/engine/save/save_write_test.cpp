// Safe writes: a failure at any step of a write, or the process killed at
// any step, leaves the previous save whole and readable, and no temporary
// file among the saves.
#include "engine/save/CSaveWriterTask.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "tests/engine/save/save_test_support.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>

namespace {

using savetest::Bytes;
using savetest::bytesOf;
using savetest::SaveFolder;

std::atomic<int32_t> g_failAt{-1};
std::atomic<plat::FileError> g_failWith{plat::FileError::None};

plat::FileError failAtStep(paSaveStep step)
{
    return int32_t(step) == g_failAt.load() ? g_failWith.load() : plat::FileError::None;
}

// The old save, a payload of its own, and a check that it still reads back whole.
const Bytes kOldPayload = bytesOf("the previous good save");

void expectOldSaveWhole(const SaveFolder& folder)
{
    const savetest::ReadResult read = savetest::readSave("Career000", 64);
    EXPECT_EQ(read.status, CSaveFileOperation::kDone);
    EXPECT_EQ(Bytes(read.buffer.begin(), read.buffer.begin() + long(kOldPayload.size())), kOldPayload);
    const savetest::Listing listing = savetest::listSaves("");
    EXPECT_EQ(listing.names, std::vector<std::string>{"Career000"});
    (void)folder;
}

struct FailureCase {
    const char* name;
    paSaveStep step;
    plat::FileError error;
    CPANetErrorInfo reported;
};

TEST(SaveWrite, AFailingStepKeepsThePreviousSave)
{
    const FailureCase cases[] = {
        {"no room for the temporary file", paSaveStep::kBeforeCreate, plat::FileError::DiskFull,
         {NET_SAVE_DISK_FULL, 13}},
        {"the disk fills mid-payload", paSaveStep::kMidPayload, plat::FileError::DiskFull, {NET_SAVE_DISK_FULL, 13}},
        {"the flush fails", paSaveStep::kBeforeFlush, plat::FileError::Other, {NET_SAVE_UNKNOWN_ERROR, 13}},
        {"the rename fails", paSaveStep::kBeforeRename, plat::FileError::AccessDenied,
         {NET_SAVE_UNKNOWN_ERROR, 13}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        ASSERT_EQ(savetest::writeSave("Career000", kOldPayload), CSaveFileOperation::kDone);
        g_failAt = int32_t(c.step);
        g_failWith = c.error;
        const savetest::ScopedSaveHook hook(failAtStep);
        CDataBuffer payload(100000);
        memset(payload.data, 'n', size_t(payload.size));
        CSaveWriter writer(savetest::descriptor("Career000"), &payload, false, nullptr);
        CSaveWriterTask task(writer);
        writer.begin();
        ASSERT_TRUE(tvtest::waitUntil([&] {
            task.update(0);
            return task.isComplete();
        }));
        EXPECT_EQ(task.getStatus(), kTaskError);
        EXPECT_EQ(task.getLastError(), c.reported);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"Career000.SAV"}); // the temporary file is gone
        expectOldSaveWhole(folder);
    }
    g_failAt = -1;
}

TEST(SaveWrite, AFailedFolderFlushAfterTheRenameStillLeavesTheNewSave)
{
    SaveFolder folder;
    ASSERT_EQ(savetest::writeSave("Career000", kOldPayload), CSaveFileOperation::kDone);
    g_failAt = int32_t(paSaveStep::kAfterRename);
    g_failWith = plat::FileError::Other;
    {
        const savetest::ScopedSaveHook hook(failAtStep);
        EXPECT_EQ(savetest::writeSave("Career000", bytesOf("new")), CSaveFileOperation::kFailed);
    }
    g_failAt = -1;
    const savetest::ReadResult read = savetest::readSave("Career000", 3);
    EXPECT_EQ(read.status, CSaveFileOperation::kDone);
    EXPECT_EQ(read.buffer, bytesOf("new"));
}

TEST(SaveWrite, TheNextWriteRemovesATemporaryFileACrashLeft)
{
    SaveFolder folder;
    folder.put("Career000.SAV.tmp", bytesOf("half a save"));
    EXPECT_TRUE(savetest::listSaves("").names.empty());
    ASSERT_EQ(savetest::writeSave("Career000", kOldPayload), CSaveFileOperation::kDone);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Career000.SAV"});
    expectOldSaveWhole(folder);
}

// ---------------------------------------------------------------- crashes

std::atomic<int32_t> g_killAt{-1};

plat::FileError killAtStep(paSaveStep step)
{
    if (int32_t(step) == g_killAt.load())
        raise(SIGKILL);
    return plat::FileError::None;
}

// In the child: writes a new save of 1 MB and is killed on the way.
void writeUntilKilled(paSaveStep step)
{
    g_killAt = int32_t(step);
    paSetSaveHook(killAtStep);
    Bytes payload(1 << 20, 'n');
    savetest::writeSave("Career000", payload);
    _exit(0); // not reached
}

struct CrashCase {
    const char* name;
    paSaveStep step;
    bool newSaveInPlace; // killed after the rename
};

TEST(SaveCrashDeathTest, AWriteKilledAtAnyStepLeavesAWholeSave)
{
    // The child must write into this test's folder: a forked child shares
    // it, one started afresh would make its own.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    const CrashCase cases[] = {
        {"before the temporary file", paSaveStep::kBeforeCreate, false},
        {"mid-payload", paSaveStep::kMidPayload, false},
        {"before the flush", paSaveStep::kBeforeFlush, false},
        {"before the rename", paSaveStep::kBeforeRename, false},
        {"after the rename", paSaveStep::kAfterRename, true},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder folder;
        ASSERT_EQ(savetest::writeSave("Career000", kOldPayload), CSaveFileOperation::kDone);
        EXPECT_EXIT(writeUntilKilled(c.step), testing::KilledBySignal(SIGKILL), "");
        // Whatever the crash left, one save lists and reads back with its CRC intact.
        EXPECT_EQ(savetest::listSaves("").names, std::vector<std::string>{"Career000"});
        const savetest::ReadResult read = savetest::readSave("Career000", 1 << 20);
        EXPECT_EQ(read.status, CSaveFileOperation::kDone);
        if (c.newSaveInPlace) {
            EXPECT_EQ(read.buffer, Bytes(1 << 20, 'n'));
        } else {
            EXPECT_EQ(Bytes(read.buffer.begin(), read.buffer.begin() + long(kOldPayload.size())), kOldPayload);
        }
        // The next write clears what the crash left.
        ASSERT_EQ(savetest::writeSave("Career000", kOldPayload), CSaveFileOperation::kDone);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"Career000.SAV"});
    }
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
