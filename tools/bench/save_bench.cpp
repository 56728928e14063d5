// A 6 MB save (the profile's size) written to durable disk by the save
// writer (its thread, the temporary file, every step checked, the rename and
// the folder flush), beside the same bytes written by the least safe
// sequence in C: open, write, fsync, close, rename, fsync the folder. The aim
// is a ratio project ÷ posix of at most 1.1.
//
// The saves go to a folder of the bench's own, made fresh under
// $TV_SAVE_BENCH_DIR, else under the current folder (a real disk: a tmpfs
// would make fsync free), and removed with what it holds at the end.
//     build/bench/tools/bench/save_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "engine/core/serial/CDataBuffer.h"
#include "engine/save/CSaveDescriptor.h"
#include "engine/save/CSaveFileOperation.h"
#include "engine/save/CSaveWriter.h"
#include "engine/save/paSaveFileFormat.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr int32_t kProfileBytes = 6291456;

// A folder named after the bench but never the bench itself: run from its
// own build folder, "save_bench" is the program's file.
class SaveBenchFolder {
public:
    SaveBenchFolder()
    {
        const char* chosen = getenv("TV_SAVE_BENCH_DIR");
        std::string pattern = std::string(chosen && *chosen ? chosen : ".") + "/save_bench.XXXXXX";
        char absolute[4096];
        if (!mkdtemp(pattern.data()) || !realpath(pattern.c_str(), absolute)) {
            std::perror("save_bench: making its folder");
            std::exit(1);
        }
        m_path = absolute;
    }
    ~SaveBenchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    SaveBenchFolder(const SaveBenchFolder&) = delete;
    SaveBenchFolder& operator=(const SaveBenchFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The saves folder under the bench's folder, as the writer finds it.
const std::string& savesFolder()
{
    static const SaveBenchFolder folder;
    static const std::string path = [] {
        setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
        CSaveDescriptor made("made", "bench", 25); // makes the folders
        return folder.path() + "/tervalon/saves";
    }();
    return path;
}

CDataBuffer& payload()
{
    static CDataBuffer* buffer = [] {
        CDataBuffer* b = new CDataBuffer(kProfileBytes);
        for (int32_t i = 0; i < kProfileBytes; ++i)
            b->data[i] = uint8_t(i * 2654435761u >> 24);
        return b;
    }();
    return *buffer;
}

void BM_Save6MB_Project(benchmark::State& state)
{
    savesFolder();
    const CSaveDescriptor save("BenchProfile000", "bench", 25);
    for (auto _ : state) {
        CSaveWriter writer(save, &payload(), false, nullptr);
        writer.begin();
        // Joined: the cost of the save itself, not of how often a frame polls.
        writer.getOperation()->waitForThread();
        if (writer.getOperation()->getStatus() != CSaveFileOperation::kDone)
            state.SkipWithError("the save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kProfileBytes);
}

void BM_Save6MB_Posix(benchmark::State& state)
{
    const std::string target = savesFolder() + "/PosixProfile000.SAV";
    const std::string temporary = target + ".tmp";
    uint8_t header[kSaveHeaderSize];
    paSaveHeader fields;
    fields.version = 25;
    for (auto _ : state) {
        fields.crc = paSaveCrc32(payload().data, kProfileBytes);
        paEncodeSaveHeader(fields, header);
        const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = file >= 0 && write(file, header, sizeof header) == ssize_t(sizeof header) &&
                  write(file, payload().data, kProfileBytes) == kProfileBytes && fsync(file) == 0;
        ok = close(file) == 0 && ok && rename(temporary.c_str(), target.c_str()) == 0;
        const int dir = open(savesFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = ok && dir >= 0 && fsync(dir) == 0;
        close(dir);
        if (!ok)
            state.SkipWithError("the write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kProfileBytes);
}

} // namespace

BENCHMARK(BM_Save6MB_Project)->Name("save6MB/project")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save6MB_Posix)->Name("save6MB/posix")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
