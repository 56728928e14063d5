// Read-back on the headless device: plain system-memory surfaces, copies
// of render targets into them and scaled copies between targets, byte for
// byte.
#include "platform/gfx/device.h"
#include "platform/gfx/headless/gfx_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace plat::gfx {
namespace {

// Exercises surface copies on a device made without a window: render targets read back into system
// memory, locking, and scaled copies between targets. The fixture creates a fresh device for each
// test, collects reported violations in order through a handler, and tracks the surfaces its
// helpers create so that they are released before the device. Tests paint a known pattern, run one
// copy and compare the texels with the source or with a reference computed here. Refused calls are
// tested as closely as successful ones, by result code and in places by violations reported or
// memory left untouched.
struct ViolationCount {
    std::vector<Violation> seen;
};
// The user pointer is the fixture's violations member, registered in SetUp. The message text is
// ignored, so tests compare kinds and counts only.
void countViolation(void* user, Violation violation, const char*)
{
    static_cast<ViolationCount*>(user)->seen.push_back(violation);
}

class ReadBackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = createHeadlessDevice(&system, DeviceDesc{nullptr, 48, 32, Format::Unknown});
        ASSERT_NE(device, nullptr);
        device->tracker().setHandler(countViolation, &violations);
    }
    void TearDown() override
    {
        // Surfaces go first and the device last, because they were created from it.
        for (Surface* s : made)
            s->release();
        device->release();
    }
    // Takes over one reference, which TearDown gives back, and returns the pointer so that
    // creation can be used inside an expression. Null is passed through but not recorded, so the
    // release loop never meets it.
    Surface* keep(Surface* s)
    {
        if (s)
            made.push_back(s);
        return s;
    }
    Surface* target(uint32_t w, uint32_t h, Format format = Format::A8R8G8B8)
    {
        Surface* s = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_EQ(device->createRenderTarget(w, h, format, &s), Result::Ok);
        return keep(s);
    }
    Surface* plain(uint32_t w, uint32_t h, Format format = Format::A8R8G8B8, Pool pool = Pool::SystemMemory)
    {
        Surface* s = nullptr;
        EXPECT_EQ(device->createOffscreenPlainSurface(w, h, format, pool, &s), Result::Ok);
        return keep(s);
    }
    // Fills a target with a distinct value per texel: clears of one-texel
    // viewports, the only way a program writes a target.
    void paint(Surface* surface, uint32_t (*colour)(uint32_t x, uint32_t y))
    {
        // The fatal assertions here end only paint, not the test that called it. The colour
        // callback is a plain function pointer, so a lambda passed to it cannot capture anything.
        ASSERT_EQ(device->setRenderTarget(0, surface), Result::Ok);
        for (uint32_t y = 0; y < surface->desc().height; ++y)
            for (uint32_t x = 0; x < surface->desc().width; ++x) {
                ASSERT_EQ(device->setViewport(Viewport{x, y, 1, 1, 0.0f, 1.0f}), Result::Ok);
                ASSERT_EQ(device->clear(kClearTarget, colour(x, y), 1.0f, 0), Result::Ok);
            }
        // Puts the back buffer back as target 0, so the painted surface is no longer bound when
        // the test copies from it.
        ASSERT_EQ(device->setRenderTarget(0, testing::backBuffer(device)), Result::Ok);
    }

    // The device is given the address of this member, which therefore has to outlive it; fixture
    // members are destroyed only after TearDown.
    System system;
    Device* device = nullptr;
    ViolationCount violations;
    std::vector<Surface*> made;
};

// Red follows x, green follows y and blue their sum, so a shifted or transposed copy shows up.
// Texel (2, 3) gives 34, 87 and 25, that is 0xFF225719. Alpha is always 255, so a painted texel
// never equals the zero of an untouched one.
uint32_t gradient(uint32_t x, uint32_t y) { return 0xFF000000u | (x * 17u) << 16 | (y * 29u) << 8 | ((x + y) * 5u); }

