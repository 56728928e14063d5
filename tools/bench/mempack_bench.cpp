// The packed-script read path: opening and reading every file of a 1,000-file
// memory pack through paMemFileSystem (chunks unpacked by jobs on queue 1,
// one ahead), beside reading the same files loose through the plain file
// system over a temporary folder. Both in pack order, in one run. Run by hand:
//   build/bench/tools/bench/mempack_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/blob/paBlobFolder.h"
#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/core/jobs/paJobManager.h"
#include "platform/sys/clock.h"
#include "tools/blobpack/blobpack.h"
#include "tools/blobpack/mempack.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 1000;

// Script-like text of 500 to 4,000 bytes.
std::vector<uint8_t> scriptText(uint32_t seed)
{
    static const char* const kWords[] = {"local ", "function ", "end\n", "return ", "self.", "if ", "then\n",
                                         "batter", "bowler", "= ", "(", ")", "nil", "for i = 1, #list do\n"};
    uint32_t state = seed * 2654435761u + 11;
    const size_t size = 500 + (state >> 8) % 3500;
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        for (const char* c = kWords[(state >> 16) % 14]; *c && bytes.size() < size; ++c)
            bytes.push_back(uint8_t(*c));
    }
    return bytes;
}

struct Fixture {
    std::string dir;
    std::vector<std::string> paths;
    size_t totalBytes = 0;
    CJobManager* jobs = nullptr;
    paFileSystem* loose = nullptr;
    paBlobFolder* source = nullptr;
    paMemFileSystem* packed = nullptr;
    CMemPack* pack = nullptr;

    Fixture()
    {
        char pattern[] = "/tmp/tv_mempack_bench_XXXXXX";
        dir = mkdtemp(pattern);
        std::vector<blobpack::MemPackFile> files;
        for (int i = 0; i < kFiles; ++i) {
            char path[64];
            snprintf(path, sizeof path, "scripts/module%02d/file%04d.lua", i / 50, i);
            blobpack::MemPackFile file{path, scriptText(uint32_t(i))};
            std::filesystem::create_directories(std::filesystem::path(dir + "/loose/" + path).parent_path());
            std::ofstream(dir + "/loose/" + path, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data.data()), std::streamsize(file.data.size()));
            totalBytes += file.data.size();
            files.push_back(std::move(file));
        }
        // Pack order is path order, as the packer writes it.
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
        for (const auto& file : files)
            paths.push_back(file.path);
        blobpack::Blob blob;
        blob.name = "mempacks/bench.mempack";
        blob.modeA = blobpack::PartMode::Raw;
        std::string error;
        if (!blobpack::buildMemPack(files, &blob.partA, &error) ||
            !blobpack::writeLooseBlob(dir + "/blobs", blob, blobpack::Options(), &error)) {
            fprintf(stderr, "mempack_bench: %s\n", error.c_str());
            exit(1);
        }

        const CJobQueueConfig configs[2] = {{2, 0}, {2, 1}};
        jobs = new CJobManager(configs, CJobManager::kEntriesPerUniverse, CJobManager::kRecordsPerUniverse);
        loose = paWin32FileSystem::create();
        loose->setRoot((dir + "/loose/").c_str());
        paFileSystem* blobFiles = paWin32FileSystem::create();
        blobFiles->setRoot((dir + "/blobs/").c_str());
        source = new paBlobFolder(blobFiles, jobs, 16);
        packed = new paMemFileSystem(loose, source, nullptr, jobs);
        pack = packed->loadPack(blob.name.c_str());
        for (int i = 0; pack && !pack->isLoaded() && !pack->hasFailed() && i < 60000; ++i)
            plat::sleepMilliseconds(1);
        if (!pack || !pack->isMounted()) {
            fprintf(stderr, "mempack_bench: the pack did not mount\n");
            exit(1);
        }
    }
};

// Made on first use and never destroyed (the engine objects it holds outlive
// the benchmarks); main removes its scratch folder.
Fixture* g_fixture = nullptr;

Fixture& fixture()
{
    if (!g_fixture)
        g_fixture = new Fixture();
    return *g_fixture;
}

void readEvery(benchmark::State& state, paFileSystem* files)
{
    Fixture& f = fixture();
    std::vector<uint8_t> buffer(1 << 16);
    for (auto _ : state) {
        for (const std::string& path : f.paths) {
            paFile* file = files->open(path.c_str(), 0, paFileSystem::kModeRead);
            if (!file) {
                state.SkipWithError("a file did not open");
                return;
            }
            const uint32_t size = uint32_t(file->size());
            if (file->read(buffer.data(), size) != size)
                state.SkipWithError("a short read");
            paFile::close(file);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.totalBytes));
}

void BM_MemPack(benchmark::State& state)
{
    readEvery(state, fixture().packed);
}

void BM_LooseFiles(benchmark::State& state)
{
    readEvery(state, fixture().loose);
}

BENCHMARK(BM_MemPack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LooseFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_fixture) {
        std::error_code ignored;
        std::filesystem::remove_all(g_fixture->dir, ignored);
    }
    return 0;
}
