#pragma once
// The renderer, as far as what draws through it needs it yet. There is no
// device: nothing is drawn, and every request is recorded instead, so tests
// can see what would have been.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CJobManager;
class CRenderTarget;
class CTexture2;
class paWindow;
struct paDisplayMode;

class CRenderInterface {
public:
    static constexpr uint32_t kClearTarget = 1;
    // The format code of the display's colour buffer; the other codes the
    // render targets use (0, 2, 3, 4) name the other formats.
    static constexpr int32_t kDisplayFormat = 1;

    // What the last picture request asked for.
    struct Picture {
        const CTexture2* texture;
        float x, y, width, height; // screen pixels
        float colourScale;         // 0 black .. 1 full colour
    };
    struct Viewport {
        int32_t x, y, width, height;
    };

    // The primary render interface's id: the first one made and not yet gone.
    static constexpr int32_t kPrimaryId = 1;

    CRenderInterface() = default;
    ~CRenderInterface();
    CRenderInterface(const CRenderInterface&) = delete;
    CRenderInterface& operator=(const CRenderInterface&) = delete;
    // Null for any id but the primary's, or when there is none.
    static CRenderInterface* findById(int32_t id);

    // Makes the device for the window. The headless device always can.
    bool create(paWindow* window, const paDisplayMode& mode);

    // Window client coordinates to screen coordinates: x' = (x - offsetX) *
    // scaleX, y' = (y - offsetY) * scaleY (headless: unchanged).
    void setWindowToScreen(float offsetX, float offsetY, float scaleX, float scaleY)
    {
        m_windowOffset[0] = offsetX;
        m_windowOffset[1] = offsetY;
        m_windowScale[0] = scaleX;
        m_windowScale[1] = scaleY;
    }
    void windowToScreen(float* x, float* y) const
    {
        *x = (*x - m_windowOffset[0]) * m_windowScale[0];
        *y = (*y - m_windowOffset[1]) * m_windowScale[1];
    }
    // Whether frames may be drawn and presented (a device exists and is not lost).
    bool canRender() const { return m_created; }
    int32_t getDisplayFormat() const { return kDisplayFormat; }

    // The headless screen.
    int32_t getScreenWidth() const { return 1280; }
    int32_t getScreenHeight() const { return 720; }

    void setJobManager(CJobManager* jobs) { m_jobs = jobs; }
    CJobManager* getJobManager() const { return m_jobs; }

    void setClearValues(float r, float g, float b, float a)
    {
        m_clearValues[0] = r;
        m_clearValues[1] = g;
        m_clearValues[2] = b;
        m_clearValues[3] = a;
    }
    void beginScene(bool clearFirst)
    {
        ++m_sceneCount;
        if (clearFirst)
            clear(kClearTarget);
    }
    void endScene() { ++m_endSceneCount; }
    void present() { ++m_presentCount; }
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

    // The colour and second targets drawn into; null clears them.
    void setCurrentTargets(CRenderTarget* colour, CRenderTarget* second)
    {
        m_colourTarget = colour;
        m_secondTarget = second;
    }
    void resetViewportState() { m_viewport = Viewport{0, 0, 0, 0}; }
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) { m_viewport = Viewport{x, y, width, height}; }

    int32_t getClearCount() const { return m_clearCount; }
    uint32_t getLastClearFlags() const { return m_lastClearFlags; }
    int32_t getPictureCount() const { return m_pictureCount; }
    const Picture& getLastPicture() const { return m_lastPicture; }
    int32_t getSceneCount() const { return m_sceneCount; }
    int32_t getPresentCount() const { return m_presentCount; }
    const float* getClearValues() const { return m_clearValues; }
    CRenderTarget* getColourTarget() const { return m_colourTarget; }
    CRenderTarget* getSecondTarget() const { return m_secondTarget; }
    const Viewport& getViewport() const { return m_viewport; }

private:
    bool m_created = false;
    CJobManager* m_jobs = nullptr;
    int32_t m_clearCount = 0;
    uint32_t m_lastClearFlags = 0;
    int32_t m_pictureCount = 0;
    int32_t m_sceneCount = 0;
    int32_t m_endSceneCount = 0;
    int32_t m_presentCount = 0;
    float m_clearValues[4] = {};
    Picture m_lastPicture{};
    CRenderTarget* m_colourTarget = nullptr;
    CRenderTarget* m_secondTarget = nullptr;
    Viewport m_viewport{0, 0, 0, 0};
    float m_windowOffset[2] = {0.0f, 0.0f};
    float m_windowScale[2] = {1.0f, 1.0f};
};

PA_LUA_CLASS(CRenderInterface, g_CRenderInterfaceClassInfo);
extern int32_t g_CRenderInterfaceRegistration;
// The class has no Lua members yet: scripts can hold the renderer and pass it on.
void luaRegisterCRenderInterface(paLuaTableScope& scope);
