#pragma once
// The texture manager, as far as start-up needs it yet: texture packs read
// through the blob source, and texture references by name. Nothing decodes
// or uploads textures yet, so a reference carries no pixels; what is drawn
// with one goes to the recording renderer.
class CBlobManager;
class CTexture2;
class CTexturePack;

class CTextureManager {
public:
    explicit CTextureManager(CBlobManager* blobs) : m_blobs(blobs) {}
    CTextureManager(const CTextureManager&) = delete;
    CTextureManager& operator=(const CTextureManager&) = delete;

    // Starts reading the pack; the caller holds the one reference to the
    // handle and releases it (paReleaseRef).
    CTexturePack* loadPack(const char* name);
    // A new reference to the texture of that name; the caller releases it.
    CTexture2* load(const char* name);

private:
    CBlobManager* m_blobs;
};
