// User replacement textures: the whitelist, the files looked for in the home
// folder's textures folder, whole reads on the thread "Texture Stream", and
// files that must not be used.
#include "engine/asset/content/paTextureStream.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/core/text/paString.h"
#include "tests/support/env.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The whitelist has no header: it is just one 32-bit hash per name, lowest byte first, so three
// names make 12 bytes. Names must be given in reduced form, since "characters/kit" is what a
// request's path is cut down to.
std::vector<uint8_t> whitelistOf(std::initializer_list<const char*> names)
{
    std::vector<uint8_t> bytes;
    for (const char* name : names) {
        const uint32_t hash = paString::fromCString(name).hash();
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(hash >> (8 * i)));
    }
    return bytes;
}

// A local file system whose reads stop halfway, as a file cut short under
// the reader would.
class ShortReadTextureFileSystem : public paWin32FileSystem {
public:
    uint32_t read(paFile* file, void* buffer, uint32_t n) override
    {
        // Asked for the 40 bytes of a file, this delivers at most 20 and returns that smaller
        // count, the only sign the caller gets.
        return paWin32FileSystem::read(file, buffer, n / 2);
    }
};

class TextureStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment members are built before SetUp runs, so the home folder already points
        // to the temporary one when the file system is created.
        files = paWin32FileSystem::create();
        blobs.add(paTextureStream::kWhitelistBlob,
                  {whitelistOf({"characters/kit", "characters/bat", "ui/logo"}), {}, 2, kBlobDone});
    }
    // Each stream is a local of its test body and is destroyed before this runs, so its thread is
    // gone when the file system is deleted.
    void TearDown() override { delete files; }

    std::string texturesFolder() const { return home / "Documents/My Games/Tervalon/textures"; }
    void writeReplacement(const std::string& name, const std::string& bytes)
    {
        tvtest::writeText(texturesFolder() + "/" + name, bytes);
    }
    // Waits until the reader has finished with the request.
    static int32_t finalState(const paTextureStream::Request* request)
    {
        // Done and failed both compare as kDone or above, so one comparison covers either ending.
        // On a timeout the test is marked failed and the current state is still returned.
        EXPECT_TRUE(tvtest::waitUntil([&] { return paTextureStream::getState(request) >= paTextureStream::kDone; }))
            << "the request for " << request->path << " never ended";
        return paTextureStream::getState(request);
    }

    // Must stay above the two environment members: their initialisers use its path, and members
    // are built in the order of declaration.
    tvtest::TempDir home{"tv_texstream"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    tvtest::ScopedEnv configEnv{"XDG_CONFIG_HOME", home / "config"};
    tvtest::FakeBlobSource blobs;
    paWin32FileSystem* files = nullptr;
};

TEST_F(TextureStream, ReducedNamesDropTheBlobFolderAndEndingAndAreLowerCase)
{
    // The third row shows that repeated folders and endings all go, leaving "a". The fourth keeps
    // its folder and ending because their case differs from what is removed.
    const struct {
        const char* path;
        const char* reduced;
    } cases[] = {
        {"data/blobs/characters/kit.texture", "characters/kit"},
        {"UI/Logo.texture", "ui/logo"},
        {"data/blobs/data/blobs/a.texture.texture", "a"},
        {"Data/Blobs/x.TEXTURE", "data/blobs/x.texture"}, // removal is exact, before lower-casing
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        char reduced[64];
        ASSERT_TRUE(paTextureStream::reduceName(c.path, reduced, sizeof reduced)) << c.path;
        EXPECT_STREQ(reduced, c.reduced) << c.path;
    }
    // "characters/kit" needs 15 bytes with its terminator. A name that does not fit must be
    // reported, as a shortened one would give a different hash.
    char tiny[4];
    EXPECT_FALSE(paTextureStream::reduceName("data/blobs/characters/kit.texture", tiny, sizeof tiny));
}

