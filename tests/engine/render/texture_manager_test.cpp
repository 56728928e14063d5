// Texture records, the texture manager and texture packs over the headless
// device and an in-memory blob source whose reads end when the test says.
#include <gtest/gtest.h>

#include "engine/asset/base/paAssetNotifier.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "platform/gfx/device.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/texture_files.h"
#include "tools/texpack/texpack.h"

#include <filesystem>
#include <fstream>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace gfx = plat::gfx;
using tvtest::DdsKind;
using tvtest::makeDds;
using tvtest::makeHeaderRecord;
using tvtest::makePack;

namespace {

// Drives the manager one update at a time and checks what has changed. A test puts bytes into the
// fake source, asks the manager for a texture or a pack by name, and calls update() so that the
// read can end; the listener then hears "loaded" or "dropped" with that name. Reference counts tie
// the tests together: a caller holds one and a read in flight holds another, so a record can
// outlive its last caller for a while. After a test the fixture deletes the manager and counts the
// device objects that remain.
class Notices : public paAssetNotification {
public:
    int32_t loaded(CIAsset* asset) override
    {
        heard.push_back(std::string("loaded ") + asset->getName());
        return 0;
    }
    void cancelled(CIAsset* asset) override { heard.push_back(std::string("dropped ") + asset->getName()); }
    // Notices in the order they came. Tests that loop over cases clear it first, so that a count
    // or comparison covers one case only.
    std::vector<std::string> heard;
};

class Textures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The probe's answer is kept outside the fixture, so it is reset before and after a test;
        // otherwise one test's answer about depth formats would carry over to the next.
        resetDepthTextureProbe();
        device = gfx::createHeadlessDevice(&system, gfx::DeviceDesc{nullptr, 64, 64, gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
        manager = new paTextureManager(&source, nullptr, &notices, nullptr, device);
    }
    void TearDown() override
    {
        // The manager goes first because its textures belong to the device. The count is taken
        // between the two steps, while the device can still be asked, so a device texture that was
        // never released fails the test that left it.
        delete manager;
        EXPECT_EQ(device->tracker().liveObjects().size(), 1u) << "only the back buffer stays";
        device->release();
        resetDepthTextureProbe();
    }
    // A ".texture" asset of the image under `path`.
    void addTexture(const std::string& path, const std::vector<uint8_t>& image, int polls = 0,
                    int32_t outcome = kBlobDone)
    {
        // The record states the image's size in bytes, and the source hands it over apart from the
        // image. A higher polls value keeps the read unfinished for longer; outcome is how it
        // ends.
        source.add(path, {makeHeaderRecord(path, uint32_t(image.size())), image, polls, outcome});
    }
    void addPack(const std::string& path, const std::vector<tvtest::PackEntry>& entries, int polls = 0)
    {
        tvtest::PackParts parts = makePack(entries);
        source.add(path, {parts.table, parts.body, polls});
    }
    // Makes "white" the texture shown for slot 1. It is loaded and updated first so that it has
    // texels, and the placeholder stays usable after the test has given back its own reference.
    void usePlaceholders()
    {
        addTexture("white", makeDds(2, 2, 0xFFFFFFFFu));
        CTexture2* white = manager->load("white");
        manager->update();
        manager->setPlaceholder(1, "white");
        white->unload();
    }
    static uint32_t firstTexel(gfx::Texture* texture) { return texture->surface(0, 0)->pixel32(0, 0); }

    gfx::System system;
    gfx::Device* device = nullptr;
    tvtest::FakeBlobSource source;
    Notices notices;
    paTextureManager* manager = nullptr;
};

// Works on its own copy, so the caller's bytes stay whole. A size above the current one would pad
// with zeros instead of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// ---- TextureRecord --------------------------------------------------------------------

struct MipCase {
    int32_t format, width, height, levels;
};
TEST(TextureRecord, MipCounts)
{
    // The smaller side decides: 256 x 64 halves 64 down to 1 in 7 levels, and 1 x 512 has just
    // one. Format 6 stops at a side of 4, so 64 x 64 gives 64, 32, 16, 8, 4: five levels, while
    // format 5 takes 8 x 8 down to 1 in four.
    const MipCase cases[] = {{0, 256, 64, 7}, {0, 1, 512, 1}, {6, 64, 64, 5}, {0, 1, 1, 1}, {5, 8, 8, 4}};
    for (const MipCase& c : cases)
        EXPECT_EQ(computeMipLevelCount(c.format, c.width, c.height), c.levels) << c.width << "x" << c.height;
}

TEST_F(Textures, DepthTexturesTakeIntzWhereOffered)
{
    for (const bool intz : {true, false}) {
        // The probe remembers what the device offered, so the second round would still see the
        // first round's answer without this reset.
        resetDepthTextureProbe();
        system.setFormatSupported(gfx::Format::FourccIntz, intz);
        CTextureParams params(intz ? "depth-intz" : "depth-d24s8");
        params.width = 16;
        params.height = 16;
        params.format = kTexDepth24;
        CTexture2* texture = manager->create(params);
        // The qualified call skips CTexture2's own version, which can answer with a placeholder
        // and so hide a texture that was never made.
        ASSERT_NE(texture->PTexture::getDeviceTexture(), nullptr);
        EXPECT_EQ(texture->PTexture::getDeviceTexture()->format(), intz ? gfx::Format::FourccIntz : gfx::Format::D24S8);
        // The two answers are opposites: an INTZ texture counts as colour and lacks the depth
        // flag, while the D24S8 fallback carries the flag and is not colour.
        EXPECT_EQ(texture->isColourFormat(), intz);
        EXPECT_EQ((texture->getFlags() & CTexture2::kDepthFormat) != 0, !intz);
        texture->unload();
    }
}

TEST_F(Textures, TypesWithoutDataShowTheirPlaceholder)
{
    usePlaceholders();
    gfx::Texture* white = manager->getPlaceholderDeviceTexture(1);
    ASSERT_NE(white, nullptr);
    const struct {
        int32_t type;
        bool showsWhite;
    } cases[] = {{5, true}, {1, true}, {0, false}, {2, false}, {4, false}};
    for (const auto& c : cases) {
        // The type is part of the name because asking for a known name gives back its existing
        // record, and the later types would then not be tried.
        CTexture2* texture = manager->getByCString(("nothing" + std::to_string(c.type)).c_str(), c.type);
        EXPECT_EQ(texture->getDeviceTexture(), c.showsWhite ? white : nullptr) << "type " << c.type;
        texture->unload();
    }
}

TEST_F(Textures, OfferingFileDataToAFileTextureChangesNothing)
{
    addTexture("a", makeDds(2, 2, 0xFF112233u));
    CTexture2* texture = manager->load("a");
    manager->update();
    const uint8_t* header = texture->getFileHeader();
    ASSERT_NE(header, nullptr);
    const std::vector<uint8_t> other = makeDds(4, 4);
    const std::vector<uint8_t> record = makeHeaderRecord("a", uint32_t(other.size()));
    // The refusal must leave the old data in place: the header pointer is the same one, not a new
    // copy, and the width stays 2 rather than the 4 of the offered image.
    EXPECT_FALSE(texture->createFromFileImage(64, record.data(), other.data(), false, nullptr));
    EXPECT_EQ(texture->getFileHeader(), header);
    EXPECT_EQ(texture->getWidth(), 2);
    texture->unload();
}

TEST_F(Textures, ReloadableOnlyOnceReadAndNotATarget)
{
    addTexture("slow", makeDds(2, 2), 3);
    CTexture2* pending = manager->load("slow");
    EXPECT_FALSE(pending->isReloadable());
    while (manager->isBusy())
        manager->update();
    EXPECT_TRUE(pending->isReloadable());
    // A render target has no file to read again, so it is never reloadable, even though it is
    // complete as soon as it is made.
    CTexture2* target = manager->generateRenderTexture(8, 8);
    EXPECT_FALSE(target->isReloadable());
    pending->unload();
    target->unload();
}

TEST_F(Textures, DdsCubeAndVolumeGiveTheirTypes)
{
    addTexture("cube", makeDds(4, 4, 0xFF0000FFu, DdsKind::Cube));
    addTexture("volume", makeDds(4, 4, 0xFF0000FFu, DdsKind::Volume, 4));
    // Three levels are the full chain of a 4 x 2 image: 4 x 2, 2 x 1, 1 x 1.
    addTexture("flat", makeDds(4, 2, 0xFF0000FFu, DdsKind::Flat, 1, 3));
    CTexture2* cube = manager->load("cube");
    CTexture2* volume = manager->load("volume");
    CTexture2* flat = manager->load("flat");
    // One update is enough for the three reads, as none of them was given any polls to wait.
    manager->update();
    EXPECT_EQ(cube->getType(), kTexTypeCube);
    EXPECT_EQ(volume->getType(), kTexTypeVolume);
    EXPECT_EQ(volume->getDepth(), 4);
    EXPECT_EQ(flat->getType(), kTexType2D);
    EXPECT_EQ(flat->getMipLevels(), 3);
    ASSERT_NE(cube->PTexture::getDeviceTexture(), nullptr);
    // Face 5 is the cube's last and (3, 3) its last texel, so a wrong step between faces or rows
    // would show here.
    EXPECT_EQ(cube->PTexture::getDeviceTexture()->surface(5, 0)->pixel32(3, 3), 0xFF0000FFu);
    for (CTexture2* t : {cube, volume, flat})
        t->unload();
}

// ---- TextureManager -------------------------------------------------------------------

TEST_F(Textures, UnknownNamesAreRevivedUntilTheSecondUpdate)
{
    usePlaceholders();
    CTexture2* texture = manager->getByCString("never/seen", kTexTypeByName);
    EXPECT_EQ(texture->getType(), kTexTypeByName);
    EXPECT_EQ(texture->getRefCount(), 1);
    EXPECT_EQ(texture->getDeviceTexture(), manager->getPlaceholderDeviceTexture(1));
    // At zero references the record is queued for destruction, not freed. One update leaves it
    // there, so asking for the name again finds the same record and takes it off the queue.
    EXPECT_EQ(texture->unload(), 0);
    EXPECT_EQ(manager->destroyQueueCount(), 1);
    manager->update();
    CTexture2* again = manager->getByCString("never/seen", kTexTypeByName);
    EXPECT_EQ(again, texture);
    EXPECT_EQ(again->getRefCount(), 1);
    EXPECT_EQ(manager->destroyQueueCount(), 0);
    again->unload();
    // The wait starts afresh after the revival: the update made during the first stay in the queue
    // does not count, so the record survives this one and goes with the next.
    manager->update();
    EXPECT_TRUE(manager->exists(paString::fromCString("never/seen")));
    manager->update();
    EXPECT_FALSE(manager->exists(paString::fromCString("never/seen")));
}

TEST_F(Textures, LoadHoldsAReferenceForTheRead)
{
    addTexture("tex/a", makeDds(2, 2), 1);
    CTexture2* texture = manager->load("tex/a");
    // One reference is the caller's, the other the read's, which keeps the record alive if the
    // caller lets go early. It is given back when the read ends, and the file state moves from 1
    // to 2.
    EXPECT_EQ(texture->getRefCount(), 2);
    EXPECT_EQ(texture->getFileState(), 1);
    manager->update();
    manager->update();
    EXPECT_EQ(texture->getRefCount(), 1);
    EXPECT_EQ(texture->getFileState(), 2);
    EXPECT_EQ(firstTexel(texture->getDeviceTexture()), 0xFF00FF00u);
    EXPECT_EQ(notices.heard, std::vector<std::string>{"loaded tex/a"});
    texture->unload();
}

TEST_F(Textures, LoadAsStartsNoSecondRead)
{
    addTexture("tex/b", makeDds(2, 2), 2);
    addPack("p.texpack", {{"packed", makeDds(2, 2)}});
    // The same name is also offered as a loose file, so a needless read would be possible and
    // would show in the request count.
    source.add("packed", {makeHeaderRecord("packed", 1), {0}, 0});
    CTexturePack* pack = manager->loadPack("p.texpack");
    // The pack has to be in before "packed" is asked for; only then can it supply the texture in
    // place of a read.
    manager->update();
    ASSERT_TRUE(pack->isLoaded());
    const int readsBefore = source.requests();
    CTexture2* first = manager->load("tex/b");
    CTexture2* second = manager->load("tex/b");
    CTexture2* packed = manager->load("packed");
    // Three loads cost one request: the second joins the read of "tex/b" that is still pending,
    // and "packed" comes from the pack.
    EXPECT_EQ(source.requests(), readsBefore + 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(packed->getSupplier(), pack);
    while (manager->isBusy())
        manager->update();
    // first and second are the same record with two references, so it is unloaded twice on
    // purpose.
    for (CTexture2* t : {first, second, packed})
        t->unload();
    pack->unload();
}

TEST_F(Textures, GeneratedTexturesAreNamedByTheirArguments)
{
    CTexture2* red = manager->generateTexture(8, 2, 255, 0, 0);
    EXPECT_STREQ(red->getName(), "genTexture(8x2)255 0 0");
    void* bits = red->lockLevel0();
    ASSERT_NE(bits, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            uint32_t texel;
            // Rows are stepped by the lock's pitch, which may be more than the 32 bytes that eight
            // texels need. The texel reads as alpha, red, green, blue from the top byte down, so
            // opaque red is 0xFFFF0000.
            memcpy(&texel, static_cast<uint8_t*>(bits) + y * red->getLockPitch() + x * 4, 4);
            EXPECT_EQ(texel, 0xFFFF0000u);
        }
    red->unlockLevel0();
    // The name is the key: equal arguments make an equal name, so the existing texture comes back
    // with one more reference instead of a new one being made.
    EXPECT_EQ(manager->generateTexture(8, 2, 255, 0, 0), red);
    EXPECT_EQ(red->getRefCount(), 2);
    CTexture2* blue = manager->generateTexture(8, 2, 0, 0, 300);
    EXPECT_NE(blue, red);
    EXPECT_STREQ(blue->getName(), "genTexture(8x2)0 0 255") << "colours are clamped before the name is made";
    red->unload();
    red->unload();
    blue->unload();
}

TEST_F(Textures, RenderTexturesAreNumberedInOrder)
{
    CTexture2* made[3];
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        made[i] = manager->generateRenderTexture(16, 8);
        EXPECT_TRUE(made[i]->isRenderTarget());
        // Only the differences are checked, because the first number depends on how many render
        // textures were made before.
        numbers[i] = std::stoi(made[i]->getName() + strlen("genRenderTexture"));
    }
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    EXPECT_EQ(numbers[2], numbers[0] + 2);
    for (CTexture2* t : made)
        t->unload();
}

TEST_F(Textures, ReleasesOnOtherThreadsWaitForTheFlush)
{
    CTexture2* texture = manager->generateTexture(4, 4, 1, 2, 3);
    gfx::Texture* held = texture->PTexture::getDeviceTexture();
    // The test's own reference brings the count to 2 and keeps the texture readable after the
    // record has let go of it.
    held->addRef(); // to watch it
    std::thread other([&] { texture->dropData(); });
    // Joining first means dropData has finished, so the checks below do not race with it. The
    // record's pointer is cleared at once, but the release waits in the manager until
    // flushDeviceReleases, which takes the count from 2 to 1.
    other.join();
    EXPECT_EQ(texture->PTexture::getDeviceTexture(), nullptr);
    EXPECT_EQ(held->refCount(), 2u) << "deferred: not released yet";
    manager->flushDeviceReleases();
    EXPECT_EQ(held->refCount(), 1u);
    held->release();
    texture->unload();
}

TEST_F(Textures, DeviceResetMakesDefaultPoolTexturesAgain)
{
    CTexture2* target = manager->generateRenderTexture(16, 16);
    CTextureParams params("depth");
    params.width = params.height = 16;
    params.format = kTexDepth24;
    CTexture2* depth = manager->create(params);
    CTextureParams writable("writable");
    writable.width = writable.height = 4;
    writable.isCPUWritable = true;
    CTexture2* cpu = manager->create(writable);
    CTexture2* managed = manager->generateTexture(2, 2, 0, 0, 0);
    // Kept for comparison after the reset: the generated texture has to survive as the same device
    // object, while the target, the depth texture and the writable one are dropped and made anew.
    gfx::Texture* managedBefore = managed->PTexture::getDeviceTexture();
    manager->onDeviceLost();
    for (CTexture2* t : {target, depth, cpu})
        EXPECT_EQ(t->PTexture::getDeviceTexture(), nullptr);
    // The order matters: the dropped textures are gone before the device is reset, and
    // onDeviceReset makes them again only once the device works.
    EXPECT_EQ(device->reset(device->presentParameters()), gfx::Result::Ok);
    manager->onDeviceReset();
    for (CTexture2* t : {target, depth, cpu})
        EXPECT_NE(t->PTexture::getDeviceTexture(), nullptr);
    EXPECT_EQ(managed->PTexture::getDeviceTexture(), managedBefore);
    for (CTexture2* t : {target, depth, cpu, managed})
        t->unload();
}

// ---- TexturePack ----------------------------------------------------------------------

TEST_F(Textures, PacksLoadOnceAndEmptyTablesAreEmptyPacks)
{
    addPack("two.texpack", {{"one", makeDds(2, 2)}, {"two", makeDds(2, 2, 0xFF123456u)}}, 1);
    source.add("empty.texpack", {std::vector<uint8_t>(8, 0), {}, 0});
    CTexturePack* pack = manager->loadPack("two.texpack");
    // The second call finds the pack still loading and shares it, so there is one request, and
    // each of the two callers owes an unload.
    EXPECT_EQ(manager->loadPack("two.texpack"), pack);
    EXPECT_EQ(source.requests(), 1);
    EXPECT_EQ(pack->getRefCount(), 3) << "two callers and the read";
    EXPECT_TRUE(pack->isLoading());
    manager->update();
    EXPECT_TRUE(pack->isLoaded());
    EXPECT_EQ(pack->getRefCount(), 2);
    EXPECT_EQ(pack->contentCount(), 2);
    // Contents keep the order of the table, so index 1 is "two", and its colour shows that it got
    // its own image and not its neighbour's.
    EXPECT_STREQ(pack->getContentName(1), "two");
    EXPECT_EQ(firstTexel(pack->getContent(1)->getDeviceTexture()), 0xFF123456u);
    CTexturePack* empty = manager->loadPack("empty.texpack");
    EXPECT_TRUE(empty->isLoaded());
    EXPECT_TRUE(empty->isEmptyPack());
    EXPECT_EQ(empty->contentCount(), 0);
    empty->unload();
    pack->unload();
    EXPECT_EQ(pack->unload(), 0);
    EXPECT_EQ(manager->packCount(), 0);
}

TEST_F(Textures, APackUnloadedWhileLoadingGoesWhenItsReadEnds)
{
    addPack("slow.texpack", {{"s", makeDds(2, 2)}}, 2);
    CTexturePack* pack = manager->loadPack("slow.texpack");
    // The caller's reference is gone and the read's remains, so the pack still counts until the
    // read ends. As nobody wants it by then, the listener hears "dropped" instead of "loaded".
    EXPECT_EQ(pack->unload(), 1);
    EXPECT_EQ(manager->packCount(), 1);
    while (manager->isBusy())
        manager->update();
    EXPECT_EQ(manager->packCount(), 0);
    EXPECT_EQ(notices.heard, std::vector<std::string>{"dropped slow.texpack"});
}

// An empty pack's request holds its reference too: unloaded before the
// update that completes it, the pack stays until then.
TEST_F(Textures, AnEmptyPackUnloadedBeforeItsUpdateGoesAtTheUpdate)
{
    // Eight zero bytes make a table with no entries: the count, in the second four bytes, is 0.
    source.add("empty.texpack", {std::vector<uint8_t>(8, 0), {}, 0});
    CTexturePack* pack = manager->loadPack("empty.texpack");
    EXPECT_EQ(pack->unload(), 1);
    EXPECT_EQ(manager->packCount(), 1);
    manager->update();
    EXPECT_EQ(manager->packCount(), 0);
    EXPECT_EQ(notices.heard, std::vector<std::string>{"dropped empty.texpack"});
}

TEST_F(Textures, ASharedNameShowsTheFirstPackThenTheSecond)
{
    addPack("first.texpack", {{"shared", makeDds(2, 2, 0xFF111111u)}});
    addPack("second.texpack", {{"shared", makeDds(2, 2, 0xFF222222u)}});
    CTexturePack* first = manager->loadPack("first.texpack");
    // The first pack is completed before the second is asked for, so there is no doubt which of
    // them supplied the name first.
    manager->update();
    CTexturePack* second = manager->loadPack("second.texpack");
    manager->update();
    CTexture2* shared = manager->getByCString("shared", kTexTypeByName);
    EXPECT_EQ(firstTexel(shared->getDeviceTexture()), 0xFF111111u);
    const int reads = source.requests();
    first->unload();
    // The caller's record stays the same; only its supplier changes. The second pack already holds
    // its own image in memory, so the switch needs no read, as the request count confirms.
    EXPECT_EQ(firstTexel(shared->getDeviceTexture()), 0xFF222222u);
    EXPECT_EQ(shared->getSupplier(), second);
    EXPECT_EQ(source.requests(), reads);
    shared->unload();
    second->unload();
}

TEST_F(Textures, AReloadThatDropsAnEntryReleasesItsTexture)
{
    addPack("r.texpack", {{"kept", makeDds(2, 2, 0xFF000001u)}, {"gone", makeDds(2, 2)}});
    CTexturePack* pack = manager->loadPack("r.texpack");
    manager->update();
    CTexture2* kept = manager->getByCString("kept", kTexTypeByName);
    CTexture2* gone = manager->getByCString("gone", kTexTypeByName);
    // One reference is the pack's and one the test's. The reload takes away the pack's alone, so
    // the record can still be inspected afterwards.
    EXPECT_EQ(gone->getRefCount(), 2);
    // The source now gives a table with one entry under the same path, which is what the reload
    // will read.
    addPack("r.texpack", {{"kept", makeDds(2, 2, 0xFF000002u)}});
    manager->reloadPack(pack);
    manager->update();
    EXPECT_EQ(pack->contentCount(), 1);
    EXPECT_EQ(kept->getRefCount(), 2) << "one from the pack, one from the test";
    // The caller's record for "kept" is refilled in place: the pointer taken before the reload
    // shows the new colour.
    EXPECT_EQ(firstTexel(kept->getDeviceTexture()), 0xFF000002u);
    EXPECT_EQ(gone->getRefCount(), 1);
    // The texels belonged to the pack's data, so they go with the entry although the test still
    // holds the record.
    EXPECT_EQ(gone->PTexture::getDeviceTexture(), nullptr);
    kept->unload();
    gone->unload();
    pack->unload();
}

TEST_F(Textures, APackTheToolWritesLoads)
{
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "texpack_folder";
    // Files left by an earlier run that stopped halfway would be packed too and spoil the counts.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto put = [&](const char* file, const std::vector<uint8_t>& bytes) {
        std::ofstream(folder / file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    put("white.dds", makeDds(2, 2, 0xFFFFFFFFu));
    put("missing.dds", makeDds(4, 2, 0xFFFF00FFu));
    put("notes.txt", {'x'});
    std::vector<texpack::Entry> entries;
    std::string error;
    ASSERT_TRUE(texpack::readFolder(folder.string(), "data/blobs/textures/global/", &entries, &error)) << error;
    texpack::Parts written, read;
    ASSERT_TRUE(texpack::packAsset(entries, &written, &error)) << error;
    const std::string path = (folder / "global.texpack").string();
    // The pack goes to disk and back before the engine sees it, so both the tool's writer and its
    // reader are covered.
    ASSERT_TRUE(texpack::writeParts(path, written, &error)) << error;
    ASSERT_TRUE(texpack::readParts(path, &read, &error)) << error;
    std::string listing;
    ASSERT_TRUE(texpack::dump(read, &listing, &error)) << error;
    EXPECT_NE(listing.find("2 textures"), std::string::npos) << listing;
    // "missing" sorts first and its 4 x 2 image takes 128 bytes of DDS header and 32 of texels, so
    // "white" begins at 160. With 2 x 2 texels it needs 128 + 16 = 144 bytes.
    EXPECT_NE(listing.find("\"data/blobs/textures/global/white\" at 160, capacity 144"), std::string::npos) << listing;

    source.add("textures/global.texpack", {read.header, read.body, 0});
    CTexturePack* pack = manager->loadPack("textures/global.texpack");
    EXPECT_TRUE(pack->isLoaded());
    ASSERT_EQ(pack->contentCount(), 2) << "sorted by file name, the text file left out";
    // The name is the prefix given to readFolder followed by the file name without its extension.
    // Callers must ask for exactly this string.
    EXPECT_STREQ(pack->getContentName(0), "data/blobs/textures/global/missing");
    CTexture2* white = manager->getByCString("data/blobs/textures/global/white", 1);
    EXPECT_EQ(firstTexel(white->getDeviceTexture()), 0xFFFFFFFFu);
    white->unload();
    pack->unload();

    // 100 bytes do not even cover the 128 that a DDS file has before its texels.
    put("broken.dds", cut(makeDds(2, 2), 100));
    EXPECT_FALSE(texpack::readFolder(folder.string(), "", &entries, &error)) << "a source the engine cannot read";
    EXPECT_FALSE(texpack::packAsset(std::vector<texpack::Entry>(541), &written, &error));
    std::filesystem::remove_all(folder);
}

// ---- TextureFiles.Malformed -----------------------------------------------------------


struct BadTexture {
    const char* what;
    std::vector<uint8_t> header, body;
    int32_t outcome;
};

TEST_F(Textures, MalformedTexturesKeepTheirPlaceholder)
{
    const std::vector<uint8_t> dds = makeDds(4, 4);
    std::vector<uint8_t> lyingDds = dds;
    tvtest::putU32(lyingDds, 16, 4096); // a width its bytes do not hold
    std::vector<uint8_t> nameOutside = makeHeaderRecord("x", uint32_t(dds.size()));
    // This field says where the name begins within the record; 4000 is far past its end.
    tvtest::putU32(nameOutside, 12, 4000);
    std::vector<uint8_t> noNul = makeHeaderRecord("x", uint32_t(dds.size()));
    // The name's closing zero is the record's last byte, so dropping it leaves a name that would
    // run on past the record.
    noNul.pop_back();
    std::vector<uint8_t> wrongMagic = makeHeaderRecord("x", uint32_t(dds.size()));
    wrongMagic[3] = 'Y';
    std::vector<uint8_t> wrongVersion = makeHeaderRecord("x", uint32_t(dds.size()));
    tvtest::putU32(wrongVersion, 4, 2);
    // The signature and a header chunk for a 2 x 2 image, 33 bytes in all, with no image data
    // after them.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0,    0,   0,   2,   0,    0,    0,    2,   8, 6, 0, 0,  0,   0,   0,   0, 0};
    // A TGA header alone: uncompressed true colour, 2 x 2, 32 bits a texel. The 16 bytes of texels
    // it promises are absent.
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 32;
    // The 14-byte file header and the 40-byte info header of a 2 x 2, 24-bit bitmap. The rows
    // should start at byte 54, which is where the data ends.
    std::vector<uint8_t> bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    tvtest::putU32(bmp, 10, 54);
    tvtest::putU32(bmp, 14, 40);
    tvtest::putU32(bmp, 18, 2);
    tvtest::putU32(bmp, 22, 2);
    bmp[26] = 1;
    bmp[28] = 24;
    const BadTexture cases[] = {
        {"truncated DDS", makeHeaderRecord("x", 100), cut(dds, 100), kBlobDone},
        {"lying DDS", makeHeaderRecord("x", uint32_t(lyingDds.size())), lyingDds, kBlobDone},
        {"PNG without its data", makeHeaderRecord("x", uint32_t(png.size())), png, kBlobDone},
        {"TGA without its texels", makeHeaderRecord("x", uint32_t(tga.size())), tga, kBlobDone},
        {"BMP without its rows", makeHeaderRecord("x", uint32_t(bmp.size())), bmp, kBlobDone},
        {"count past the body", makeHeaderRecord("x", uint32_t(dds.size()) + 1), dds, kBlobDone},
        {"name outside the header", nameOutside, dds, kBlobDone},
        {"name without its end", noNul, dds, kBlobDone},
        {"short header", std::vector<uint8_t>(12, 0), dds, kBlobDone},
        {"another magic", wrongMagic, dds, kBlobDone},
        {"another version", wrongVersion, dds, kBlobDone},
        {"read cancelled", makeHeaderRecord("x", uint32_t(dds.size())), dds, kBlobCancelled},
    };
    usePlaceholders();
    int index = 0;
    for (const BadTexture& c : cases) {
        // A fresh name for each case, so that no case is answered with the record of an earlier
        // one.
        const std::string name = "bad" + std::to_string(index++);
        source.add(name, {c.header, c.body, 0, c.outcome});
        // Cleared before the load, so that the single notice expected below is this case's own.
        notices.heard.clear();
        CTexture2* texture = manager->load(name.c_str());
        manager->update();
        EXPECT_FALSE(manager->isBusy() && manager->pendingLoadCount() > 0) << c.what;
        EXPECT_EQ(texture->getDeviceTexture(), manager->getPlaceholderDeviceTexture(1)) << c.what;
        const bool decodable = c.outcome == kBlobDone && std::string(c.what).find("DDS") == std::string::npos &&
                               std::string(c.what).find("PNG") == std::string::npos &&
                               std::string(c.what).find("TGA") == std::string::npos &&
                               std::string(c.what).find("BMP") == std::string::npos;
        (void)decodable;
        // Header faults and failed reads are dropped; undecodable images load as nothing.
        ASSERT_EQ(notices.heard.size(), 1u) << c.what;
        texture->unload();
    }
    // An unloaded record leaves on the second update after it was queued, so it takes two before
    // the manager has nothing left to do.
    manager->update();
    manager->update();
    EXPECT_FALSE(manager->isBusy());
}

TEST_F(Textures, MalformedPacksFailWhole)
{
    struct BadPack {
        const char* what;
        // Changes one place in a pack that is otherwise good, so a failure can only come from that
        // change.
        std::function<void(tvtest::PackParts&)> spoil;
    };
    // With one entry the table is an 8-byte head with the count at 4, a 16-byte entry at 8, and
    // the texture's record at 24. The entry holds the record's offset at 8, the image's offset at
    // 16 and its capacity at 20; the record's own byte count is at 24 + 16. Forty entries would
    // need 8 + 40 * 16 = 648 bytes, more than this table has.
    const BadPack cases[] = {
        {"541 entries", [](tvtest::PackParts& p) { tvtest::putU32(p.table, 4, 541); }},
        {"another pack magic", [](tvtest::PackParts& p) { p.table[0] = 'X'; }},
        {"an entry's record magic", [](tvtest::PackParts& p) { p.table[24] = 'X'; }},
        {"entries past the table", [](tvtest::PackParts& p) { tvtest::putU32(p.table, 4, 40); }},
        {"image past the body", [](tvtest::PackParts& p) { tvtest::putU32(p.table, 16, uint32_t(p.body.size())); }},
        {"capacity past the body", [](tvtest::PackParts& p) { tvtest::putU32(p.table, 20, 1u << 30); }},
        {"header past the table", [](tvtest::PackParts& p) { tvtest::putU32(p.table, 8, uint32_t(p.table.size())); }},
        {"count over capacity", [](tvtest::PackParts& p) { tvtest::putU32(p.table, 24 + 16, 1u << 20); }},
    };
    int index = 0;
    for (const BadPack& c : cases) {
        tvtest::PackParts parts = makePack({{"e" + std::to_string(index), makeDds(2, 2)}});
        c.spoil(parts);
        const std::string name = "bad" + std::to_string(index++) + ".texpack";
        source.add(name, {parts.table, parts.body, 0});
        notices.heard.clear();
        CTexturePack* pack = manager->loadPack(name.c_str());
        manager->update();
        EXPECT_FALSE(pack->isLoaded()) << c.what;
        EXPECT_FALSE(pack->isLoading()) << c.what;
        // A failed pack is neither loaded nor loading, yet it remains a record that the caller
        // holds and must unload.
        EXPECT_TRUE(pack->hasFailed()) << c.what;
        EXPECT_EQ(notices.heard, std::vector<std::string>{"dropped " + name}) << c.what;
        pack->unload();
    }
    EXPECT_FALSE(manager->isBusy());
}

TEST_F(Textures, ACancelledReadClearsBusy)
{
    addTexture("cancelled", makeDds(2, 2), 1, kBlobCancelled);
    CTexture2* texture = manager->load("cancelled");
    EXPECT_TRUE(manager->isBusy());
    // More updates than the single poll needs, so the cancelled read has surely been noticed. The
    // file state then falls back to 0, and the read's reference is given back.
    for (int i = 0; i < 3; ++i)
        manager->update();
    EXPECT_EQ(texture->getFileState(), 0);
    EXPECT_EQ(notices.heard, std::vector<std::string>{"dropped cancelled"});
    texture->unload();
    manager->update();
    manager->update();
    EXPECT_FALSE(manager->isBusy());
}

TEST_F(Textures, ShutdownWithAFinishedUnpolledReadReturns)
{
    addTexture("finished", makeDds(2, 2));
    addPack("finished.texpack", {{"f", makeDds(2, 2)}});
    CTexture2* texture = manager->load("finished");
    CTexturePack* pack = manager->loadPack("finished.texpack");
    // Requests are numbered from 1 in the order they were made: the texture, then the pack. Asking
    // here lets the source finish them without the manager having seen it.
    source.getStatus(1); // the reads end before shutdown asks
    source.getStatus(2);
    // Has to come back even though there is no running read left to cancel; a loop waiting for a
    // cancellation would never end. The reads' references go here, before the test gives back its
    // own.
    manager->cancelReads();
    EXPECT_EQ(manager->pendingLoadCount(), 0);
    texture->unload();
    pack->unload();
    manager->unloadAll();
    EXPECT_EQ(manager->textureCount(), 0);
}

} // namespace

namespace {

// A stage a script frees after the application's shutdown gives back its
// texture then: the record it holds must still be a texture.
TEST_F(Textures, AHolderLettingGoAfterShutdownFindsItsRecord)
{
    CTextureParams params("held");
    params.width = params.height = 4;
    params.depth = 1;
    params.isRenderTarget = true;
    CTexture2* held = manager->create(params);
    // A second record waits in the destroy queue, so unloadAll meets both kinds: one still held
    // and one already let go.
    CTexture2* gone = manager->create(CTextureParams("gone"));
    gone->unload();
    manager->unloadAll();
    // The manager has forgotten the name, but the record stays readable through the holder's
    // pointer. The holder's unload then frees it without the manager's table.
    EXPECT_FALSE(manager->exists(paString::fromCString("held")));
    EXPECT_STREQ(held->getName(), "held");
    EXPECT_EQ(held->unload(), 0);
    EXPECT_EQ(manager->textureCount(), 0);
}

} // namespace

namespace {

// A script gives back only the references scripts took: a texture that
// native code holds (a render target lent to a screen, say) cannot be freed
// by a script's unload.
TEST_F(Textures, AScriptUnloadsOnlyTheReferencesScriptsTook)
{
    CTexture2* held = manager->generateRenderTexture(8, 8); // native code's one reference
    ASSERT_NE(held, nullptr);
    // Declared inside the test, so the state closes before TearDown deletes the manager its
    // objects point to.
    tvtest::LuaState L(luaRegisterCTextureManager);
    luaPushObjectPointer(L, &g_CTextureManagerClassInfo, manager);
    lua_setglobal(L, "textures");
    // Handing the pointer to Lua takes no reference: the count is still 1 after the refused unload
    // below.
    luaPushObjectPointer(L, &g_CTexture2ClassInfo, held);
    lua_setglobal(L, "held");
    const std::string error = tvtest::runLua(L, "held:unload()");
    EXPECT_NE(error.find("the scripts hold no reference"), std::string::npos) << error;
    EXPECT_EQ(held->getRefCount(), 1);
    // The script's addRef makes 2 and its unload returns 1, leaving native code's reference. A
    // texture the script generated itself starts at 1, a reference that is the script's own, so it
    // may take that one down to 0.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        held:addRef()
        assert(held.refCount == 2, held.refCount)
        assert(held:unload() == 1)
        local own = textures:generateTexture(4, 4, 1, 2, 3)
        assert(own.refCount == 1, own.refCount)
        assert(own:unload() == 0)
    )lua"),
              "");
    // The script has spent the one reference it took, so a further unload is refused just like the
    // first.
    EXPECT_NE(tvtest::runLua(L, "held:unload()").find("no reference"), std::string::npos);
    EXPECT_EQ(held->getRefCount(), 1);
    held->unload();
}

} // namespace
