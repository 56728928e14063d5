#pragma once
// Starts the scene library for a test and shuts it down after, so that every
// test sees a library with no database and the counter state it sets.
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"

#include <gtest/gtest.h>

class SceneLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk); }
    void TearDown() override { PSceneLibrary::shutdown(); }
};
