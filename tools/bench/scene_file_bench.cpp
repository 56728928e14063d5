// Scene file loads, against their aims:
// - scene_binary_50mb: a 50 MB data-heavy binary file loaded from memory,
//   beside copying and byte-swapping the same bytes (aim: at least 300 MB/s
//   and at least a fifth of the copy);
// - scene_binary_1m_elements: a file of a million small elements (aim: at
//   least a million elements a second);
// - scene_xml: the same small elements as XML text (100,000 of them)
//   beside tinyxml2 parsing the same text (aim: at least half its MB/s),
//   and beside TinyXML, the program's own dependency.
// The rates are in the counters; nothing is run by ctest.
#include "engine/scene/files/PMemoryStream.h"
#include "engine/scene/formats/PBinaryFile.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PBinaryObject.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/types/PElementTypes.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void startBenchLibrary()
{
    static const bool started = PSceneLibrary::initialise(PSceneLibrarySettings{}) == kPOk;
    if (!started)
        std::abort();
}

// Saves a database made by fill() through the writer, as bytes.
template <class Writer, class Fill>
std::vector<uint8_t> sceneFileOf(Fill fill)
{
    startBenchLibrary();
    const uint32_t handle = PDatabase::create("bench source", nullptr);
    PDatabase* database = PDatabase::find(handle);
    fill(database);
    PMemoryStream out;
    Writer writer(&out, database);
    if (database->save(writer) != kPOk)
        std::abort();
    out.close();
    std::vector<uint8_t> bytes(out.writtenBytes(), out.writtenBytes() + out.writtenSize());
    PDatabase::destroy(handle);
    return bytes;
}

void fillDataHeavy(PDatabase* database)
{
    std::vector<uint8_t> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    PResult result;
    char id[32];
    for (int i = 0; i < 50; ++i) {
        std::snprintf(id, sizeof id, "block_%d", i);
        auto* object = static_cast<PBinaryObject*>(database->createObject(&PTypes::BINARYOBJECT, id, &result));
        database->addObject(object);
        object->setData(data.data(), uint32_t(data.size()));
    }
}

template <int kCount>
void fillSmall(PDatabase* database)
{
    PResult result;
    char id[32];
    for (int i = 0; i < kCount; ++i) {
        std::snprintf(id, sizeof id, "e%d", i);
        database->addObject(database->createObject(&PTypes::BINARYOBJECT, id, &result));
    }
}

void loadBytes(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    for (auto _ : state) {
        const uint32_t handle = PDatabase::create("bench load", nullptr);
        PMemoryStream in(bytes.data(), int64_t(bytes.size()));
        if (PDatabase::find(handle)->load(in) != kPOk)
            state.SkipWithError("load failed");
        PDatabase::destroy(handle);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

const std::vector<uint8_t>& dataHeavyFile()
{
    static const std::vector<uint8_t> bytes = sceneFileOf<PBinaryFile>(&fillDataHeavy);
    return bytes;
}

void sceneBinary50mb(benchmark::State& state)
{
    loadBytes(state, dataHeavyFile());
}

// The same bytes copied out and swapped as 32-bit words.
void copyAndSwap50mb(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = dataHeavyFile();
    std::vector<uint8_t> out(bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        for (size_t i = 0; i + 4 <= out.size(); i += 4) {
            uint32_t w;
            std::memcpy(&w, out.data() + i, 4);
            w = __builtin_bswap32(w);
            std::memcpy(out.data() + i, &w, 4);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

void sceneBinaryMillionElements(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes = sceneFileOf<PBinaryFile>(&fillSmall<1000000>);
    loadBytes(state, bytes);
    state.SetItemsProcessed(state.iterations() * 1000000);
}

const std::vector<uint8_t>& xmlFile()
{
    static const std::vector<uint8_t> bytes = sceneFileOf<PXmlFile>(&fillSmall<100000>);
    return bytes;
}

void sceneXml(benchmark::State& state)
{
    loadBytes(state, xmlFile());
}

void tinyXmlParse(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = xmlFile();
    const std::string text(bytes.begin(), bytes.end());
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(text.c_str());
        if (document.Error())
            state.SkipWithError("TinyXML refused the text");
        benchmark::DoNotOptimize(document.RootElement());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

void tinyXml2Parse(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = xmlFile();
    const std::string text(bytes.begin(), bytes.end());
    for (auto _ : state) {
        tinyxml2::XMLDocument document;
        if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
            state.SkipWithError("tinyxml2 refused the text");
        benchmark::DoNotOptimize(document.RootElement());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

BENCHMARK(sceneBinary50mb)->Name("scene_binary_50mb/project")->Unit(benchmark::kMillisecond);
BENCHMARK(copyAndSwap50mb)->Name("scene_binary_50mb/copy_and_swap")->Unit(benchmark::kMillisecond);
BENCHMARK(sceneBinaryMillionElements)->Name("scene_binary_1m_elements/project")->Unit(benchmark::kMillisecond);
BENCHMARK(sceneXml)->Name("scene_xml/project")->Unit(benchmark::kMillisecond);
BENCHMARK(tinyXmlParse)->Name("scene_xml/tinyxml")->Unit(benchmark::kMillisecond);
BENCHMARK(tinyXml2Parse)->Name("scene_xml/tinyxml2")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
