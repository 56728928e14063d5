#pragma once
// A full-screen picture sequence (the legal screens): each picture fades in
// from black, holds, fades out to black, and the source's next picture
// follows. The sequence is done when the source has no next picture.
#include <memory>

class CRenderInterface;
class CTexture2;
class paScreenTexture;

// Where the pictures come from; the source keeps them alive while shown.
class paSlideshowSource {
public:
    virtual ~paSlideshowSource() = default;
    // The next picture, or null when there is none.
    virtual CTexture2* next() = 0;
};

class paTextureSlideshow {
public:
    // Takes the source's first picture.
    paTextureSlideshow(paSlideshowSource* source, float holdSeconds, float fadeSeconds);
    ~paTextureSlideshow();
    paTextureSlideshow(const paTextureSlideshow&) = delete;
    paTextureSlideshow& operator=(const paTextureSlideshow&) = delete;

    // Advances by delta seconds, then clears the whole viewport (colour,
    // depth and stencil) to opaque black and draws the current picture
    // centred in it, scaled down to fit, faded by getColourScale. Once done,
    // only clears.
    void update(float deltaSeconds, CRenderInterface* renderer);
    // No picture and no source from now on.
    void stop();
    bool isDone() const { return m_current == nullptr; }

    CTexture2* getCurrent() const { return m_current; }
    // From 0 (black) up to 1 over the first fade time, back to 0 over the
    // fade after the hold.
    float getColourScale() const;

private:
    paSlideshowSource* m_source;
    CTexture2* m_current;
    float m_hold;
    float m_fade;
    float m_elapsed = 0.0f;
    float m_fadeElapsed = 0.0f;
    // Kept from the first picture drawn until the slideshow goes, and with
    // it the screen textures' shared scene objects: made once, not every
    // frame, and never destroyed while the legal screens show, when the
    // init thread runs scripts and the objects' destructors would reach
    // into the script bridge it serves.
    std::unique_ptr<paScreenTexture> m_picture;
};
