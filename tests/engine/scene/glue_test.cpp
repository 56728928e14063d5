// The engine's hold on the scene library: start-up with the engine's sizes,
// the file adapter onto an engine file system, the allocator adapter, the
// texture source, events and semaphores.
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/scene/host/PSceneHost.h"
#include "engine/scene/library/PSceneGlue.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/library/paSceneLibrary.h"
#include "engine/scene/types/PElementTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Starts the library with the engine's sizes and checks what that does to the skinned instance
// type. The type object is static, so the size given by start-up outlasts the shut-down, and the
// test puts 0 back itself for the tests that follow.
TEST(SceneGlue, StartUpSizesTheSkinnedInstances)
{
    ASSERT_TRUE(startSceneLibrary(50000));
    EXPECT_TRUE(PSceneLibrary::isInitialised());
    EXPECT_EQ(PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.getInstanceSize(), 384);
    // A share index equal to the type's own pool index means the type draws on its own pool.
    EXPECT_EQ(PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.getPoolShareIndex(),
              PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.getPoolIndex());
    shutdownSceneLibrary();
    EXPECT_FALSE(PSceneLibrary::isInitialised());
    PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.setInstanceSize(0);
}

// Each byte of the file is the digit of its own offset, so the byte read tells where the seek
// landed. With 10 bytes, -3 from the end is offset 7. An origin of 5 counts from the start, so
// offset 2 reads '2' and leaves the position at 3. One on from there is 4, and reading that byte
// leaves tell at 5.
TEST(SceneGlue, AdapterSeeksFromTheStartForAnUnknownOrigin)
{
    char folder[] = "/tmp/scene_glue_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/ten.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("0123456789", f);
    std::fclose(f);

    paWin32FileSystem* files = paWin32FileSystem::create();
    // The adapter belongs to the library and is shared, so the file system installed here has to
    // be taken out again before it is deleted.
    PEngineFileAdapter& adapter = PSceneLibrary::fileAdapter();
    adapter.setFileSystem(files);
    void* file = adapter.open(path.c_str(), false, true, -1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(adapter.size(file), 10);
    char byte = 0;
    ASSERT_TRUE(adapter.seek(file, 2, -3)); // from the end
    ASSERT_EQ(adapter.read(file, &byte, 1), 1);
    EXPECT_EQ(byte, '7');
    ASSERT_TRUE(adapter.seek(file, 5, 2)); // no such origin: from the start
    ASSERT_EQ(adapter.read(file, &byte, 1), 1);
    EXPECT_EQ(byte, '2');
    ASSERT_TRUE(adapter.seek(file, 1, 1)); // from here
    ASSERT_EQ(adapter.read(file, &byte, 1), 1);
    EXPECT_EQ(byte, '4');
    EXPECT_EQ(adapter.tell(file), 5);
    EXPECT_TRUE(adapter.exists(path.c_str()));
    // The file is closed while the file system that opened it is still installed.
    adapter.close(file);
    adapter.setFileSystem(nullptr);
    delete files;
    std::remove(path.c_str());
    rmdir(folder);
}

// A wait that runs out of time answers kPNotFound, not an error of its own. Once set, the event
// satisfies both later waits, the second with a timeout of 0. Closing clears the caller's pointer,
// which is why a second close reports a null pointer.
TEST(SceneGlue, EventTimesOutWhenNeverSet)
{
    PEvent* event = nullptr;
    ASSERT_EQ(PEvent::create(&event), kPOk);
    EXPECT_EQ(PEvent::wait(event, 10), kPNotFound);
    EXPECT_EQ(PEvent::set(event), kPOk);
    EXPECT_EQ(PEvent::wait(event, 10), kPOk);
    EXPECT_EQ(PEvent::wait(event, 0), kPOk) << "manual reset: it stays set";
    EXPECT_EQ(PEvent::close(&event), kPOk);
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(PEvent::close(&event), kPNullPointer);
    EXPECT_EQ(PEvent::set(nullptr), kPNullPointer);
}

// The count starts at 0 with a maximum of 1. The first release raises it to 1 and hands back the
// earlier 0. A second would make 2 and is refused. The wait then takes the count back to 0 without
// blocking.
TEST(SceneGlue, SemaphoreDestroyedTwiceIsNotFound)
{
    PSemaphore* semaphore = nullptr;
    ASSERT_EQ(PSemaphore::create(0, 1, &semaphore), kPOk);
    int32_t previous = -1;
    EXPECT_EQ(PSemaphore::release(semaphore, &previous), kPOk);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(PSemaphore::release(semaphore, &previous), kPUnknownError) << "past its maximum";
    EXPECT_EQ(PSemaphore::wait(semaphore), kPOk);
    EXPECT_EQ(PSemaphore::destroy(semaphore), kPOk);
    // destroy takes the pointer by value, so the variable still holds the old one. The library
    // answers that it no longer knows it, where a null pointer gets kPNullPointer.
    EXPECT_EQ(PSemaphore::destroy(semaphore), kPNotFound);
    EXPECT_EQ(PSemaphore::wait(nullptr), kPNullPointer);
}

// Heaps live for the process: the tests share one.
paHeap* glueTestHeap()
{
    static paHeap* heap = paCreateHeap("scene glue test", 1);
    return heap;
}

// Counts what passes through the adapter it wraps.
class CountingAllocator final : public PAllocator {
public:
    // The inner allocator is held by reference and has to outlive this one.
    explicit CountingAllocator(PAllocator& inner) : m_inner(inner) {}
    void* allocate(int64_t bytes, int32_t alignment) override
    {
        // Counted before the inner call, so a request that comes back null counts too.
        ++allocations;
        lastAlignment = alignment;
        return m_inner.allocate(bytes, alignment);
    }
    void free(void* block) override
    {
        // Freeing null is passed on but not counted, so that frees can be compared with
        // allocations.
        frees += block != nullptr;
        m_inner.free(block);
    }
    int32_t allocations = 0;
    int32_t frees = 0;
    int32_t lastAlignment = 0;

private:
    PAllocator& m_inner;
};

// The counter is installed before the library starts and removed after it shuts down, so each
// block is freed through the same allocator that gave it. Installing or removing it in between
// would upset the two counts.
TEST(SceneGlue, LibraryAllocatesThroughTheInstalledAdapter)
{
    paSceneMemoryListener adapter;
    adapter.setHeap(glueTestHeap());
    CountingAllocator counting(adapter);
    setSceneAllocator(&counting);
    ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    EXPECT_GT(counting.allocations, 0) << "start-up's pools and tables come through the adapter";
    EXPECT_EQ(counting.lastAlignment, 16);
    PSceneLibrary::shutdown();
    EXPECT_EQ(counting.frees, counting.allocations) << "and go back through it";
    // The library keeps the bare pointer, so it is cleared while the counter still exists.
    setSceneAllocator(nullptr);
    EXPECT_EQ(sceneAllocator(), nullptr);
}

// The inner scope ends the adapter's life while it is still installed, to show that its destructor
// withdraws it. Until it has a heap, the adapter answers null, and so it does for a negative size.
TEST(SceneGlue, AllocatorAdapterTakesItsHeapAndLeavesWhenItGoes)
{
    {
        paSceneMemoryListener adapter;
        EXPECT_EQ(adapter.allocate(64, 16), nullptr) << "no heap yet";
        adapter.setHeap(glueTestHeap());
        void* block = adapter.allocate(100, 64);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
        EXPECT_GE(paBlockSize(block), 100);
        adapter.free(block);
        EXPECT_EQ(adapter.allocate(-1, 16), nullptr);
        setSceneAllocator(&adapter);
    }
    EXPECT_EQ(sceneAllocator(), nullptr) << "a destroyed adapter is not left installed";
    void* block = sceneAlloc(32);
    EXPECT_NE(block, nullptr) << "the library's own allocation serves again";
    sceneFree(block);
}

// A texture source that remembers what it was asked.
class RecordingTextures final : public PTextureSource {
public:
    paReleasable* findTexture(const char* name, uint32_t options) override
    {
        // Kept as a copy, so the name can be compared after the caller's text has gone.
        lastName = name;
        lastOptions = options;
        return nullptr;
    }
    const char* textureName(const paReleasable*) override { return nullptr; }
    std::string lastName;
    uint32_t lastOptions = 0;
};

TEST(SceneGlue, TexturesAreFoundThroughTheInstalledSource)
{
    EXPECT_EQ(sceneFindTexture("grass", 0), nullptr) << "none installed";
    RecordingTextures textures;
    setSceneTextureManager(&textures);
    EXPECT_EQ(getSceneLibraryState().textures, &textures);
    EXPECT_EQ(sceneTextureSource(), &textures);
    sceneFindTexture("pitch/grass", 0x30);
    EXPECT_EQ(textures.lastName, "pitch/grass");
    EXPECT_EQ(textures.lastOptions, 0x30u) << "the option word is passed on";
    // No start-up comes before this in the test: shut-down clears the source all the same. It has
    // to run before the local source is destroyed, as the library state points to it.
    shutdownSceneLibrary();
    EXPECT_EQ(sceneTextureSource(), nullptr) << "shut-down forgets the source";
}

} // namespace
