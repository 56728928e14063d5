#pragma once
// A PCM WAV image for the audio kit's sounds: header, format and data chunks,
// the samples all zero.
#include <cstdint>
#include <vector>

namespace tvtest {

inline std::vector<uint8_t> wavImage(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes)
{
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(uint16_t(channels * bits / 8));
    u16(bits);
    tag("data");
    u32(dataBytes);
    out.resize(out.size() + dataBytes, 0);
    return out;
}

} // namespace tvtest
