// Fuzzes the save file layer with arbitrary bytes as a ".SAV" file, the way
// damaged or hostile saves reach it: read into a buffer, and listed.
//
// Input: one control byte (the reader's capacity is 4 times its value; 0
// makes a reader without a buffer), then the file's bytes.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/save/CSaveDescriptor.h"
#include "engine/save/CSaveFileOperation.h"
#include "engine/save/CSaveListEntry.h"
#include "engine/save/CSaveReader.h"
#include "engine/save/paSaveFileFormat.h"
#include "tests/fuzz/fuzz_home.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

// Joins the operation's thread (libFuzzer's own time-out catches one that
// hangs), so that each input costs its work and no polling.
int32_t finish(const CSaveReader& reader)
{
    reader.getOperation()->waitForThread();
    const int32_t status = reader.getOperationStatus();
    check(status != CSaveFileOperation::kRunning);
    return status;
}

std::string& savesFolder()
{
    static std::string path;
    return path;
}

bool setUp()
{
    fuzzhome::useTemporaryHome("save_file_fuzz");
    setenv("XDG_DATA_HOME", fuzzhome::folder().c_str(), 1);
    savesFolder() = fuzzhome::folder() + "/tervalon/saves";
    CSaveDescriptor made("Fuzz000", "fuzz", 25); // makes the folder
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    (void)ready;
    if (size < 1)
        return 0;
    const int32_t capacity = int32_t(data[0]) * 4;
    const std::string path = savesFolder() + "/Fuzz000.SAV";
    FILE* file = fopen(path.c_str(), "wb");
    check(file != nullptr);
    check(fwrite(data + 1, 1, size - 1, file) == size - 1);
    fclose(file);

    {
        CSaveReader reader(CSaveDescriptor("Fuzz000", "fuzz", 25), capacity, nullptr);
        check(reader.read());
        const int32_t status = finish(reader);
        if (capacity == 0) {
            check(status == CSaveFileOperation::kFailed);
        } else {
            check(status == CSaveFileOperation::kDone || status == CSaveFileOperation::kCorrupt ||
                  status == CSaveFileOperation::kUnsupportedVersion);
            // A whole read of a checked version holds exactly the payload the CRC covers.
            paSaveHeader header;
            int32_t headerSize = 0;
            const bool whole = paDecodeSaveHeader(data + 1, int32_t(size - 1), &header, &headerSize) ==
                               paSaveHeaderResult::kRead;
            check(whole || status != CSaveFileOperation::kDone);
            if (whole && header.version != kSaveVersionNoCrc && status == CSaveFileOperation::kDone) {
                const int64_t payload = int64_t(size - 1) - headerSize;
                const int64_t read = payload < capacity ? payload : capacity;
                check(paSaveCrc32(reader.getBuffer()->data, read) == header.crc);
            }
        }
    }
    {
        CSaveReader lister(CSaveDescriptor("Fuzz", "fuzz", 25), 0, nullptr);
        check(lister.generateFileList());
        check(finish(lister) == CSaveFileOperation::kDone);
        check(lister.getEntryCount() <= 1);
        check(std::string(lister.getNextFreeName()) == "001");
        CSaveListEntry entry;
        if (lister.getEntryCount() == 1) {
            check(lister.getEntry(0, &entry));
            check(entry.valid && entry.fileName.equals("Fuzz000"));
            check(entry.subTitle.length() <= kSaveSubTitleSize && entry.privateData.length() <= kSavePrivateDataSize);
        }
    }
    return 0;
}