TEST_F(TextureStream, AWhitelistedReplacementIsReadWhole)
{
    writeReplacement("characters/kit.dds", "DDS kit pixels");
    paTextureStream stream(files, &blobs);
    EXPECT_TRUE(stream.hasThread());
    EXPECT_EQ(stream.getWhitelistCount(), 3);
    // Building the stream already waits for the whitelist, so requests can be made as soon as the
    // constructor has returned.
    EXPECT_GT(blobs.polls(), 1) << "the whitelist read was polled until it ended";

    // Zeroed because the file's 14 bytes bring no terminator, and the check below reads the buffer
    // as a C string.
    char buffer[64] = {};
    paTextureStream::Request* request = stream.request("data/blobs/characters/kit.texture", buffer, sizeof buffer);
    ASSERT_NE(request, nullptr);
    // The path is the reduced name placed under the textures folder, with the ending .dds in place
    // of .texture.
    EXPECT_EQ(std::string(request->path), texturesFolder() + "/characters/kit.dds");
    ASSERT_EQ(finalState(request), paTextureStream::kDone);
    EXPECT_EQ(std::string(buffer), "DDS kit pixels");
    stream.release(request);
    EXPECT_EQ(stream.getQueuedCount(), 0);
}

TEST_F(TextureStream, NoReplacementWithoutWhitelistEntryOrFile)
{
    writeReplacement("characters/kit.dds", "kit");
    writeReplacement("characters/pads.dds", "pads");
    paTextureStream stream(files, &blobs);
    char buffer[16];
    // Not whitelisted, though its file is there.
    EXPECT_EQ(stream.request("data/blobs/characters/pads.texture", buffer, sizeof buffer), nullptr);
    // Whitelisted, without a file.
    EXPECT_EQ(stream.request("data/blobs/characters/bat.texture", buffer, sizeof buffer), nullptr);
    // The textures folder was made on the way.
    EXPECT_TRUE(std::filesystem::is_directory(texturesFolder()));
}

TEST_F(TextureStream, AFileLargerThanItsBufferFailsAndLeavesTheBufferAlone)
{
    writeReplacement("ui/logo.dds", std::string(100, 'x'));
    paTextureStream stream(files, &blobs);
    char buffer[64];
    // The fill pattern reveals any write, even a partial one: 100 bytes must not be cut down to
    // the 64 that would fit.
    memset(buffer, '?', sizeof buffer);
    paTextureStream::Request* request = stream.request("ui/logo.texture", buffer, sizeof buffer);
    // The request itself is accepted. The size problem shows only in its final state, so callers
    // must check for kFailed as well as for null.
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(finalState(request), paTextureStream::kFailed);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '?'));
    stream.release(request);
}

TEST_F(TextureStream, AShortReadFails)
{
    // The swap has to come before the stream is built, since the stream is handed this pointer.
    // TearDown then deletes the replacement.
    delete files;
    files = new ShortReadTextureFileSystem;
    writeReplacement("ui/logo.dds", std::string(40, 'x'));
    paTextureStream stream(files, &blobs);
    char buffer[64];
    paTextureStream::Request* request = stream.request("ui/logo.texture", buffer, sizeof buffer);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(finalState(request), paTextureStream::kFailed);
    stream.release(request);
}