TEST_F(ReadBackTest, TheBackBufferReadsBackThroughALockedSystemMemorySurface)
{
    // The clear colour has zero alpha, so the 0xFF expected in the copy below has to come from the
    // format and not from the clear.
    ASSERT_EQ(device->clear(kClearTarget, 0x00123456u, 1.0f, 0), Result::Ok);
    Surface* rt = nullptr;
    ASSERT_EQ(device->getRenderTarget(0, &rt), Result::Ok);
    keep(rt);
    SurfaceDesc desc{};
    ASSERT_EQ(rt->getDesc(&desc), Result::Ok);
    EXPECT_EQ(desc.width, 48u);
    EXPECT_EQ(desc.height, 32u);
    EXPECT_EQ(desc.format, Format::X8R8G8B8);

    Surface* copy = plain(48, 32, Format::X8R8G8B8);
    ASSERT_EQ(device->getRenderTargetData(rt, copy), Result::Ok);
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(copy->lockRect(&bits, &pitch, kLockReadOnly), Result::Ok);
    EXPECT_EQ(pitch, 48u * 4);
    uint32_t corner = 0, last = 0;
    memcpy(&corner, bits, 4);
    // The last texel starts at byte 31 * 192 + 47 * 4 = 6140, the final four of the 6144 bytes, so
    // both ends of the copy are checked.
    memcpy(&last, static_cast<uint8_t*>(bits) + 31 * pitch + 47 * 4, 4);
    EXPECT_EQ(corner, 0xFF123456u); // the unused byte of X8R8G8B8 reads opaque
    EXPECT_EQ(last, 0xFF123456u);
    // A locked surface takes no copy and no second lock.
    EXPECT_EQ(device->getRenderTargetData(rt, copy), Result::InvalidCall);
    EXPECT_EQ(copy->lockRect(&bits, &pitch, 0), Result::InvalidCall);
    EXPECT_EQ(copy->unlockRect(), Result::Ok);
    EXPECT_EQ(copy->unlockRect(), Result::InvalidCall);
    // The order matters: the copy into the locked surface, the second lock and the second unlock
    // report one violation each, while the successful calls add none.
    EXPECT_EQ(violations.seen, (std::vector<Violation>{Violation::InvalidArgument, Violation::DoubleLock,
                                                       Violation::UnlockNotLocked}));
}

TEST_F(ReadBackTest, ReadBackNeedsATargetAndASystemMemorySurfaceOfItsSizeAndFormat)
{
    Surface* rt = target(16, 8);
    paint(rt, gradient);
    Texture* targetTexture = nullptr;
    ASSERT_EQ(device->createTexture(16, 8, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &targetTexture),
              Result::Ok);
    // The level and its texture do not go through keep, so the test releases both itself at the
    // end.
    Surface* level = nullptr;
    ASSERT_EQ(targetTexture->getSurfaceLevel(0, &level), Result::Ok);
    Surface* other = target(16, 8);
    struct Case {
        const char* what;
        Surface* from;
        Surface* to;
        Result result;
    } cases[] = {
        {"same size and format", rt, plain(16, 8), Result::Ok},
        {"a level of a target texture", level, plain(16, 8), Result::Ok},
        {"narrower", rt, plain(15, 8), Result::InvalidCall},
        {"shorter", rt, plain(16, 7), Result::InvalidCall},
        {"other format", rt, plain(16, 8, Format::X8R8G8B8), Result::InvalidCall},
        {"into the default pool", rt, plain(16, 8, Format::A8R8G8B8, Pool::Default), Result::InvalidCall},
        {"into a target", rt, other, Result::InvalidCall},
        {"from a plain surface", plain(16, 8), plain(16, 8), Result::InvalidCall},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the count below belongs to this call alone: none on success,
        // exactly one on refusal.
        violations.seen.clear();
        EXPECT_EQ(device->getRenderTargetData(c.from, c.to), c.result) << c.what;
        EXPECT_EQ(violations.seen.size(), c.result == Result::Ok ? 0u : 1u) << c.what;
        // Only rt was painted, so only its copies are compared with the source. The comparison
        // spans the whole byte count, which also requires both surfaces to lay out their rows
        // alike.
        if (c.result == Result::Ok && c.from == rt) {
            EXPECT_EQ(memcmp(c.to->pixels(), rt->pixels(), rt->byteCount()), 0) << c.what;
        } else if (c.to->pixels()) {
            // New surfaces are expected to start as zeros, so a refused copy must leave zeros
            // behind. Destinations without readable pixels are passed over by the enclosing
            // condition.
            const std::vector<uint8_t> zero(c.to->byteCount(), 0);
            if (c.from != level) // nothing copied by a refused call
                EXPECT_EQ(memcmp(c.to->pixels(), zero.data(), zero.size()), 0) << c.what;
        }
    }
    level->release();
    targetTexture->release();
}

