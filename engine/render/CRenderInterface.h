#pragma once
// The renderer, as far as what draws through it needs it yet. There is no
// device: nothing is drawn, and every request is recorded instead, so tests
// can see what would have been.
#include <cstdint>

class CTexture2;

class CRenderInterface {
public:
    static constexpr uint32_t kClearTarget = 1;

    // What the last picture request asked for.
    struct Picture {
        const CTexture2* texture;
        float x, y, width, height; // screen pixels
        float colourScale;         // 0 black .. 1 full colour
    };

    // The headless screen.
    int32_t getScreenWidth() const { return 1280; }
    int32_t getScreenHeight() const { return 720; }

    void clear(uint32_t flags)
    {
        ++m_clearCount;
        m_lastClearFlags = flags;
    }
    void drawPicture(const CTexture2* texture, float x, float y, float width, float height, float colourScale)
    {
        ++m_pictureCount;
        m_lastPicture = Picture{texture, x, y, width, height, colourScale};
    }

    int32_t getClearCount() const { return m_clearCount; }
    uint32_t getLastClearFlags() const { return m_lastClearFlags; }
    int32_t getPictureCount() const { return m_pictureCount; }
    const Picture& getLastPicture() const { return m_lastPicture; }

private:
    int32_t m_clearCount = 0;
    uint32_t m_lastClearFlags = 0;
    int32_t m_pictureCount = 0;
    Picture m_lastPicture{};
};
