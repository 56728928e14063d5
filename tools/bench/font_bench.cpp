// Text layout over a font the baker made from DejaVu Sans at 32 pixels,
// each figure beside its peer in the same run:
//   - 10,000 glyphs laid out into glyph quads, beside stb_truetype's
//     stbtt_GetBakedQuad loop over the same baked metrics (aim: at most
//     1.5 x);
//   - the same layout plus the flushes that draw it, on the headless
//     device with its state log in count-only mode (aim: at most 1.5 ms);
//   - wrapping 10 KB of text, beside measuring it (aim: at most 2 x).
// Nothing rasterises at run time, so FreeType is no peer here.
// Run by hand:
//   build/bench/tools/bench/font_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "engine/core/malloc/paMemory.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/device/paWindow.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "tests/support/fake_blob_source.h"
#include "tools/bench/ratio_reporter.h"
#include "tools/fontbake/fontbake.h"

#include <stb/stb_truetype.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGlyphs = 10000;

struct FontSetUp {
    fontbake::Baked baked;
    tvtest::FakeBlobSource blobs;
    std::unique_ptr<CFontRenderer> fonts;
    CFont* font = nullptr;
    std::vector<stbtt_bakedchar> stbChars; // 32..126, from the same metrics
    std::string text;                      // printable ASCII, no line breaks
    std::string prose;                     // 10 KB of words
};

FontSetUp& setUp()
{
    static FontSetUp* s = [] {
        auto* s = new FontSetUp;
        fontbake::Options options;
        options.fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        options.ranges = {{32, 126}};
        std::string error;
        if (!fontbake::bake(options, &s->baked, &error)) {
            std::fprintf(stderr, "font_bench: %s\n", error.c_str());
            std::exit(1);
        }
        tvtest::FakeBlobSource::Blob blob;
        blob.a = s->baked.fnt;
        s->blobs.add("fonts/bench.fnt", blob);
        s->fonts = std::make_unique<CFontRenderer>(nullptr, &s->blobs, nullptr, nullptr, 256);
        s->font = s->fonts->loadFontAs("bench", "Bench", 1.0f);
        s->fonts->updatePendingLoads();
        // stb's records in atlas pixels: t runs down the image there.
        s->stbChars.resize(95);
        for (uint32_t code = 32; code <= 126; ++code) {
            const paFontGlyph* g = s->font->findGlyph(code);
            stbtt_bakedchar& c = s->stbChars[code - 32];
            const float w = float(s->baked.width), h = float(s->baked.height);
            c.x0 = uint16_t(g->s0 * w);
            c.x1 = uint16_t(g->s1 * w);
            c.y0 = uint16_t((1.0f - g->t0) * h);
            c.y1 = uint16_t((1.0f - g->t1) * h);
            c.xoff = g->xOffset;
            c.yoff = -g->yOffset;
            c.xadvance = g->xAdvance;
        }
        for (int i = 0; i < kGlyphs; ++i)
            s->text += char(33 + (i * 7) % 94);
        const char* words[] = {"the ", "ball ", "pitched ", "outside ", "off ", "and ", "seamed ", "away "};
        for (int i = 0; s->prose.size() < 10240; ++i)
            s->prose += words[(i * 5) % 8];
        return s;
    }();
    return *s;
}

void BM_LayoutGlyphs(benchmark::State& state)
{
    FontSetUp& s = setUp();
    paGlyphQuadBuffer quads(kGlyphs);
    const float colour[4] = {1, 1, 1, 1};
    for (auto _ : state) {
        quads.clear();
        s.fonts->renderTextInto(quads, s.text.c_str(), 0.0f, 0.5f, 1.0f, 1.0f, 0.0f, colour, s.font, true);
        benchmark::DoNotOptimize(quads[kGlyphs - 1]);
    }
    state.counters["quads"] = quads.getCount();
}
BENCHMARK(BM_LayoutGlyphs);

