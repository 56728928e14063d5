// Texture loading over the headless device, each beside its peer in the same
// run:
//   - a 256 x 256 RGBA PNG decoded into a device texture, beside libpng
//     called directly and stb_image decoding the same bytes (aim: at most
//     1.2 x the faster of the two);
//   - a 256 x 256 A8R8G8B8 DDS with its nine levels into a device texture,
//     beside memcpy of its bytes (aim: at most 1.5 x);
//   - a 540-entry pack of 64 x 64 A8R8G8B8 DDS images attached in one
//     update of the texture manager (its read already ended), beside memcpy
//     of its body (aim: at most 3 x).
// Run by hand:
//   build/bench/tools/bench/texture_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "platform/gfx/device.h"
#include "platform/gfx/fx/image_file.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/texture_files.h"
#include "tools/bench/ratio_reporter.h"

#include <png.h>
#include <stb/stb_image.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace gfx = plat::gfx;

namespace {

// The fixture's DDS asks for nine levels, which is the full chain from 256 down to 1. Changing the
// side means changing that count as well.
constexpr uint32_t kSide = 256;

// Writes the highest byte first, as PNG stores its integers, whatever the host's byte order: 256
// becomes 00 00 01 00.
void putBigEndian(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The length counts the data alone, while the CRC covers the type and the data but not the length.
// That is why start is taken after the length has been written.
void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    putBigEndian(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// An 8-bit RGBA PNG of smooth gradients with some noise, as art compresses.
std::vector<uint8_t> makePng(uint32_t side)
{
    std::vector<uint8_t> rows;
    // A fixed starting value makes the image the same in every run. The unsigned arithmetic wraps,
    // and only the top bits are used: they add 0 to 7 to red and 0 to 3 to blue.
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < side; ++y) {
        // Every PNG row starts with its filter type, so a row of 256 pixels takes 1 + 256 * 4 =
        // 1,025 bytes.
        rows.push_back(0); // no filter
        for (uint32_t x = 0; x < side; ++x) {
            noise = noise * 1664525u + 1013904223u;
            rows.push_back(uint8_t(x + (noise >> 29)));
            rows.push_back(uint8_t(y));
            rows.push_back(uint8_t((x ^ y) + (noise >> 30)));
            rows.push_back(255);
        }
    }
    // compressBound gives the worst case, so the output always fits. packedSize goes in as the
    // capacity and comes back as the bytes used, to which the buffer is then cut.
    std::vector<uint8_t> packed(compressBound(uLong(rows.size())));
    uLongf packedSize = uLongf(packed.size());
    compress2(packed.data(), &packedSize, rows.data(), uLong(rows.size()), 6);
    packed.resize(packedSize);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBigEndian(header, side);
    putBigEndian(header, side);
    // Eight bits a channel, colour type 6 (RGBA), then the standard compression and filter methods
    // and no interlacing. These must agree with the four bytes a pixel pushed above.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", {});
    return png;
}

// The inputs shared by all the benchmarks. The device is created with a pointer to system, so a
// Fixture has to stay where it was built; fixture() ensures this by keeping one static object and
// handing out a reference.
struct Fixture {
    gfx::System system;
    gfx::Device* device = nullptr;
    std::vector<uint8_t> png = makePng(kSide);
    std::vector<uint8_t> dds = tvtest::makeDds(kSide, kSide, 0xFF336699u, tvtest::DdsKind::Flat, 1, 9);
    tvtest::PackParts pack;

    Fixture()
    {
        device = gfx::createHeadlessDevice(&system, gfx::DeviceDesc{nullptr, 64, 64, gfx::Format::Unknown});
        std::vector<tvtest::PackEntry> entries;
        // Each image is made with a different value, 0xFF000000 to 0xFF00021B, so the contents
        // differ as well as the names. BM_PackAttach checks for this same count of 540.
        for (int i = 0; i < 540; ++i)
            entries.push_back({"data/blobs/bench/t" + std::to_string(i), tvtest::makeDds(64, 64, 0xFF000000u + uint32_t(i))});
        pack = tvtest::makePack(entries);
    }
};

// Built by whichever benchmark calls it first. Each of them calls it before its loop, so making
// the files and the device is never timed.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// ---- PNG ------------------------------------------------------------------------------------

void BM_PngIntoTexture(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        gfx::Texture* texture = nullptr;
        if (gfx::fx::createTextureFromImage(f.device, f.png.data(), uint32_t(f.png.size()), 1, &texture) != gfx::Result::Ok) {
            state.SkipWithError("the PNG did not decode");
            return;
        }
        // Released in every pass, so that textures don't pile up over the iterations. The time
        // therefore covers creating and releasing the texture as well as decoding.
        texture->release();
    }
}
BENCHMARK(BM_PngIntoTexture)->Unit(benchmark::kMicrosecond);

void BM_PngLibpng(benchmark::State& state)
{
    Fixture& f = fixture();
    // Allocated once outside the loop, so this row times libpng's decoding without a buffer
    // allocation of its own.
    std::vector<uint8_t> texels(size_t(kSide) * kSide * 4);
    for (auto _ : state) {
        png_image image;
        // libpng's simplified API expects a zeroed structure with the version set. The output
        // format may only be chosen after the header has been read, and before
        // png_image_finish_read.
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, f.png.data(), f.png.size())) {
            state.SkipWithError("libpng refused the PNG");
            return;
        }
        image.format = PNG_FORMAT_BGRA;
        png_image_finish_read(&image, nullptr, texels.data(), 0, nullptr);
        benchmark::DoNotOptimize(texels.data());
    }
}
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMicrosecond);