TEST_F(TextureStream, ManyRequestsAllEndAndCancelAllFailsThoseStillQueued)
{
    writeReplacement("characters/kit.dds", "kit");
    writeReplacement("characters/bat.dds", "bat");
    paTextureStream stream(files, &blobs);
    constexpr int kCount = 64;
    // Each request has its own buffer, so the contents can later be matched to the index: "kit"
    // for even ones, "bat" for odd ones.
    char buffers[kCount][8];
    std::vector<paTextureStream::Request*> requests;
    for (int i = 0; i < kCount; ++i) {
        requests.push_back(stream.request(i % 2 ? "characters/bat.texture" : "characters/kit.texture", buffers[i],
                                          sizeof buffers[i]));
        ASSERT_NE(requests.back(), nullptr);
    }
    stream.cancelAll();
    EXPECT_EQ(stream.getQueuedCount(), 0);
    // How many reads finish before cancelAll depends on timing and may be anything from 0 to 64,
    // so the test checks the pattern and not the number.
    int done = 0;
    for (int i = 0; i < kCount; ++i) {
        // Read without waiting: once cancelAll has returned, a request must have ended, even one
        // the thread was busy with at that moment.
        const int32_t state = paTextureStream::getState(requests[size_t(i)]);
        ASSERT_TRUE(state == paTextureStream::kDone || state == paTextureStream::kFailed) << i << ": " << state;
        if (state == paTextureStream::kDone) {
            ++done;
            // Only three bytes are compared, because the file's text arrives without a terminator
            // and the buffers are not cleared.
            EXPECT_EQ(std::string(buffers[i], 3), i % 2 ? "bat" : "kit") << i;
        }
    }
    // Whatever was read was read in order: the done ones come first.
    for (int i = 0; i < done; ++i)
        EXPECT_EQ(paTextureStream::getState(requests[size_t(i)]), paTextureStream::kDone) << i;
    for (paTextureStream::Request* request : requests)
        stream.release(request);
}

TEST_F(TextureStream, ReleasingAQueuedRequestTakesItOutOfTheQueue)
{
    writeReplacement("characters/kit.dds", "kit");
    paTextureStream stream(files, &blobs);
    char buffer[8];
    // Repeating this gives the release a chance to meet the request at different stages. The
    // rounds share one buffer, so the thread must be finished with a request when its release
    // returns.
    for (int i = 0; i < 32; ++i) {
        paTextureStream::Request* request = stream.request("characters/kit.texture", buffer, sizeof buffer);
        ASSERT_NE(request, nullptr);
        stream.release(request); // queued, being read or done: never left behind for the thread
    }
    EXPECT_EQ(stream.getQueuedCount(), 0);
}

TEST_F(TextureStream, ShutdownCancelsWhatIsQueued)
{
    writeReplacement("characters/kit.dds", "kit");
    paTextureStream stream(files, &blobs);
    char buffer[8];
    std::vector<paTextureStream::Request*> requests;
    for (int i = 0; i < 16; ++i)
        requests.push_back(stream.request("characters/kit.texture", buffer, sizeof buffer));
    // After this the thread is gone, so a request left in the queue would never end. Each one must
    // already be in an end state, and it can still be released.
    stream.shutdown();
    EXPECT_FALSE(stream.hasThread());
    for (paTextureStream::Request* request : requests) {
        EXPECT_GE(paTextureStream::getState(request), paTextureStream::kDone);
        stream.release(request);
    }
    // The name is whitelisted and its file exists, so only the shutdown can be the reason for
    // null.
    EXPECT_EQ(stream.request("characters/kit.texture", buffer, sizeof buffer), nullptr);
}

TEST_F(TextureStream, WithoutAWhitelistNothingIsReplaced)
{
    writeReplacement("characters/kit.dds", "kit");
    struct Case {
        const char* name;
        tvtest::FakeBlobSource::Blob blob;
        // False leaves the blob out of the source altogether, so that even finding it fails.
        bool present;
    };
    // The second blob holds a valid entry but its read is cancelled, so its data must not count.
    // The third has three bytes, one short of a single hash.
    const Case cases[] = {
        {"no whitelist blob", {}, false},
        {"the read fails", {whitelistOf({"characters/kit"}), {}, 1, kBlobCancelled}, true},
        {"shorter than one entry", {{1, 2, 3}, {}, 0, kBlobDone}, true},
    };
    for (const Case& c : cases) {
        tvtest::FakeBlobSource source;
        if (c.present)
            source.add(paTextureStream::kWhitelistBlob, c.blob);
        paTextureStream stream(files, &source);
        // With nothing to replace, no thread is started, and the calls below must cope with its
        // absence.
        EXPECT_FALSE(stream.hasThread()) << c.name;
        char buffer[8];
        EXPECT_EQ(stream.request("characters/kit.texture", buffer, sizeof buffer), nullptr) << c.name;
        stream.cancelAll(); // no thread, no lock: nothing to do
        stream.shutdown();
    }
}

} // namespace
