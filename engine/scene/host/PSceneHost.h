#pragma once
// What the application hands the scene library and every floor of it reads:
// the texture source, the pool of user-data links start-up makes, and the
// library's version. Kept at the bottom so that no floor reaches up into
// start-up for them.
#include <cstdint>

class PLockedBlockPool;
class paReleasable;

// Where shader instances get their textures: the renderer's texture manager
// implements it, since the library sits below the renderer, and the
// application installs it (setSceneTextureSource).
class PTextureSource {
public:
    virtual ~PTextureSource() = default;
    // A new reference to the texture of that name, made and loading when the
    // name is new, which the caller gives back; null when there is none.
    virtual paReleasable* findTexture(const char* name, uint32_t options) = 0;
    // The name a texture it gave out was found by, which saves write back.
    virtual const char* textureName(const paReleasable* texture) = 0;
};

void setSceneTextureSource(PTextureSource* textures);
PTextureSource* sceneTextureSource();
// A texture by name through the installed source: null when none is
// installed or it has none.
paReleasable* sceneFindTexture(const char* name, uint32_t options);
// The name of a texture the source gave out; null without a source.
const char* sceneTextureName(const paReleasable* texture);

// The pool of user data links; null while the library is down.
void setSceneUserDataPool(PLockedBlockPool* pool);
PLockedBlockPool* sceneUserDataPool();

// "2.3.0.0" and the release name in quotes.
const char* sceneVersion();