void BM_PngStb(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        int w = 0, h = 0, channels = 0;
        // The final 4 asks for four channels whatever the file holds. stb_image allocates the
        // result on each call, so allocation and freeing are part of this time.
        stbi_uc* texels = stbi_load_from_memory(f.png.data(), int(f.png.size()), &w, &h, &channels, 4);
        if (!texels) {
            state.SkipWithError("stb_image refused the PNG");
            return;
        }
        benchmark::DoNotOptimize(texels);
        stbi_image_free(texels);
    }
}
BENCHMARK(BM_PngStb)->Unit(benchmark::kMicrosecond);

// ---- DDS ------------------------------------------------------------------------------------

void BM_DdsIntoTexture(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        gfx::Texture* texture = nullptr;
        if (gfx::fx::createTextureFromImage(f.device, f.dds.data(), uint32_t(f.dds.size()), 0, &texture) != gfx::Result::Ok) {
            state.SkipWithError("the DDS did not load");
            return;
        }
        texture->release();
    }
}
BENCHMARK(BM_DdsIntoTexture)->Unit(benchmark::kMicrosecond);

void BM_DdsMemcpy(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<uint8_t> copy(f.dds.size());
    for (auto _ : state) {
        memcpy(copy.data(), f.dds.data(), f.dds.size());
        // Without this pair the compiler could drop a copy nobody reads: the first makes the
        // buffer's address escape, the second forces the writes out to memory.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DdsMemcpy)->Unit(benchmark::kMicrosecond);

// ---- packs ----------------------------------------------------------------------------------

void BM_PackAttach(benchmark::State& state)
{
    Fixture& f = fixture();
    // Declared before the manager, which holds a pointer to it, so that it is destroyed after the
    // manager.
    tvtest::FakeBlobSource source;
    source.add("bench.texpack", {f.pack.table, f.pack.body, 0});
    paTextureManager manager(&source, nullptr, nullptr, nullptr, f.device);
    for (auto _ : state) {
        // Requesting the pack and finishing its read stay off the clock, which leaves the single
        // update() between ResumeTiming and the next PauseTiming as the measured work.
        state.PauseTiming();
        CTexturePack* pack = manager.loadPack("bench.texpack");
        source.getStatus(uint32_t(source.requests())); // the read ends before the update
        state.ResumeTiming();
        manager.update();
        state.PauseTiming();
        if (!pack->isLoaded() || pack->contentCount() != 540) {
            state.SkipWithError("the pack did not attach");
            return;
        }
        // The teardown is untimed too. It lets the next pass load the same name again through the
        // same manager and source.
        pack->unload();
        manager.update();
        manager.update();
        source.clearRequests();
        // The clock has to be running when a pass ends, because the next pass begins with
        // PauseTiming.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PackAttach)->Unit(benchmark::kMicrosecond);

void BM_PackBodyMemcpy(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<uint8_t> copy(f.pack.body.size());
    for (auto _ : state) {
        memcpy(copy.data(), f.pack.body.data(), f.pack.body.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PackBodyMemcpy)->Unit(benchmark::kMicrosecond);

void printRatios(const RatioReporter& runs)
{
    if (runs.has("BM_PngIntoTexture") && runs.has("BM_PngLibpng") && runs.has("BM_PngStb")) {
        const double libpng = runs.cpuTime("BM_PngLibpng"), stb = runs.cpuTime("BM_PngStb");
        // The aim is set against the better decoder: with libpng at 500, stb_image at 700 and ours
        // at 550, the printed ratio is 550 / 500 = 1.10.
        const double faster = libpng < stb ? libpng : stb;
        std::printf("\nPNG into a device texture / the faster of libpng (%.1f) and stb_image (%.1f), same run: "
                    "%.2f (aim <= 1.20)\n",
                    libpng, stb, runs.cpuTime("BM_PngIntoTexture") / faster);
    }
    // Both rows of a pair are registered in microseconds, so the unit cancels out. A pair with a
    // row missing from the run prints nothing.
    if (runs.has("BM_DdsIntoTexture") && runs.has("BM_DdsMemcpy"))
        std::printf("DDS with mips into a device texture / memcpy of its bytes, same run: %.2f (aim <= 1.50)\n",
                    runs.cpuTime("BM_DdsIntoTexture") / runs.cpuTime("BM_DdsMemcpy"));
    if (runs.has("BM_PackAttach") && runs.has("BM_PackBodyMemcpy"))
        std::printf("540-entry pack attached in one update / memcpy of its body, same run: %.2f (aim <= 3.00)\n",
                    runs.cpuTime("BM_PackAttach") / runs.cpuTime("BM_PackBodyMemcpy"));
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithSummary(argc, argv, printRatios);
}
