// Image files into device textures: each format's 2 x 2 picture lands with
// its texels in place, and bytes that lie about their size are refused.
#include <gtest/gtest.h>

#include "platform/gfx/device.h"
#include "platform/gfx/fx/image_file.h"
#include "tests/support/texture_files.h"

#include <png.h>

#include <string>
#include <vector>

namespace gfx = plat::gfx;
using tvtest::putU32;

namespace {

// The picture every format holds: top-left red, top-right green,
// bottom-left blue, bottom-right half-transparent white.
constexpr uint32_t kPicture[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};

// Encodes kPicture through libpng's simplified API in two passes: a null buffer makes the first
// call only report the size, and the second writes. PNG_FORMAT_BGRA names the byte order in
// memory, so it matches the 0xAARRGGBB words of kPicture on a little-endian host.
std::vector<uint8_t> makePng()
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, kPicture, 0, nullptr);
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, kPicture, 0, nullptr));
    // The second call leaves the count really written in size. Trimming to it matters because a
    // later test cuts bytes from the end and must hit the file itself.
    out.resize(size);
    return out;
}

// Builds an uncompressed 32-bit TGA by hand: an 18-byte header, then the texels. Both variants
// hold the same picture and differ in the descriptor byte and the row order, so a reader has to
// honour the descriptor to get both right.
std::vector<uint8_t> makeTga(bool topDown)
{
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    out[12] = 2;
    out[14] = 2;
    out[16] = 32;
    // The low four bits give the number of alpha bits (8), and 0x20 says that the top row is
    // stored first.
    out[17] = topDown ? 0x28 : 0x08;
    const int rows[2][2] = {{0, 1}, {2, 3}};
    for (int r = 0; r < 2; ++r) {
        const int* row = rows[topDown ? r : 1 - r];
        for (int x = 0; x < 2; ++x)
            putU32(out, out.size(), kPicture[row[x]]);
    }
    return out;
}

// 32-bit bit fields with an alpha mask (a 56-byte header), bottom-up.
std::vector<uint8_t> makeBmp()
{
    // The file header takes 14 bytes and the info header 56, so the texels start at byte 70, the
    // offset stored at byte 10 below.
    std::vector<uint8_t> out(14 + 56, 0);
    out[0] = 'B';
    out[1] = 'M';
    putU32(out, 10, 14 + 56);
    putU32(out, 14, 56);
    putU32(out, 18, 2);
    // A positive height marks the rows as bottom-up, which is why the loop below writes texels 2
    // and 3 before 0 and 1.
    putU32(out, 22, 2);
    out[26] = 1;
    out[28] = 32;
    // Compression 3 means bit fields: the red, green, blue and alpha masks below tell the reader
    // which bits hold each channel.
    putU32(out, 30, 3);
    putU32(out, 54, 0xFF0000);
    putU32(out, 58, 0xFF00);
    putU32(out, 62, 0xFF);
    putU32(out, 66, 0xFF000000u);
    for (int index : {2, 3, 0, 1})
        putU32(out, out.size(), kPicture[index]);
    return out;
}

// Gives each test its own headless device. The tests release their textures themselves, and system
// is a member, so it is still alive when TearDown releases the device made with it.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = gfx::createHeadlessDevice(&system, gfx::DeviceDesc{nullptr, 8, 8, gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override { device->release(); }
    gfx::System system;
    gfx::Device* device = nullptr;
};

TEST_F(ImageFiles, EachFormatLandsItsTexelsInPlace)
{
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        gfx::fx::ImageFileFormat format;
        bool exactAlpha;
    } cases[] = {
        {"PNG", makePng(), gfx::fx::ImageFileFormat::Png, true},
        {"TGA bottom-up", makeTga(false), gfx::fx::ImageFileFormat::Tga, true},
        {"TGA top-down", makeTga(true), gfx::fx::ImageFileFormat::Tga, true},
        {"BMP bit fields", makeBmp(), gfx::fx::ImageFileFormat::Bmp, true},
    };
    for (const auto& c : cases) {
        gfx::fx::ImageInfo info{};
        ASSERT_EQ(gfx::fx::imageInfo(c.bytes.data(), uint32_t(c.bytes.size()), &info), gfx::Result::Ok) << c.what;
        EXPECT_EQ(info.fileFormat, c.format) << c.what;
        EXPECT_EQ(info.width, 2u);
        EXPECT_EQ(info.format, gfx::Format::A8R8G8B8);
        gfx::Texture* texture = nullptr;
        ASSERT_EQ(gfx::fx::createTextureFromImage(device, c.bytes.data(), uint32_t(c.bytes.size()), 0, &texture),
                  gfx::Result::Ok)
            << c.what;
        EXPECT_EQ(texture->levelCount(), 2u) << "0 asks for every level";
        const gfx::Surface* top = texture->surface(0, 0);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(top->pixel32(i % 2, i / 2), kPicture[i]) << c.what << " texel " << i;
        // The 1 x 1 level averages the four alphas: (3 * 255 + 128 + 2) / 4 = 223, or 0xDF. The 2
        // added before the division rounds to the nearest value.
        EXPECT_EQ(texture->surface(0, 1)->pixel32(0, 0) >> 24, (0xFFu * 3 + 0x80 + 2) / 4) << "the box filter";
        texture->release();
    }
}