TEST_F(ReadBackTest, OnlySystemMemoryPlainSurfacesLock)
{
    Texture* managed = nullptr;
    ASSERT_EQ(device->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &managed), Result::Ok);
    struct Case {
        const char* what;
        Surface* surface;
        Result result;
    } cases[] = {
        {"system memory", plain(4, 4), Result::Ok},
        {"default pool plain", plain(4, 4, Format::A8R8G8B8, Pool::Default), Result::InvalidCall},
        {"render target", target(4, 4), Result::InvalidCall},
        {"texture level", managed->surface(0, 0), Result::InvalidCall},
    };
    for (const Case& c : cases) {
        // Starts as a non-null dummy, so the check below proves that a refused lock writes null
        // instead of leaving the variable alone. The null pitch shows that this output is
        // optional.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.surface->lockRect(&bits, nullptr, 0), c.result) << c.what;
        EXPECT_EQ(bits != nullptr, c.result == Result::Ok) << c.what;
        if (c.result == Result::Ok)
            EXPECT_EQ(c.surface->unlockRect(), Result::Ok);
    }
    // Managed plain surfaces, depth and storage-less formats are not made.
    Surface* none = nullptr;
    EXPECT_EQ(device->createOffscreenPlainSurface(4, 4, Format::A8R8G8B8, Pool::Managed, &none), Result::InvalidCall);
    EXPECT_EQ(device->createOffscreenPlainSurface(4, 4, Format::D24S8, Pool::SystemMemory, &none), Result::InvalidCall);
    EXPECT_EQ(device->createOffscreenPlainSurface(0, 4, Format::A8R8G8B8, Pool::SystemMemory, &none),
              Result::InvalidCall);
    // One variable serves all three refused creations, so a surface stored by any of them would
    // show here.
    EXPECT_EQ(none, nullptr);
    managed->release();
}

// The reference filters, written from their definitions: texel centres at
// half-integers, the source coordinate of a destination centre clamped to
// the rectangle, the four neighbours blended.
uint8_t channel(uint32_t texel, int k) { return uint8_t(texel >> (8 * k)); }

// dx and dy count from the corner of the destination rectangle, and only the size of that
// rectangle is used. Shrinking 12 texels to 8 gives a step of 1.5: dx 0 lands at 0.25, blending
// texels 0 and 1 as 3:1, and dx 7 lands at 10.75, between 10 and 11. Channels are taken as whole
// bytes, so this suits only formats with eight bits per channel.
uint32_t referenceLinear(const Surface* src, const Rect& from, const Rect& to, uint32_t dx, uint32_t dy)
{
    const double sx = double(from.right - from.left) / (to.right - to.left);
    const double sy = double(from.bottom - from.top) / (to.bottom - to.top);
    // When enlarging 4 texels to 8, dx 0 gives -0.25 and dx 7 gives 3.25; clamping to 0 and 3
    // keeps the outermost samples on the edge texels.
    const double u = std::clamp((dx + 0.5) * sx - 0.5, 0.0, double(from.right - from.left - 1));
    const double v = std::clamp((dy + 0.5) * sy - 0.5, 0.0, double(from.bottom - from.top - 1));
    const int x0 = int(u), y0 = int(v);
    // At the last texel the right or lower neighbour would lie outside the rectangle. Its weight
    // is zero there, but the read must still stay inside.
    const int x1 = std::min(x0 + 1, from.right - from.left - 1), y1 = std::min(y0 + 1, from.bottom - from.top - 1);
    const double fx = u - x0, fy = v - y0;
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const auto at = [&](int x, int y) { return double(channel(src->pixel32(from.left + x, from.top + y), k)); };
        const double mix = (1 - fx) * (1 - fy) * at(x0, y0) + fx * (1 - fy) * at(x1, y0) + (1 - fx) * fy * at(x0, y1) +
                           fx * fy * at(x1, y1);
        // The four weights sum to 1, so the blend stays within 0 to 255 and cannot spill into the
        // next channel.
        out |= uint32_t(std::lround(mix)) << (8 * k);
    }
    return out;
}

TEST_F(ReadBackTest, StretchScalesWithPointAndLinearFilters)
{
    Surface* src = target(12, 10);
    paint(src, gradient);
    struct Case {
        const char* what;
        Rect from;
        uint32_t w, h;
        uint32_t filter;
    } cases[] = {
        {"down by 1.5, linear", {0, 0, 12, 9}, 8, 6, kFilterLinear},
        {"up by 2, linear", {2, 3, 6, 7}, 8, 8, kFilterLinear},
        {"same size, linear", {0, 0, 12, 10}, 12, 10, kFilterLinear},
        {"down by 2, point", {0, 0, 12, 10}, 6, 5, kFilterPoint},
        {"up by 3, point", {4, 4, 6, 6}, 6, 6, kFilterPoint},
    };
    for (const Case& c : cases) {
        Surface* dst = target(c.w, c.h);
        // The call passes a null destination rectangle, meaning the whole target; the reference
        // needs the same area spelled out.
        const Rect to{0, 0, int32_t(c.w), int32_t(c.h)};
        ASSERT_EQ(device->stretchRect(src, &c.from, dst, nullptr, c.filter), Result::Ok) << c.what;
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x) {
                uint32_t expected;
                if (c.filter == kFilterLinear) {
                    expected = referenceLinear(src, c.from, to, x, y);
                    // Rounding of a blend may fall either side of a half.
                    for (int k = 0; k < 4; ++k)
                        EXPECT_NEAR(channel(dst->pixel32(x, y), k), channel(expected, k), 1)
                            << c.what << " " << x << "," << y << " channel " << k;
                    continue;
                }
                // Point sampling takes the texel that holds the mapped centre. Halving 12 to 6
                // sends x 0 to 1.0, so texel 1 and not 0 is chosen; enlarging the two texels from
                // 4 to 6 threefold sends x 2 to texel 4 and x 3 to texel 5.
                const uint32_t sx = c.from.left + uint32_t((x + 0.5) * (c.from.right - c.from.left) / c.w);
                const uint32_t sy = c.from.top + uint32_t((y + 0.5) * (c.from.bottom - c.from.top) / c.h);
                expected = src->pixel32(sx, sy);
                EXPECT_EQ(dst->pixel32(x, y), expected) << c.what << " " << x << "," << y;
            }
    }
    EXPECT_TRUE(violations.seen.empty());
}

