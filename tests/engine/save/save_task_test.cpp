// The save tasks: the status table, and tasks over real operations,
// including ones that outlive their reader or writer.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/save/CSaveReaderTask.h"
#include "engine/save/CSaveWriterTask.h"
#include "engine/save/paSaveTask.h"
#include "tests/engine/save/save_test_support.h"

#include <gtest/gtest.h>

namespace {

using savetest::bytesOf;
using savetest::SaveFolder;

struct StatusCase {
    int32_t operationStatus;
    bool reader;
    bool diskFull;
    ETaskStatus status;
    bool setsError;
    uint32_t code;
    uint32_t nativeCode;
};

TEST(SaveTask, EachStatusWordGivesItsTaskStatusAndError)
{
    const StatusCase cases[] = {
        {0, true, false, kTaskIdle, false, 0, 0},
        {1, true, false, kTaskBusy, false, 0, 0},
        {2, true, false, kTaskSuccess, false, 0, 0},
        {2, false, false, kTaskSuccess, false, 0, 0},
        {4, true, false, kTaskError, true, NET_SAVE_NO_FILE, 4},
        {5, true, false, kTaskError, true, NET_SAVE_FILE_CORRUPT, 5},
        {8, true, false, kTaskError, true, NET_SAVE_UNKNOWN_ERROR, 8},
        {13, true, false, kTaskError, true, NET_SAVE_UNKNOWN_ERROR, 13},
        {13, false, false, kTaskError, true, NET_SAVE_UNKNOWN_ERROR, 13},
        {13, false, true, kTaskError, true, NET_SAVE_DISK_FULL, 13},
        // The no-file and corrupt codes are a reader's; a writer never gets them.
        {4, false, false, kTaskError, true, NET_SAVE_UNKNOWN_ERROR, 4},
        {5, false, false, kTaskError, true, NET_SAVE_UNKNOWN_ERROR, 5},
        {7, true, false, kTaskError, true, NET_SAVE_UNKNOWN_ERROR, 7},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.operationStatus << (c.reader ? " reader" : " writer")
                                        << (c.diskFull ? " disk full" : ""));
        const paSaveTaskResult result = paSaveTaskResultOf(c.operationStatus, c.reader, c.diskFull);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.setsError, c.setsError);
        if (c.setsError) {
            EXPECT_EQ(result.error.errorCode, c.code);
            EXPECT_EQ(result.error.nativeErrorCode, c.nativeCode);
        }
    }
}

// Updates the task until it is complete; false past the deadline.
bool complete(CTask& task)
{
    return tvtest::waitUntil([&] {
        task.update(0.016f);
        return task.isComplete();
    });
}

TEST(SaveTask, ReaderTasksReportWhatTheOperationsFound)
{
    SaveFolder folder;
    // A listing over an empty folder: no file, and "000" is free.
    CSaveReader lister(savetest::descriptor("Profile"), 0, nullptr);
    CSaveReaderTask listing(lister);
    EXPECT_EQ(listing.getStatus(), kTaskIdle);
    listing.update(0);
    EXPECT_EQ(listing.getStatus(), kTaskIdle);
    lister.generateFileList();
    ASSERT_TRUE(complete(listing));
    EXPECT_EQ(listing.getStatus(), kTaskError);
    EXPECT_EQ(listing.getLastError(), (CPANetErrorInfo{NET_SAVE_NO_FILE, 4}));
    EXPECT_STREQ(lister.getNextFreeName(), "000");
    EXPECT_FALSE(listing.cancel());

    // listDelete succeeds at once without a file.
    CSaveReader marker(savetest::descriptor("Profile000"), 0, nullptr);
    CSaveReaderTask marked(marker);
    marker.listDelete();
    marked.update(0);
    EXPECT_EQ(marked.getStatus(), kTaskSuccess);
    EXPECT_EQ(marked.getLastError(), (CPANetErrorInfo{0, 0}));

    // A reader made with capacity 0 does not read into nothing.
    folder.put("Profile000.SAV", savetest::saveImage(25, bytesOf("x")));
    CSaveReader empty(savetest::descriptor("Profile000"), 0, nullptr);
    CSaveReaderTask emptyTask(empty);
    empty.read();
    ASSERT_TRUE(complete(emptyTask));
    EXPECT_EQ(emptyTask.getLastError(), (CPANetErrorInfo{NET_SAVE_UNKNOWN_ERROR, 13}));
}

TEST(SaveTask, AWriterTaskWhoseFileCannotBeMadeReportsUnknownError13)
{
    SaveFolder folder;
    // A folder where the save would go cannot be replaced by a file.
    std::filesystem::create_directory(folder.file("Blocked.SAV"));
    CDataBuffer payload(8);
    CSaveWriter writer(savetest::descriptor("Blocked"), &payload, false, nullptr);
    CSaveWriterTask task(writer);
    writer.begin();
    ASSERT_TRUE(complete(task));
    EXPECT_EQ(task.getStatus(), kTaskError);
    EXPECT_EQ(task.getLastError(), (CPANetErrorInfo{NET_SAVE_UNKNOWN_ERROR, 13}));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Blocked.SAV"});
}

TEST(SaveTask, ATaskOutlivesTheObjectItReportsOn)
{
    SaveFolder folder;
    CDataBuffer* payload = new CDataBuffer(1024);
    CSaveWriter* writer = new CSaveWriter(savetest::descriptor("Kept"), payload, true, nullptr);
    CSaveWriterTask task(*writer);
    writer->begin();
    // Disposing waits for the write, frees the buffer the writer owns, and
    // leaves the operation to the task.
    writer->dispose();
    EXPECT_TRUE(writer->isDisposed());
    EXPECT_EQ(writer->getBuffer(), nullptr);
    EXPECT_FALSE(writer->begin());
    delete writer;
    task.update(0);
    EXPECT_EQ(task.getStatus(), kTaskSuccess);
    EXPECT_TRUE(folder.has("Kept.SAV"));

    // A task made over a disposed source reports the failure at once.
    CSaveReader reader(savetest::descriptor("Kept"), 16, nullptr);
    reader.dispose();
    CSaveReaderTask late(reader);
    EXPECT_TRUE(late.isComplete());
    EXPECT_EQ(late.getLastError(), (CPANetErrorInfo{NET_SAVE_UNKNOWN_ERROR, 13}));
}

TEST(SaveTask, ATakenBufferLeavesTheReaderWithoutOne)
{
    SaveFolder folder;
    folder.put("Profile000.SAV", savetest::saveImage(25, bytesOf("profile")));
    CSaveReader reader(savetest::descriptor("Profile000"), 32, nullptr);
    reader.read();
    ASSERT_EQ(savetest::finish(reader.getOperation()), CSaveFileOperation::kDone);
    EXPECT_STREQ(reader.getLoadedFilename(), "Profile000");
    CDataBuffer* buffer = reader.takeBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(memcmp(buffer->data, "profile", 7), 0);
    EXPECT_EQ(reader.getBuffer(), nullptr);
    EXPECT_EQ(reader.takeBuffer(), nullptr);
    delete buffer;
}

} // namespace