TEST_F(ImageFiles, BytesThatLieAreRefused)
{
    std::vector<uint8_t> png = makePng();
    std::vector<uint8_t> tga = makeTga(false);
    std::vector<uint8_t> bmp = makeBmp();
    std::vector<uint8_t> rightToLeft = makeTga(false);
    rightToLeft[17] |= 0x10;
    std::vector<uint8_t> pngSixteen = png;
    // Byte 24 is the bit depth: it follows the 8-byte signature, the chunk's length and type, and
    // the two 4-byte sides.
    pngSixteen[24] = 16;
    std::vector<uint8_t> dds = tvtest::makeDds(4, 4, 0xFFFFFFFFu, tvtest::DdsKind::Flat, 1, 3);
    std::vector<uint8_t> tooManyMips = dds;
    // Offset 28 is the mip count. A 4 x 4 picture has three levels (4, 2, 1), so 9 is impossible.
    putU32(tooManyMips, 28, 9);
    std::vector<uint8_t> halfCube = tvtest::makeDds(4, 4, 0xFFFFFFFFu, tvtest::DdsKind::Cube);
    // Offset 112 holds the cube flags: 0x0200 marks a cube map and 0x0C00 names two faces, leaving
    // four of the six absent.
    putU32(halfCube, 112, 0x0E00);
    std::vector<uint8_t> bigVolume = tvtest::makeDds(4, 4, 0xFFFFFFFFu, tvtest::DdsKind::Volume, 2);
    putU32(bigVolume, 24, 1024);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"PNG cut short", std::vector<uint8_t>(png.begin(), png.end() - 20)},
        {"PNG of 16-bit channels", pngSixteen},
        {"TGA one texel short", std::vector<uint8_t>(tga.begin(), tga.end() - 1)},
        {"TGA right to left", rightToLeft},
        {"BMP one row short", std::vector<uint8_t>(bmp.begin(), bmp.end() - 8)},
        {"DDS one byte short", std::vector<uint8_t>(dds.begin(), dds.end() - 1)},
        {"DDS with more mips than sides", tooManyMips},
        {"DDS cube missing faces", halfCube},
        {"DDS volume past 512", bigVolume},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        gfx::fx::ImageInfo info{};
        // A PNG's header describes it; its cut data fails only the decode.
        if (std::string(c.what) != "PNG cut short")
            EXPECT_NE(gfx::fx::imageInfo(c.bytes.data(), uint32_t(c.bytes.size()), &info), gfx::Result::Ok) << c.what;
        gfx::Texture* texture = nullptr;
        const gfx::Result made =
            gfx::fx::createTextureFromImage(device, c.bytes.data(), uint32_t(c.bytes.size()), 1, &texture);
        EXPECT_NE(made, gfx::Result::Ok) << c.what;
        // The pointer starts null and must still be null after the refusal, so a caller has
        // nothing to release.
        EXPECT_EQ(texture, nullptr) << c.what;
    }
}

TEST_F(ImageFiles, TexturesHaveLimitsAndLockRules)
{
    gfx::Texture* texture = nullptr;
    EXPECT_EQ(device->createTexture(8193, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &texture),
              gfx::Result::InvalidCall);
    EXPECT_EQ(device->createVolumeTexture(4, 4, 513, 1, 0, gfx::Format::A8, gfx::Pool::Managed, &texture),
              gfx::Result::InvalidCall);
    EXPECT_EQ(device->tracker().violationCount(), 0u) << "a size past the limits is no rule broken";
    ASSERT_EQ(device->createTexture(8, 8, 1, 0, gfx::Format::Dxt1, gfx::Pool::Managed, &texture), gfx::Result::Ok);
    // DXT1 packs 4 x 4 texels into 8 bytes, so 8 x 8 texels need 2 * 2 blocks.
    EXPECT_EQ(texture->surface(0, 0)->byteCount(), 32u) << "four 8-byte blocks";
    texture->release();
    ASSERT_EQ(device->createTexture(4, 4, 0, gfx::kUsageAutoGenMipMap, gfx::Format::A8R8G8B8, gfx::Pool::Managed,
                                    &texture),
              gfx::Result::Ok);
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(texture->lockRect(0, &bits, &pitch), gfx::Result::Ok);
    EXPECT_EQ(pitch, 16u);
    memset(bits, 0xFF, 64);
    void* again = nullptr;
    EXPECT_NE(texture->lockRect(0, &again, &pitch), gfx::Result::Ok) << "a second lock";
    ASSERT_EQ(texture->unlockRect(0), gfx::Result::Ok);
    // Level 2 is the 1 x 1 end of the chain. Only level 0 was written, so white here proves that
    // the lower levels were rebuilt.
    EXPECT_EQ(texture->surface(0, 2)->pixel32(0, 0), 0xFFFFFFFFu) << "automatic mips follow the unlock";
    texture->release();
    ASSERT_EQ(device->createTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Default, &texture), gfx::Result::Ok);
    // The default pool without kUsageDynamic refuses a lock, while the managed texture above
    // accepted one.
    EXPECT_NE(texture->lockRect(0, &bits, &pitch), gfx::Result::Ok) << "a static default-pool texture";
    texture->release();
    ASSERT_EQ(device->createTexture(4, 4, 1, gfx::kUsageRenderTarget, gfx::Format::A8R8G8B8, gfx::Pool::Default,
                                    &texture),
              gfx::Result::Ok);
    EXPECT_NE(texture->lockRect(0, &bits, &pitch), gfx::Result::Ok) << "a render target";
    texture->release();
}

} // namespace