TEST_F(ReadBackTest, StretchIntoASubRectangleLeavesTheRestAlone)
{
    Surface* src = target(4, 4);
    paint(src, gradient);
    Surface* dst = target(8, 8);
    // Right and bottom are exclusive, so this is 4 by 4 like the source and the copy is one to
    // one, moved by (2, 2).
    const Rect to{2, 2, 6, 6};
    ASSERT_EQ(device->stretchRect(src, nullptr, dst, &to, kFilterPoint), Result::Ok);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(dst->pixel32(x, y), inside ? src->pixel32(x - 2, y - 2) : 0u) << x << "," << y;
        }
}

TEST_F(ReadBackTest, StretchRefusesWhatTheDeviceCannotDo)
{
    Surface* src = target(8, 8);
    Surface* dst = target(4, 4);
    // Each rectangle breaks at most one rule: outside reaches column 9 of an 8-wide source, empty
    // has equal left and right, and fine fits every source used below.
    const Rect outside{4, 4, 9, 8}, empty{2, 2, 2, 4}, fine{0, 0, 4, 4};
    struct Case {
        const char* what;
        Surface* from;
        const Rect* fromRect;
        Surface* to;
        uint32_t filter;
        // The half-float case expects a different code from the rest: the arguments are well
        // formed and the formats match, but linear filtering of that format is not offered.
        Result result;
    } cases[] = {
        {"rectangle past the edge", src, &outside, dst, kFilterPoint, Result::InvalidCall},
        {"empty rectangle", src, &empty, dst, kFilterPoint, Result::InvalidCall},
        {"formats differ", src, &fine, target(4, 4, Format::X8R8G8B8), kFilterPoint, Result::InvalidCall},
        {"into a plain surface", src, &fine, plain(4, 4), kFilterPoint, Result::InvalidCall},
        {"from system memory", plain(4, 4), &fine, dst, kFilterPoint, Result::InvalidCall},
        {"onto itself", dst, &fine, dst, kFilterPoint, Result::InvalidCall},
        {"unknown filter", src, &fine, dst, 7u, Result::InvalidCall},
        {"half floats blended", target(8, 8, Format::A16B16G16R16F), &fine, target(4, 4, Format::A16B16G16R16F),
         kFilterLinear, Result::NotAvailable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device->stretchRect(c.from, c.fromRect, c.to, nullptr, c.filter), c.result) << c.what;
}

TEST_F(ReadBackTest, TenBitTargetsBlendPerChannel)
{
    Surface* src = target(2, 1, Format::A2R10G10B10);
    paint(src, [](uint32_t x, uint32_t) { return x == 0 ? 0xFF000000u : 0xFFFFFFFFu; });
    Surface* dst = target(4, 1, Format::A2R10G10B10);
    ASSERT_EQ(device->stretchRect(src, nullptr, dst, nullptr, kFilterLinear), Result::Ok);
    // Centres at 0.25 and 0.75 of the way from black to white (1023).
    const uint32_t expected[4] = {0, 256, 767, 1023};
    // The outer two centres fall beyond the source centres and clamp to pure black and white.
    for (uint32_t x = 0; x < 4; ++x) {
        const uint32_t v = dst->pixel32(x, 0);
        // Compared without tolerance, to catch a blend done in eight bits: a quarter would round
        // to 64 and widen to 257, not 256.
        EXPECT_EQ(v & 0x3FF, expected[x]) << x;
        EXPECT_EQ(v >> 30, 3u) << x;
    }
}

} // namespace
} // namespace plat::gfx
