#pragma once
// The legal screens shown while the program starts: the pictures of the
// pack "ui/pregame/legal.texpack", one after another through a slideshow.
// The application keeps calling load until it answers true, draws them each
// pass and completes its start-up once they are done.
//
// A pack that cannot be read (missing, or its read failed) gives no screens:
// the sequence is done at once rather than waiting for it for ever.
#include "engine/render/screens/paTextureSlideshow.h"

#include <cstdint>

class CRenderInterface;
class CTexturePack;
class paTextureManager;

class paLegalScreens : public paSlideshowSource {
public:
    static constexpr int32_t kCapacity = 7;
    static constexpr float kHoldSeconds = 4.5f;
    static constexpr float kFadeSeconds = 0.4f;

    // Starts reading the pack (null: no textures, no screens).
    explicit paLegalScreens(paTextureManager* textures);
    // Releases the screens and the pack.
    ~paLegalScreens() override;
    paLegalScreens(const paLegalScreens&) = delete;
    paLegalScreens& operator=(const paLegalScreens&) = delete;

    // False while the pack is still being read; once it has arrived (or
    // failed) takes the screens and starts the slideshow, and is true from
    // then on.
    bool load();
    void update(CRenderInterface* renderer, float deltaSeconds);
    // True once the slideshow has gone past the last screen.
    bool isDone() const;

    // The slideshow's source: the next screen, or null after the last.
    CTexture2* next() override;

private:
    friend class paLegalScreensTestPeer; // what only tests read
    int32_t m_current = -1;
    int32_t m_count = 0;
    CTexture2* m_screens[kCapacity] = {};
    paTextureSlideshow* m_slideshow = nullptr;
    CTexturePack* m_pack = nullptr;
    paTextureManager* m_textures;
};
