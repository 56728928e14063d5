/*
 * Scales a rectangle of texels from one surface to another on the CPU. Each axis is first turned
 * into a table of source positions and blend weights, so the per-texel loop only looks up one
 * column entry and one row entry. Nearest copies move raw texel bytes and work without knowing the
 * channels. Linear copies blend four texels, either directly on bytes or through a float decode
 * and encode, so they need a format that canFilterLinear accepts.
 */
#include "platform/gfx/headless/surface_copy.h"

#include "platform/gfx/resources.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace plat::gfx::pixels {
namespace {

// One source coordinate per destination column or row: the two texels a
// linear filter blends and the weight of the second.
struct Tap {
    // Absolute source coordinates, already offset by the rectangle's low edge. They are equal when
    // there is nothing to blend.
    uint32_t first, second;
    float weight;
};

// Maps each destination texel's centre back into the source range. Going from 4 texels to 2, scale
// is 2 and the centres are 1.0 and 3.0: nearest takes texels 1 and 3, linear blends 0 with 1 and 2
// with 3, half each. An empty destination range would divide by zero.
std::vector<Tap> taps(int32_t fromLo, int32_t fromHi, int32_t toLo, int32_t toHi, bool linear)
{
    const uint32_t count = uint32_t(toHi - toLo);
    const double scale = double(fromHi - fromLo) / double(count);
    std::vector<Tap> out(count);
    for (uint32_t i = 0; i < count; ++i) {
        const double centre = (double(i) + 0.5) * scale;
        if (!linear) {
            auto at = int32_t(std::floor(centre));
            at = at < 0 ? 0 : at >= fromHi - fromLo ? fromHi - fromLo - 1 : at;
            out[i] = Tap{uint32_t(fromLo + at), uint32_t(fromLo + at), 0.0f};
            continue;
        }
        // Texel centres lie at half coordinates, so subtracting 0.5 makes whole values of u land
        // on them. Clamping u keeps edge samples inside the source rectangle, even where the
        // surface continues beyond it.
        double u = centre - 0.5;
        const double last = double(fromHi - fromLo - 1);
        u = u < 0.0 ? 0.0 : u > last ? last : u;
        const auto lo = uint32_t(u);
        // At the last texel there is no right-hand neighbour, so it is paired with itself.
        const uint32_t hi = lo + 1 <= uint32_t(last) ? lo + 1 : lo;
        out[i] = Tap{uint32_t(fromLo) + lo, uint32_t(fromLo) + hi, float(u - double(lo))};
    }
    return out;
}

// Texels as four float channels and back, for the formats whose channels
// are not whole bytes.
void decode(Format format, const uint8_t* at, float out[4])
{
    if (format == Format::A2R10G10B10) {
        uint32_t v;
        memcpy(&v, at, 4);
        out[0] = float(v & 0x3FF);
        out[1] = float((v >> 10) & 0x3FF);
        out[2] = float((v >> 20) & 0x3FF);
        out[3] = float(v >> 30);
        return;
    }
    memcpy(out, at, 16); // A32B32G32R32F
}

void encode(Format format, const float in[4], uint8_t* at)
{
    if (format == Format::A2R10G10B10) {
        // Adding 0.5 before truncation rounds to nearest, and the cap stops a channel spilling
        // into its neighbour's bits.
        const auto q = [](float v, uint32_t max) {
            const auto r = uint32_t(v + 0.5f);
            return r > max ? max : r;
        };
        const uint32_t v = q(in[0], 0x3FF) | q(in[1], 0x3FF) << 10 | q(in[2], 0x3FF) << 20 | q(in[3], 3) << 30;
        memcpy(at, &v, 4);
        return;
    }
    memcpy(at, in, 16);
}

// Formats whose every byte is a separate channel, so blending byte by byte is correct whatever the
// channel order.
bool byteChannels(Format format)
{
    return format == Format::A8R8G8B8 || format == Format::X8R8G8B8 || format == Format::A8;
}

} // namespace

// Must agree with decode and encode, which treat every format other than A2R10G10B10 as four
// 32-bit floats.
bool canFilterLinear(Format format)
{
    return byteChannels(format) || format == Format::A2R10G10B10 || format == Format::A32B32G32R32F;
}

void stretchPixels(const Surface& source, const Rect& from, Surface& destination, const Rect& to, bool linear)
{
    // The source's format sets the texel size for both surfaces.
    const Format format = source.desc().format;
    const uint32_t bytes = formatBytes(format);
    const std::vector<Tap> xs = taps(from.left, from.right, to.left, to.right, linear);
    const std::vector<Tap> ys = taps(from.top, from.bottom, to.top, to.bottom, linear);
    const uint8_t* src = source.pixels();
    uint8_t* dst = destination.pixels();
    const size_t srcPitch = source.pitch(), dstPitch = destination.pitch();
    for (size_t row = 0; row < ys.size(); ++row) {
        const Tap& ty = ys[row];
        uint8_t* out = dst + (size_t(to.top) + row) * dstPitch + size_t(to.left) * bytes;
        const uint8_t* r0 = src + size_t(ty.first) * srcPitch;
        const uint8_t* r1 = src + size_t(ty.second) * srcPitch;
        if (!linear) {
            for (size_t col = 0; col < xs.size(); ++col)
                memcpy(out + col * bytes, r0 + size_t(xs[col].first) * bytes, bytes);
            continue;
        }
        for (size_t col = 0; col < xs.size(); ++col) {
            const Tap& tx = xs[col];
            // Bilinear weights from one product; they sum to 1. With tx 0.5 and ty 0.25, w11 is
            // 0.125, w10 0.375, w01 0.125 and w00 0.375.
            const float w11 = tx.weight * ty.weight, w10 = tx.weight - w11, w01 = ty.weight - w11,
                        w00 = 1.0f - tx.weight - ty.weight + w11;
            const uint8_t* a = r0 + size_t(tx.first) * bytes;
            const uint8_t* b = r0 + size_t(tx.second) * bytes;
            const uint8_t* c = r1 + size_t(tx.first) * bytes;
            const uint8_t* d = r1 + size_t(tx.second) * bytes;
            if (byteChannels(format)) {
                for (uint32_t k = 0; k < bytes; ++k) {
                    const float v = w00 * a[k] + w10 * b[k] + w01 * c[k] + w11 * d[k];
                    out[col * bytes + k] = uint8_t(v + 0.5f > 255.0f ? 255.0f : v + 0.5f);
                }
                continue;
            }
            float fa[4], fb[4], fc[4], fd[4], mix[4];
            decode(format, a, fa);
            decode(format, b, fb);
            decode(format, c, fc);
            decode(format, d, fd);
            for (int k = 0; k < 4; ++k)
                mix[k] = w00 * fa[k] + w10 * fb[k] + w01 * fc[k] + w11 * fd[k];
            encode(format, mix, out + col * bytes);
        }
    }
}

} // namespace plat::gfx::pixels
