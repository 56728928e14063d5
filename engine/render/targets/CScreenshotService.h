#pragma once
// Captures of rendered frames for scripts: screenshots saved as PNG or TGA,
// captures of a rectangle into a task's memory, and posters made of many
// renders of one frame, written as one 32-bit BMP. Scripts queue requests;
// the frame serves them at fixed points, each with its key. For a poster the
// frame renderer renders once per tile (beginTiledRender, nextTile,
// endTiledRender), taking the adjusted projection and the tile's part of
// the view from here.
//
// Tiles are as large as the render that makes them (its viewport): a
// poster of c x c tiles of w x h pixels sharing `overlap` is
// c (w - overlap) x c (h - overlap). A tiled render's tile (tx, ty) shows
// the part of the view from x = (c - 1 - vx) / c to (c - vx) / c and
// y = vy / c to (vy + 1) / c (x right, y down), and lands in the poster at
// the same place. A jittered render shifts each sample by a fraction of a
// pixel and interleaves them: poster pixel (X, Y) comes from sample
// (X mod c, Y mod c).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <vector>

class CRenderInterface;
class CScreenshotTask;
class paFile;
class paFileSystem;
namespace plat::gfx {
class Device;
class Texture;
}

// What the serving points read of the frame: the device (its render target
// 0), the current colour target's device texture and the viewport size.
struct paScreenshotFrame {
    plat::gfx::Device* device;
    plat::gfx::Texture* colourTexture;
    int32_t viewportWidth, viewportHeight;
};
paScreenshotFrame screenshotFrameOf(const CRenderInterface& renderer);

class CScreenshotService {
public:
    static constexpr int32_t kMaxBufferSide = 16384;
    static constexpr uint64_t kMaxPosterBytes = 1ull << 30;
    static constexpr uint32_t kBitmapHeaderBytes = 122;
    static constexpr int32_t kNameCapacity = 260;

    struct Request {
        char name[kNameCapacity + 1]; // empty for a buffer request
        CScreenshotTask* task;
        int32_t key;
        paFileSystem* fileSystem;
        paFile* file; // a poster's, open from its first tile to the end
        int32_t rowStride;
        int64_t pixelDataPosition;
        int64_t endPosition;
        uint8_t tiled;
    };

    CScreenshotService();
    ~CScreenshotService();
    CScreenshotService(const CScreenshotService&) = delete;
    CScreenshotService& operator=(const CScreenshotService&) = delete;

    // ---- requests; the arguments are checked (checkName, the bounds below) ----
    void screenshot(paFileSystem* files, const char* name, int32_t key);
    // A new task (the caller's) queued for the rectangle.
    CScreenshotTask* screenshotToBuffer(int32_t refWidth, int32_t refHeight, int32_t left, int32_t right, int32_t top,
                                        int32_t bottom, int32_t key);
    void tiledScreenshot(paFileSystem* files, const char* name, int32_t tiles, int32_t overlap, int32_t key);
    void jitteredScreenshot(paFileSystem* files, const char* name, int32_t samples, int32_t key);

    // Why a request's arguments are refused, or null.
    static const char* checkName(const char* name);
    static const char* checkBuffer(int32_t refWidth, int32_t refHeight, int32_t left, int32_t right, int32_t top,
                                   int32_t bottom);
    // For a poster of `tiles` per side over tiles of the render size.
    const char* checkPoster(int32_t tiles, int32_t overlap) const;
    // The size the tile renders will have; checkPoster measures with it.
    void setRenderSize(int32_t width, int32_t height);

    bool hasTiledRenderRequest() const { return m_tiledRenderRequested; }
    bool hasRenderRequest() const { return !m_requests.empty(); }
    int32_t requestCount() const { return int32_t(m_requests.size()); }
    const Request& request(int32_t index) const { return m_requests[size_t(index)]; }

    // ---- serving ----
    void serviceRequests(const paScreenshotFrame& frame, int32_t key);
    void serviceRequests(CRenderInterface* renderer, int32_t key);

    // Tile renders of `tileWidth` x `tileHeight` (the render's viewport).
    void beginTiledRender(int32_t tileWidth, int32_t tileHeight);
    bool nextTile();
    // Changes m00, m11, m20 and m21 of a projection (rows of four, w = -z)
    // for the current tile; only while a poster render is active.
    void adjustProjection(float projection[16]);
    const float* tileRect() const { return m_tileRect; }
    const float* tileScale() const { return m_tileScale; }
    bool isTiledRenderActive() const { return m_tiledRenderActive; }
    bool isJitteredRenderActive() const { return m_tiledRenderActive && m_jittered; }
    int32_t tileColumn() const { return m_tileColumn; }
    int32_t tileRow() const { return m_tileRow; }
    void endTiledRender();

    // Render target 0 into the file: PNG for the extension "png", else TGA.
    static bool saveRenderTarget(const paScreenshotFrame& frame, paFile* file, const char* extension);
    // Render target 0's rectangle, scaled, into the task's pixels.
    static void captureRenderTargetRect(const paScreenshotFrame& frame, CScreenshotTask* task);

    // A task going away leaves the queue.
    void forgetTask(const CScreenshotTask* task);

private:
    Request* queue(const char* name, CScreenshotTask* task, int32_t key, paFileSystem* files, bool tiled);
    void removeAt(size_t index);
    void completeSave(const paScreenshotFrame& frame, Request& request);
    bool startTiledFile(const paScreenshotFrame& frame, Request& request);
    bool writeBitmapHeader(paFile* file, uint32_t width, uint32_t height);
    bool writeTile(const paScreenshotFrame& frame, Request& request);
    void closePoster(Request& request);

    std::vector<Request> m_requests;
    int32_t m_tileColumn = 0, m_tileRow = 0;
    int32_t m_columns = 1, m_rows = 1;
    int32_t m_requestedColumns = 1, m_requestedRows = 1;
    bool m_tiledRenderActive = false;
    bool m_tiledRenderRequested = false;
    int32_t m_overlap = 0;
    int32_t m_requestedOverlap = 0;
    int32_t m_tileIndex = -1;
    float m_tileRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_tileScale[2] = {1.0f, 1.0f};
    int32_t m_jittered = 1;
    int32_t m_tileWidth = 1280, m_tileHeight = 720; // of the render in progress
    int32_t m_renderWidth = 1280, m_renderHeight = 720;
};

PA_LUA_CLASS(CScreenshotService, g_CScreenshotServiceClassInfo);
extern int32_t g_CScreenshotServiceRegistration;
// "CScreenshotService": screenshot, screenshotToBuffer, tiledScreenshot,
// jitteredScreenshot; properties hasTiledRenderRequest, hasRenderRequest.
// Names and sizes that are refused are Lua errors.
void luaRegisterCScreenshotService(paLuaTableScope& scope);
