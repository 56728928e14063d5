// The engine's hold on the scene library: start-up with the engine's sizes,
// the file adapter onto an engine file system, events and semaphores.
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/scene/PElementTypes.h"
#include "engine/scene/PSceneGlue.h"
#include "engine/scene/PSceneLibrary.h"
#include "engine/scene/paSceneLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

TEST(SceneGlue, StartUpSizesTheSkinnedInstances)
{
    ASSERT_TRUE(startSceneLibrary(50000));
    EXPECT_TRUE(PSceneLibrary::isInitialised());
    EXPECT_EQ(PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.getInstanceSize(), 256);
    EXPECT_EQ(PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.getPoolShareIndex(),
              PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.getPoolIndex());
    shutdownSceneLibrary();
    EXPECT_FALSE(PSceneLibrary::isInitialised());
    PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.setInstanceSize(0);
}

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
    adapter.close(file);
    adapter.setFileSystem(nullptr);
    delete files;
    std::remove(path.c_str());
    rmdir(folder);
}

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
    EXPECT_EQ(PSemaphore::destroy(semaphore), kPNotFound);
    EXPECT_EQ(PSemaphore::wait(nullptr), kPNullPointer);
}

} // namespace
