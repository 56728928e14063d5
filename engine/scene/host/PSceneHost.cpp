/*
 * Holds what the application installs for the scene library and answers texture lookups through
 * it, giving null without a source or for a null argument. Release and acquire let a thread that
 * sees a new source pointer also see the object set up behind it.
 */
#include "engine/scene/host/PSceneHost.h"

#include <atomic>

namespace {

std::atomic<PTextureSource*> s_textureSource{nullptr};
PLockedBlockPool* s_userData = nullptr;

// The prefix marks the text for whoever searches a binary for it.
constexpr const char kVersionText[] = "%%PVER%%2.3.0.0 \"Tervalon\"";
constexpr int32_t kVersionPrefix = 8;

} // namespace

void setSceneTextureSource(PTextureSource* textures)
{
    s_textureSource.store(textures, std::memory_order_release);
}

PTextureSource* sceneTextureSource()
{
    return s_textureSource.load(std::memory_order_acquire);
}

paReleasable* sceneFindTexture(const char* name, uint32_t options)
{
    PTextureSource* textures = sceneTextureSource();
    return textures && name ? textures->findTexture(name, options) : nullptr;
}

const char* sceneTextureName(const paReleasable* texture)
{
    PTextureSource* textures = sceneTextureSource();
    return textures && texture ? textures->textureName(texture) : nullptr;
}

void setSceneUserDataPool(PLockedBlockPool* pool)
{
    s_userData = pool;
}

PLockedBlockPool* sceneUserDataPool()
{
    return s_userData;
}

const char* sceneVersion()
{
    return kVersionText + kVersionPrefix;
}
