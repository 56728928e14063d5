#pragma once
// The texture manager, as far as start-up needs it yet: texture packs read
// through the blob source, texture references by name, and the reader of
// user replacement textures. Nothing decodes or uploads textures yet, so a
// reference carries no pixels; what is drawn with one goes to the recording
// renderer.
class CBlobManager;
class CTexture2;
class CTexturePack;
class paFileSystem;
class paTextureStream;

class CTextureManager {
public:
    // With a file system, the manager owns the replacement reader
    // (paTextureStream), which reads the whitelist from the blob source now.
    explicit CTextureManager(CBlobManager* blobs, paFileSystem* files = nullptr);
    ~CTextureManager();
    CTextureManager(const CTextureManager&) = delete;
    CTextureManager& operator=(const CTextureManager&) = delete;

    // Starts reading the pack; the caller holds the one reference to the
    // handle and releases it (paReleaseRef).
    CTexturePack* loadPack(const char* name);
    // A new reference to the texture of that name; the caller releases it.
    CTexture2* load(const char* name);

    // True while replacement reads are queued or running; the manager has no
    // other asynchronous work yet.
    bool isBusy();
    // Null without a file system.
    paTextureStream* getTextureStream() const { return m_stream; }

private:
    CBlobManager* m_blobs;
    paTextureStream* m_stream = nullptr;
};
