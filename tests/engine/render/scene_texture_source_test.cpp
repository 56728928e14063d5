// The texture manager as the scene library's texture source: textures by
// name through the library, and no source left behind when the manager goes.
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/render/base/paRefCounted.h"
#include "engine/scene/host/PSceneHost.h"
#include "engine/scene/library/PSceneLibrary.h"

#include <gtest/gtest.h>

namespace {

TEST(SceneTextureSource, LibraryFindsTexturesThroughTheManager)
{
    {
        paTextureManager textures(nullptr);
        setSceneTextureSource(&textures);
        paReleasable* found = sceneFindTexture("pitch/grass", 0);
        ASSERT_NE(found, nullptr);
        auto* texture = static_cast<CTexture2*>(found);
        EXPECT_STREQ(texture->getName(), "pitch/grass");
        EXPECT_EQ(texture->getRefCount(), 1) << "the caller holds the one reference";
        paReleaseRef(found);
        EXPECT_EQ(sceneFindTexture(nullptr, 0), nullptr);
    }
    EXPECT_EQ(sceneTextureSource(), nullptr) << "a destroyed manager is not left installed";
    EXPECT_EQ(sceneFindTexture("pitch/grass", 0), nullptr);
}

} // namespace
