// The blob pipeline against plain single-threaded liblzma: a package of LZMA
// blobs read through the package set (reader thread, staging buffers, chunk
// jobs on queue 0), and the same chunks decoded one after another by liblzma
// in memory. Both report MB/s of unpacked output. Run by hand:
//   build/bench/tools/bench/blob_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "engine/asset/blob/paBlobFormat.h"
#include "engine/asset/blob/paBlobSet.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "tools/blobpack/blobpack.h"

#include <benchmark/benchmark.h>
#include <lzma.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBlobs = 24;
constexpr size_t kBlobSize = 2u << 20;
constexpr uint32_t kChunkSize = 128u << 10;

// Text-like bytes: words from a small vocabulary with some noise, so that
// LZMA packs them about 3:1, as game data often does.
std::vector<uint8_t> sampleData(uint32_t seed)
{
    static const char* const kWords[] = {"bowler ", "batsman ", "wicket ", "crease ", "boundary ", "over ",
                                         "innings ", "umpire ", "fielder ", "pitch ", "stump ", "run "};
    std::vector<uint8_t> bytes;
    bytes.reserve(kBlobSize);
    uint32_t state = seed * 2654435761u + 7;
    while (bytes.size() < kBlobSize) {
        state = state * 1664525u + 1013904223u;
        if ((state >> 28) == 0) {
            for (int i = 0; i < 6 && bytes.size() < kBlobSize; ++i) {
                state = state * 1664525u + 1013904223u;
                bytes.push_back(uint8_t(state >> 24));
            }
            continue;
        }
        for (const char* c = kWords[(state >> 16) % 12]; *c && bytes.size() < kBlobSize; ++c)
            bytes.push_back(uint8_t(*c));
    }
    return bytes;
}

struct Chunk {
    const uint8_t* data; // properties header and stream
    size_t size;
    size_t unpacked;
};

struct Fixture {
    std::string dir;
    paFileSystem* fs = nullptr;
    CJobManager* jobs = nullptr;
    paBlobSet* set = nullptr;
    std::vector<uint8_t> volume;
    std::vector<Chunk> chunks;
    std::vector<std::vector<uint8_t>> outputs;
    size_t totalBytes = 0;

    Fixture()
    {
        char pattern[] = "/tmp/tv_blob_bench_XXXXXX";
        dir = mkdtemp(pattern);
        std::vector<blobpack::Blob> blobs(kBlobs);
        for (int i = 0; i < kBlobs; ++i) {
            blobs[size_t(i)].name = "bench/blob" + std::to_string(i);
            blobs[size_t(i)].partA = sampleData(uint32_t(i));
            totalBytes += kBlobSize;
        }
        blobpack::Options options;
        options.chunkSize = kChunkSize;
        std::string error;
        if (!blobpack::writeBlobSet(dir + "/data-%i.blobset", blobs, options, &error)) {
            fprintf(stderr, "packing failed: %s\n", error.c_str());
            exit(1);
        }
        std::ifstream in(dir + "/data-0.blobset.pc", std::ios::binary);
        volume.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

        // The LZMA chunks, straight from the volume's bytes.
        paBlobHeader header;
        memcpy(&header, volume.data(), sizeof header);
        for (int32_t e = 0; e < header.entryCount; ++e) {
            paBlobEntry entry;
            memcpy(&entry, volume.data() + sizeof header + size_t(e) * sizeof entry, sizeof entry);
            const uint8_t* part = volume.data() + entry.parts.offsetA;
            uint32_t count;
            memcpy(&count, part, 4);
            const uint8_t* chunk = part + 4 + 4 * size_t(count);
            for (uint32_t c = 0; c < count; ++c) {
                uint32_t stored, unpacked;
                memcpy(&stored, part + 4 + 4 * c, 4);
                memcpy(&unpacked, chunk, 4);
                if (stored == unpacked + 4) {
                    fprintf(stderr, "a raw chunk in the benchmark data\n");
                    exit(1);
                }
                chunks.push_back({chunk + 4, stored - 4, unpacked});
                chunk += stored;
            }
        }

        fs = paWin32FileSystem::create();
        fs->setRoot((dir + "/").c_str());
        const int workers = std::max(1, int(std::thread::hardware_concurrency()) - 1);
        const CJobQueueConfig configs[2] = {{workers, 0}, {workers, 1}};
        jobs = new CJobManager(configs, CJobManager::kEntriesPerUniverse, CJobManager::kRecordsPerUniverse);
        set = new paBlobSet(fs);
        if (!set->open("data-%i.blobset")) {
            fprintf(stderr, "cannot open the package\n");
            exit(1);
        }
        set->startReader(jobs, 256);
        outputs.assign(kBlobs, std::vector<uint8_t>(kBlobSize));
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

void BM_Pipeline(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<uint32_t> tokens(kBlobs);
    for (auto _ : state) {
        for (int i = 0; i < kBlobs; ++i) {
            const std::string name = "bench/blob" + std::to_string(i);
            tokens[size_t(i)] = f.set->requestRead(name.c_str(), f.outputs[size_t(i)].data(), nullptr, false).token;
        }
        for (uint32_t token : tokens) {
            int32_t status;
            while ((status = f.set->getStatus(token)) == kBlobInProgress)
                std::this_thread::yield();
            if (status != kBlobDone)
                state.SkipWithError("a read failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.totalBytes));
    state.counters["workers"] = double(std::max(1, int(std::thread::hardware_concurrency()) - 1));
}

// liblzma on one thread, with its own allocator, over the same chunks.
void BM_PlainLzma(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<uint8_t> out(kChunkSize);
    size_t bytes = 0;
    for (auto _ : state) {
        for (const Chunk& chunk : f.chunks) {
            lzma_options_lzma options;
            memset(&options, 0, sizeof options);
            uint32_t d = chunk.data[0];
            options.pb = d / 45;
            d %= 45;
            options.lp = d / 9;
            options.lc = d % 9;
            memcpy(&options.dict_size, chunk.data + 1, 4);
            options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
            lzma_set_ext_size(options, uint64_t(chunk.unpacked));
            const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
            lzma_stream stream = LZMA_STREAM_INIT;
            if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
                state.SkipWithError("decoder setup failed");
            stream.next_in = chunk.data + 5;
            stream.avail_in = chunk.size - 5;
            stream.next_out = out.data();
            stream.avail_out = chunk.unpacked;
            if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END || stream.total_out != chunk.unpacked)
                state.SkipWithError("decoding failed");
            lzma_end(&stream);
            bytes += chunk.unpacked;
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
}

BENCHMARK(BM_Pipeline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLzma)->Unit(benchmark::kMillisecond)->UseRealTime();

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
