#pragma once
// One input of the heat-map file fuzz target, shared with the test that
// replays its corpus: arbitrary bytes read as a heat-map file into maps of
// several sizes, then sampled, blotted and walked at points the bytes give.
//
// Input: one byte choosing how many of the file's bytes the file holds
// (all when 255, else that many hundredths of them), then the file's bytes.
// The same bytes are the file of every map; the first 16 of them are also
// the points of the reads.
//
// A read must take exactly width x height bytes (each cell 255 minus its
// byte) and leave the reduced levels alone, or fail on a short file and
// leave the map as it was; a save of a read map must give its bytes back.
// Answers false when a contract did not hold; a crash or a sanitizer report
// is the other failure.
#include "game/fielding/coverage/CHeatMap.h"
#include "tests/engine/asset/memory_file_system.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace heatmapfilefuzz {

struct Size {
    int32_t width, height, levels;
};
inline constexpr Size kSizes[] = {{16, 16, 0}, {64, 64, 2}, {32, 8, 1}, {17, 5, 1}, {1, 1, 0}, {128, 4, 3}};

inline bool feedSize(const Size& size, const std::vector<uint8_t>& file, const uint8_t* points)
{
    const int32_t bytes = CHeatMap::fetchSize(size.width, size.height, size.levels);
    std::vector<uint8_t> storage(size_t(bytes) + 16);
    void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15));
    CHeatMap* map = CHeatMap::constructInPlace(aligned, size.width, size.height, size.levels);
    const std::vector<uint8_t> before(static_cast<uint8_t*>(aligned), static_cast<uint8_t*>(aligned) + bytes);

    blobtest::MemoryFileSystem files;
    files.writable = true;
    files.files["in.heat"] = file;
    const size_t n = size_t(size.width) * size_t(size.height);
    const bool read = map->readFile(files, "in.heat");
    if (read != (file.size() >= n))
        return false;
    if (!read)
        return memcmp(aligned, before.data(), size_t(bytes)) == 0;
    for (size_t i = 0; i < n; ++i)
        if (map->cells()[i] != uint8_t(255 - file[i]))
            return false;
    if (memcmp(map->cells() + n, before.data() + CHeatMap::kHeaderSize + n, size_t(bytes) - CHeatMap::kHeaderSize - n) != 0)
        return false;
    if (!map->saveFile(files, "out.heat"))
        return false;
    const std::vector<uint8_t>& saved = files.files["out.heat"];
    if (saved.size() != n || memcmp(saved.data(), file.data(), n) != 0)
        return false;

    // Reads at points the bytes give, every one inside the map.
    float p[4];
    memcpy(p, points, sizeof p);
    const float heat = map->heatAt(vec2(p[0], p[1]));
    if (!(heat >= 0.0f && heat <= 1.0001f))
        return false;
    CHeatMap::generateMinMaxMap(map);
    const float line = CHeatMap::lineHeat(*map, vec2(p[0], p[1]), vec2(p[2], p[3]));
    if (line < 0.0f)
        return false;
    CHeatMap::searchBestDirection(*map, vec2(p[2], p[3]), vec2(p[0], p[1]), vec2(p[1], p[0]), 4.0f, 40.0f);
    map->blot(vec2(p[0], p[1]), p[2], p[3]);
    map->setHeatAt(int32_t(points[0]) - 128, int32_t(points[1]) - 128, p[2]);
    map->flip();
    return true;
}

inline bool feedInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return true;
    const uint8_t share = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    if (share != 255)
        file.resize(file.size() * share / 100 < file.size() ? file.size() * share / 100 : file.size());
    uint8_t points[16] = {};
    memcpy(points, data + 1, size - 1 < sizeof points ? size - 1 : sizeof points);
    for (const Size& s : kSizes)
        if (!feedSize(s, file, points))
            return false;
    return true;
}

} // namespace heatmapfilefuzz