void BM_StbBakedQuads(benchmark::State& state)
{
    FontSetUp& s = setUp();
    std::vector<stbtt_aligned_quad> quads(kGlyphs);
    for (auto _ : state) {
        float x = 0.0f, y = 360.0f;
        int n = 0;
        for (const char c : s.text)
            stbtt_GetBakedQuad(s.stbChars.data(), s.baked.width, s.baked.height, c - 32, &x, &y, &quads[size_t(n++)], 1);
        benchmark::DoNotOptimize(quads[kGlyphs - 1]);
    }
}
BENCHMARK(BM_StbBakedQuads);

// Layout and the flushes, drawn on the headless device with its state log
// counting only.
void BM_LayoutAndFlush(benchmark::State& state)
{
    FontSetUp& s = setUp();
    if (PSceneLibrary::initialise(PSceneLibrarySettings{}) != kPOk) {
        state.SkipWithError("the scene library did not start");
        return;
    }
    {
        CDisplayInfo info(1280, 720);
        info.fullScreen = false;
        paWindow window;
        CRenderInterface renderer;
        if (!window.create(info, "Tervalon") || !renderer.create(&window, window.getDisplayInfo())) {
            state.SkipWithError("no headless device");
            return;
        }
        window.setRenderer(&renderer);
        window.getDevice()->recorder().setCountOnly(true);
        renderer.beginScene(false);
        renderer.getBackEnd()->setViewport(0, 0, 1280, 720);
        // The glyph atlas as a device texture of the baked size (its texels
        // do not matter to the figures).
        paTextureManager textures(nullptr, &renderer);
        CTextureParams params("fonts/bench.texture");
        params.width = s.baked.width;
        params.height = s.baked.height;
        CTexture2* atlas = textures.create(params);
        auto fonts = std::make_unique<CFontRenderer>(&renderer, &s.blobs, nullptr, &textures, 256);
        CFont* font = fonts->loadFontAs("bench", "Bench", 1.0f);
        fonts->updatePendingLoads();
        const float colour[4] = {1, 1, 1, 1};
        for (auto _ : state) {
            fonts->renderText(s.text.c_str(), 0.0f, 0.5f, 1.0f, 1.0f, 0.0f, colour, font, true, false);
            fonts->flushBufferedQuads();
            window.getDevice()->recorder().clear();
        }
        state.counters["batches"] = benchmark::Counter(fonts->getBatchCount(), benchmark::Counter::kAvgIterations);
        fonts->unloadFont(font);
        fonts.reset();
        atlas->unload();
        renderer.endScene();
        window.setRenderer(nullptr);
    }
    PSceneLibrary::shutdown();
}
BENCHMARK(BM_LayoutAndFlush)->Unit(benchmark::kMillisecond);

void BM_WrapText(benchmark::State& state)
{
    FontSetUp& s = setUp();
    for (auto _ : state) {
        char* out = s.fonts->wrapText(s.prose.c_str(), int32_t(s.prose.size()), 0.4f, s.font, 1.0f, true);
        benchmark::DoNotOptimize(out);
        paFree(out);
    }
}
BENCHMARK(BM_WrapText);

void BM_MeasureText(benchmark::State& state)
{
    FontSetUp& s = setUp();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.fonts->measureText(s.prose.c_str(), 0, 0, 1, 1, s.font, true));
}
BENCHMARK(BM_MeasureText);

void printRatios(const RatioReporter& runs)
{
    if (runs.has("BM_LayoutGlyphs") && runs.has("BM_StbBakedQuads"))
        std::printf("\n10,000 glyphs laid out / stb_truetype's baked-quad loop, same run: %.2f (aim <= 1.50)\n",
                    runs.cpuTime("BM_LayoutGlyphs") / runs.cpuTime("BM_StbBakedQuads"));
    if (runs.has("BM_LayoutAndFlush"))
        std::printf("10,000 glyphs laid out and flushed, count-only recording: %.3f ms (aim <= 1.5)\n",
                    runs.realTime("BM_LayoutAndFlush"));
    if (runs.has("BM_WrapText") && runs.has("BM_MeasureText"))
        std::printf("wrapText of 10 KB / measureText of it, same run: %.2f (aim <= 2.00)\n",
                    runs.cpuTime("BM_WrapText") / runs.cpuTime("BM_MeasureText"));
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithSummary(argc, argv, printRatios);
}
