/*
 * Turns the current render target into image files, task pixel buffers or posters larger than the
 * screen. Requests are only queued when made; the frame code later calls serviceRequests with a
 * key, and the requests of that key are served from whatever is rendered at that moment. A poster
 * spans several renders: beginTiledRender fixes the grid, then nextTile, adjustProjection, drawing
 * and serviceRequests repeat per tile, and endTiledRender closes the files and drops the poster
 * requests. Grid, current tile and overlap are shared members, while each request carries its own
 * file and positions. The Lua wrappers at the end check names and sizes before anything is queued.
 */
#include "engine/render/targets/CScreenshotService.h"

#include "engine/core/base/paLog.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CScreenshotTask.h"
#include "engine/render/textures/CTexture2.h"
#include "platform/gfx/device.h"
#include "platform/gfx/fx/image_save.h"

#include <cstring>

namespace gfx = plat::gfx;

namespace {

constexpr uint32_t kWriteChunk = 32768;

// Assembles the value byte by byte, lowest first, so it depends neither on the alignment of p nor
// on the byte order of the machine.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Splits the data into writes of at most `piece` bytes: 70000 bytes with a piece of 32768 go out
// as 32768, 32768 and 4464. The first short write ends it with false, leaving what was already
// written in the file. Zero bytes succeed without a write.
bool writeAll(paFile* file, const uint8_t* data, size_t size, uint32_t piece)
{
    while (size > 0) {
        const uint32_t n = size < piece ? uint32_t(size) : piece;
        if (file->write(data, n) != n)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Render target 0 as B, G, R, A rows of width x 4 bytes, through a locked
// system-memory copy. Ten-bit targets are made eight-bit; float targets are
// refused (their values are no colours to save).
bool readTarget(gfx::Device* device, std::vector<uint8_t>* out, uint32_t* width, uint32_t* height)
{
    if (!device)
        return false;
    gfx::Surface* target = nullptr;
    if (device->getRenderTarget(0, &target) != gfx::Result::Ok)
        return false;
    // The description is taken by value, so its size and format stay usable for the copy and the
    // loops below.
    const gfx::SurfaceDesc desc = target->desc();
    bool ok = false;
    gfx::Surface* copy = nullptr;
    if (desc.format != gfx::Format::A8R8G8B8 && desc.format != gfx::Format::X8R8G8B8 &&
        desc.format != gfx::Format::A2R10G10B10) {
        paLogLine("screenshot: render target format %u has no colour bytes to save", uint32_t(desc.format));
    } else if (device->createOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::Pool::SystemMemory,
                                                   &copy) == gfx::Result::Ok &&
               device->getRenderTargetData(target, copy) == gfx::Result::Ok) {
        // The copy has the target's own size and format; this branch is reached only when both its
        // creation and the transfer into it succeeded.
        void* bits = nullptr;
        uint32_t pitch = 0;
        if (copy->lockRect(&bits, &pitch, gfx::kLockReadOnly) == gfx::Result::Ok) {
            out->resize(size_t(desc.width) * desc.height * 4);
            for (uint32_t y = 0; y < desc.height; ++y) {
                // Source rows are `pitch` bytes apart, which may be more than width x 4, so each
                // row is copied by itself into the tightly packed output.
                const uint8_t* src = static_cast<const uint8_t*>(bits) + size_t(y) * pitch;
                uint8_t* dst = out->data() + size_t(y) * desc.width * 4;
                if (desc.format != gfx::Format::A2R10G10B10) {
                    memcpy(dst, src, size_t(desc.width) * 4);
                    continue;
                }
                gfx::fx::tenBitToBgra8(src, dst, desc.width);
            }
            copy->unlockRect();
            *width = desc.width;
            *height = desc.height;
            ok = true;
        }
    }
    // Reached on success and failure alike. The copy may still be null here when the format was
    // refused or its creation failed, while the target was obtained above and needs its release on
    // each path.
    if (copy)
        copy->release();
    target->release();
    return ok;
}

} // namespace

// Gathers what serving needs from the renderer. The colour texture is null when there is no colour
// target; file saves and rectangle captures don't use it, but writeTile refuses a poster tile
// without it.
paScreenshotFrame screenshotFrameOf(const CRenderInterface& renderer)
{
    const CTexture2* colour = renderer.getColourTarget();
    return paScreenshotFrame{renderer.getDevice(), colour ? colour->getDeviceTexture() : nullptr,
                             renderer.getViewport().width, renderer.getViewport().height};
}

CScreenshotService::CScreenshotService() { m_requests.reserve(1); }

// Tasks are detached, not deleted, because they can outlive the service that queued them. A poster
// file is still open here only if the service goes away between the first tile and endTiledRender.
CScreenshotService::~CScreenshotService()
{
    for (Request& request : m_requests) {
        if (request.task)
            request.task->detach();
        closePoster(request);
    }
}

// ---- requests ---------------------------------------------------------------------------

const char* CScreenshotService::checkName(const char* name)
{
    // Null is tested first because the calls below read the string. The checks return a reason as
    // text, or null when the name is accepted.
    if (!name || !*name)
        return "the name is empty";
    if (strlen(name) > size_t(kNameCapacity))
        return "the name is too long";
    // Only a name that is exactly ".." is refused by the first test; dots inside a name, as in
    // "a..b.png", pass.
    if (strcmp(name, "..") == 0 || strchr(name, '/') || strchr(name, '\\'))
        return "the name must be a file name, without folders";
    return nullptr;
}

const char* CScreenshotService::checkBuffer(int32_t refWidth, int32_t refHeight, int32_t left, int32_t right,
                                            int32_t top, int32_t bottom)
{
    if (refWidth < 1 || refHeight < 1)
        return "the reference resolution must be at least 1 x 1";
    // The subtraction is done in 64 bits, since the sides of two extreme int32 values don't fit in
    // 32: right 2147483647 and left -2147483648 give 4294967295, which the upper limit then
    // refuses. Swapped edges give a side below 1 and are refused as well.
    const int64_t w = int64_t(right) - left, h = int64_t(bottom) - top;
    if (w < 1 || h < 1 || w > kMaxBufferSide || h > kMaxBufferSide)
        return "the rectangle must be 1 to 16384 pixels on each side";
    return nullptr;
}

// This size is used by checkPoster to judge a poster before it is rendered. The tile size actually
// used comes from beginTiledRender, and startTiledFile compares that with the viewport.
void CScreenshotService::setRenderSize(int32_t width, int32_t height)
{
    m_renderWidth = width;
    m_renderHeight = height;
}

const char* CScreenshotService::checkPoster(int32_t tiles, int32_t overlap) const
{
    if (tiles < 1)
        return "a poster needs at least 1 tile or sample per side";
    // Keeps both factors below positive, so the casts to unsigned can't wrap a negative
    // difference. A render size of 0 is refused here too, even with overlap 0, because 0 >= 0.
    if (overlap < 0 || overlap >= m_renderHeight || overlap >= m_renderWidth)
        return "the overlap must be at least 0 and less than the tile's side";
    // Each tile adds its side less the overlap. At 1920 x 1080 without overlap, 11 tiles per side
    // give 21120 x 11880 pixels or 1003622400 bytes, which fits in 1 GiB; 12 give 23040 x 12960 or
    // 1194393600 bytes, which does not.
    const uint64_t w = uint64_t(tiles) * uint64_t(m_renderWidth - overlap);
    const uint64_t h = uint64_t(tiles) * uint64_t(m_renderHeight - overlap);
    if (w * h * 4 + kBitmapHeaderBytes > kMaxPosterBytes)
        return "the poster would be larger than 1 GiB";
    return nullptr;
}

// Appends a zero-initialised request, so its file starts out null and startTiledFile knows that
// the first tile is still to come. The returned pointer points into the vector and holds only
// until the vector next changes.
CScreenshotService::Request* CScreenshotService::queue(const char* name, CScreenshotTask* task, int32_t key,
                                                      paFileSystem* files, bool tiled)
{
    Request request{};
    // The name is copied into the request because the caller's string need not live until the
    // request is served; snprintf cuts it to the array and terminates it.
    if (name)
        snprintf(request.name, sizeof request.name, "%s", name);
    request.task = task;
    request.key = key;
    request.fileSystem = files;
    request.tiled = tiled ? 1 : 0;
    m_requests.push_back(request);
    return &m_requests.back();
}

void CScreenshotService::screenshot(paFileSystem* files, const char* name, int32_t key)
{
    queue(name, nullptr, key, files, false);
}

// The queue and the caller share one task through plain pointers. A task that goes away before its
// capture has to be taken out with forgetTask, or the queue would keep a dangling pointer.
CScreenshotTask* CScreenshotService::screenshotToBuffer(int32_t refWidth, int32_t refHeight, int32_t left,
                                                        int32_t right, int32_t top, int32_t bottom, int32_t key)
{
    auto* task = new CScreenshotTask(this, refWidth, refHeight, left, right, top, bottom);
    queue("", task, key, nullptr, false);
    return task;
}

void CScreenshotService::tiledScreenshot(paFileSystem* files, const char* name, int32_t tiles, int32_t overlap,
                                         int32_t key)
{
    // The grid is one set of values for the service, not one per request: with several posters
    // queued before beginTiledRender, the last request decides the grid for all of them.
    m_requestedColumns = m_requestedRows = tiles;
    m_requestedOverlap = overlap;
    m_jittered = 0;
    queue(name, nullptr, key, files, true);
    m_tiledRenderRequested = true;
}

void CScreenshotService::jitteredScreenshot(paFileSystem* files, const char* name, int32_t samples, int32_t key)
{
    m_requestedColumns = m_requestedRows = samples;
    // A jittered poster uses the whole of each render, so it has no overlap. Its side is samples x
    // the render's side: 4 samples of a 1920 wide render make 7680 pixels.
    m_requestedOverlap = 0;
    m_jittered = 1;
    queue(name, nullptr, key, files, true);
    m_tiledRenderRequested = true;
}

// Removal takes constant time but changes the order of the requests, and it invalidates references
// to the removed slot. Removing the last request copies it onto itself before the pop, which does
// no harm.
void CScreenshotService::removeAt(size_t index)
{
    // The last request takes the removed one's place.
    m_requests[index] = m_requests.back();
    m_requests.pop_back();
}

void CScreenshotService::forgetTask(const CScreenshotTask* task)
{
    // The index stays put after a removal, because the slot now holds the former last request,
    // which has not been looked at yet.
    for (size_t i = 0; i < m_requests.size();) {
        if (m_requests[i].task == task)
            removeAt(i);
        else
            ++i;
    }
}

// ---- serving ----------------------------------------------------------------------------

void CScreenshotService::serviceRequests(CRenderInterface* renderer, int32_t key)
{
    if (renderer)
        serviceRequests(screenshotFrameOf(*renderer), key);
}

// Serves the requests of one key and removes those that are finished or failed. A poster request
// whose tile was written stays queued for the next tile and leaves only through endTiledRender or
// a failure.
void CScreenshotService::serviceRequests(const paScreenshotFrame& frame, int32_t key)
{
    for (size_t i = 0; i < m_requests.size();) {
        Request& request = m_requests[i];
        // Ordinary requests wait while a poster is being rendered, since the target then holds one
        // tile or a shifted sample instead of the normal picture. Poster requests in turn wait
        // until beginTiledRender.
        if (request.key != key || (request.tiled != 0) != m_tiledRenderActive) {
            ++i;
            continue;
        }
        if (request.tiled) {
            if (startTiledFile(frame, request)) {
                ++i;
                continue;
            }
            // A poster that failed is given up after this tile: its file is closed before removeAt
            // drops the only pointer to it.
            closePoster(request);
        } else if (request.task) {
            CScreenshotTask* task = request.task;
            captureRenderTargetRect(frame, task);
        } else {
            completeSave(frame, request);
        }
        // No increment: the former last request now sits at i and must be looked at in the next
        // round. `request` refers to that other request from here on, or to nothing if the list is
        // empty.
        removeAt(i);
    }
}

// Serves one plain file request. The caller removes it whatever the outcome, so a failure is
// logged and not tried again; a request without a file system is dropped without a log line.
void CScreenshotService::completeSave(const paScreenshotFrame& frame, Request& request)
{
    if (!request.fileSystem)
        return;
    paFile* file = request.fileSystem->open(request.name, 1, paFileSystem::kModeWrite);
    if (!file) {
        paLogLine("screenshot: \"%s\" cannot be opened for writing", request.name);
        return;
    }
    // The text after the last dot decides the format: "shot.v2.png" gives "png". A name without a
    // dot counts as its own extension.
    const char* dot = strrchr(request.name, '.');
    const char* extension = dot ? dot + 1 : request.name;
    if (!saveRenderTarget(frame, file, extension))
        paLogLine("screenshot: \"%s\" was not written in full", request.name);
    paFile::close(file);
}

bool CScreenshotService::saveRenderTarget(const paScreenshotFrame& frame, paFile* file, const char* extension)
{
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0;
    if (!readTarget(frame.device, &pixels, &w, &h))
        return false;
    if (strcmp(extension, "png") == 0) {
        // The rows arrive as B, G, R, A, while the encoder is given R, G, B, A, so the first and
        // third bytes are swapped. Alpha becomes 255, because what the target holds there need not
        // be opacity and would make the image see-through.
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const uint8_t b = pixels[i];
            pixels[i] = pixels[i + 2];
            pixels[i + 2] = b;
            pixels[i + 3] = 255;
        }
        std::vector<uint8_t> png;
        if (gfx::fx::encodePng(pixels.data(), w, h, size_t(w) * 4, gfx::fx::kPngDefaultLevel, &png) != gfx::Result::Ok)
            return false;
        return writeAll(file, png.data(), png.size(), kWriteChunk);
    }
    // Every extension other than exactly "png", in lower case, takes this path: an 18-byte header
    // followed by the rows as readTarget delivers them, in B, G, R, A order with their alpha
    // unchanged.
    uint8_t header[18] = {};
    header[2] = 2;
    header[7] = 32;
    // Width and height are stored as 16 bits each, low byte first: 1920 is 0x0780 and becomes
    // 0x80, 0x07.
    header[12] = uint8_t(w);
    header[13] = uint8_t(w >> 8);
    header[14] = uint8_t(h);
    header[15] = uint8_t(h >> 8);
    header[16] = 32;
    return writeAll(file, header, sizeof header, kWriteChunk) && writeAll(file, pixels.data(), pixels.size(), kWriteChunk);
}

// Copies a rectangle of render target 0 into the task's buffer. The rectangle is given in the
// task's reference resolution and the output has exactly its size, whatever the real target's
// size. The buffer must hold outW x outH x 4 bytes.
void CScreenshotService::captureRenderTargetRect(const paScreenshotFrame& frame, CScreenshotTask* task)
{
    const int32_t outW = task->right() - task->left(), outH = task->bottom() - task->top();
    gfx::Device* device = frame.device;
    gfx::Surface* target = nullptr;
    if (device && device->getRenderTarget(0, &target) == gfx::Result::Ok) {
        const gfx::SurfaceDesc desc = target->desc();
        // Maps reference coordinates to target pixels, rounding to the nearest for positive
        // values. With a reference width of 1280 on a 1920 wide target the scale is 1.5, so left
        // 100 becomes 150 and right 201 becomes 302.
        const float scaleX = float(desc.width) / float(task->width());
        const float scaleY = float(desc.height) / float(task->height());
        const gfx::Rect source{int32_t(float(task->left()) * scaleX + 0.5f), int32_t(float(task->top()) * scaleY + 0.5f),
                               int32_t(float(task->right()) * scaleX + 0.5f),
                               int32_t(float(task->bottom()) * scaleY + 0.5f)};
        gfx::Surface* scaled = nullptr;
        gfx::Surface* copy = nullptr;
        void* bits = nullptr;
        uint32_t pitch = 0;
        // The steps depend on each other, so the chain stops at the first failure: scale the
        // rectangle into a temporary target of the output size, copy that to system memory, then
        // lock it. Ten-bit targets are not taken here, unlike in readTarget.
        const bool read =
            (desc.format == gfx::Format::A8R8G8B8 || desc.format == gfx::Format::X8R8G8B8) &&
            device->createRenderTarget(uint32_t(outW), uint32_t(outH), desc.format, &scaled) == gfx::Result::Ok &&
            device->stretchRect(target, &source, scaled, nullptr, gfx::kFilterLinear) == gfx::Result::Ok &&
            device->createOffscreenPlainSurface(uint32_t(outW), uint32_t(outH), desc.format, gfx::Pool::SystemMemory,
                                                &copy) == gfx::Result::Ok &&
            device->getRenderTargetData(scaled, copy) == gfx::Result::Ok &&
            copy->lockRect(&bits, &pitch, gfx::kLockReadOnly) == gfx::Result::Ok;
        if (read) {
            for (int32_t y = 0; y < outH; ++y) {
                const uint8_t* src = static_cast<const uint8_t*>(bits) + size_t(y) * pitch;
                uint8_t* dst = task->pixels() + size_t(y) * size_t(outW) * 4;
                for (int32_t x = 0; x < outW; ++x) {
                    // Swaps the first and third bytes, so the task receives R, G, B, A with an
                    // opaque alpha.
                    dst[x * 4 + 0] = src[x * 4 + 2];
                    dst[x * 4 + 1] = src[x * 4 + 1];
                    dst[x * 4 + 2] = src[x * 4 + 0];
                    dst[x * 4 + 3] = 255;
                }
            }
            copy->unlockRect();
        }
        // After a partial failure only the surfaces that were created are non-null, so each is
        // tested before its release.
        if (copy)
            copy->release();
        if (scaled)
            scaled->release();
        target->release();
    }
    // A failed step leaves the buffer as it was; the capture still completes.
    task->complete(outW, outH);
}

// ---- posters ----------------------------------------------------------------------------

void CScreenshotService::beginTiledRender(int32_t tileWidth, int32_t tileHeight)
{
    // Copies the requested grid into the values used while tiles are drawn. The index starts at -1
    // because nextTile increments before use, so nextTile must be called once before the first
    // tile.
    m_overlap = m_requestedOverlap;
    m_tiledRenderActive = true;
    m_columns = m_requestedColumns;
    m_rows = m_requestedRows;
    m_tileIndex = -1;
    // Sizes below 1 become 1, since adjustProjection divides by them.
    m_tileWidth = tileWidth > 0 ? tileWidth : 1;
    m_tileHeight = tileHeight > 0 ? tileHeight : 1;
    m_tileScale[0] = m_jittered ? 1.0f : float(m_columns);
    m_tileScale[1] = m_jittered ? 1.0f : float(m_rows);
}

// Walks the grid row by row: with 3 columns, index 4 is column 1 of row 1. It returns false once
// the row reaches m_rows, so a 3 x 2 grid gives true six times. m_columns must be at least 1 for
// the division.
bool CScreenshotService::nextTile()
{
    ++m_tileIndex;
    m_tileColumn = m_tileIndex % m_columns;
    m_tileRow = m_tileIndex / m_columns;
    return m_tileRow < m_rows;
}

// Changes a finished projection matrix for the current tile and sets m_tileRect to the part of the
// full picture it shows. It multiplies elements 0 and 5 in place, so each tile must start from a
// fresh matrix.
void CScreenshotService::adjustProjection(float projection[16])
{
    if (!m_tiledRenderActive)
        return;
    const float c = float(m_columns), r = float(m_rows);
    const float tx = float(m_tileColumn), ty = float(m_tileRow);
    if (m_jittered) {
        // A pixel is 2 / width wide in clip space, so this moves the picture by a fraction of a
        // pixel. With 4 samples, columns 0 to 3 shift by 3/4, 2/4, 1/4 and 0 of a pixel, and the
        // view keeps its full extent.
        projection[8] = -2.0f * (c - 1.0f - tx) / (c * float(m_tileWidth));
        projection[9] = -2.0f * (r - 1.0f - ty) / (r * float(m_tileHeight));
        m_tileRect[0] = m_tileRect[1] = 0.0f;
        m_tileRect[2] = m_tileRect[3] = 1.0f;
        return;
    }
    // Position of the tile in tile widths, counted from the right. Each column moves on by 1 -
    // overlap / width: with 2 columns, width 640 and overlap 64, column 0 has vx 1 and column 1
    // has vx 0.1, so neighbours share a tenth of a tile.
    const float vx = (c - 1.0f - tx) + float(m_overlap) * tx / float(m_tileWidth);
    const float vy = (r - 1.0f - ty) + float(m_overlap) * ty / float(m_tileHeight);
    projection[0] *= c;
    projection[5] *= r;
    // Scaling by c enlarges the picture to c tiles and this offset brings the wanted one into
    // view. With 2 columns and no overlap, column 0 gets -1 and column 1 gets +1.
    projection[8] = (c - 1.0f) - 2.0f * vx;
    projection[9] = (r - 1.0f) - 2.0f * vy;
    // Screen x grows to the right while vx counts tiles from the right.
    m_tileRect[0] = (c - 1.0f - vx) / c;
    // Row 0 lies at the lower end of the picture: with 2 rows and no overlap it covers 0.5 to 1
    // and row 1 covers 0 to 0.5. This matches writeTile, which puts tile row 0 first in the
    // bitmap's pixel area.
    m_tileRect[1] = vy / r;
    m_tileRect[2] = (c - vx) / c;
    m_tileRect[3] = (vy + 1.0f) / r;
}

bool CScreenshotService::writeBitmapHeader(paFile* file, uint32_t width, uint32_t height)
{
    // Built in the write buffer and flushed once: the header is far smaller
    // than the buffer.
    std::vector<uint8_t> buffer(kWriteChunk);
    gfx::fx::writeBmpHeader(buffer.data(), width, height, 4875, 0x206E6957u); // 124 dots per inch, "Win "
    return file->write(buffer.data(), kBitmapHeaderBytes) == kBitmapHeaderBytes;
}

// Clearing the pointer makes a second call harmless and marks the request as having no open file.
void CScreenshotService::closePoster(Request& request)
{
    if (request.file) {
        paFile::close(request.file);
        request.file = nullptr;
    }
}

// On the first tile creates the file, its header and its full pixel area; on each tile then writes
// the tile. False means the poster is given up, and serviceRequests closes whatever was opened.
bool CScreenshotService::startTiledFile(const paScreenshotFrame& frame, Request& request)
{
    if (!request.file) {
        // writeTile expects images of exactly the size given to beginTiledRender, so a render of
        // another size is refused before a file is created.
        if (frame.viewportWidth != m_tileWidth || frame.viewportHeight != m_tileHeight) {
            paLogLine("poster \"%s\": the render is %dx%d, the tiles were set up for %dx%d", request.name,
                      frame.viewportWidth, frame.viewportHeight, m_tileWidth, m_tileHeight);
            return false;
        }
        const int32_t tw = m_tileWidth - m_overlap, th = m_tileHeight - m_overlap;
        // Overlap may be as large as the tile when the request did not go through checkPoster; the
        // side then counts as 0 here and the test below refuses the poster.
        const uint64_t w = uint64_t(m_columns) * uint64_t(tw > 0 ? tw : 0);
        const uint64_t h = uint64_t(m_rows) * uint64_t(th > 0 ? th : 0);
        if (tw <= 0 || th <= 0 || w * h * 4 + kBitmapHeaderBytes > kMaxPosterBytes) {
            paLogLine("poster \"%s\": %llux%llu pixels is no poster this service writes", request.name,
                      static_cast<unsigned long long>(w), static_cast<unsigned long long>(h));
            return false;
        }
        if (!request.fileSystem)
            return false;
        // Jittered posters need read access as well, because writeTile reads each row back and
        // merges new pixels into it. Plain tiles only overwrite.
        request.file = request.fileSystem->open(request.name, 1,
                                                m_jittered ? paFileSystem::kModeReadWrite : paFileSystem::kModeWrite);
        if (!request.file) {
            paLogLine("poster \"%s\" cannot be opened for writing", request.name);
            return false;
        }
        if (!writeBitmapHeader(request.file, uint32_t(w), uint32_t(h)))
            return false;
        // Positions are taken from the file itself after the header, and each tile's offsets are
        // counted from this one.
        request.pixelDataPosition = request.file->tell();
        request.rowStride = int32_t(w * 4);
        // The pixel area is written once ahead, so that tiles only overwrite.
        const std::vector<uint8_t> zeros(kWriteChunk, 0);
        for (uint64_t left = w * h * 4; left > 0;) {
            const uint32_t n = left < kWriteChunk ? uint32_t(left) : kWriteChunk;
            if (request.file->write(zeros.data(), n) != n)
                return false;
            left -= n;
        }
        request.endPosition = request.file->tell();
    }
    return writeTile(frame, request);
}

// Saves the colour texture as a bitmap in memory, checks it and copies its pixels to their place
// in the poster file. Source rows keep the bitmap's order, so rows of tile and poster run in the
// same direction.
bool CScreenshotService::writeTile(const paScreenshotFrame& frame, Request& request)
{
    std::vector<uint8_t> bmp;
    if (!frame.colourTexture || gfx::fx::saveTextureToBmp(frame.colourTexture, &bmp) != gfx::Result::Ok ||
        bmp.size() < gfx::fx::kBmpHeaderBytes || bmp[0] != 'B' || bmp[1] != 'M') {
        paLogLine("poster \"%s\": the colour target cannot be saved", request.name);
        return false;
    }
    // Bitmap header fields: byte 10 holds the offset of the pixels, 18 the width, 22 the height
    // and 28 the bits per pixel. The sum below is taken in 64 bits, so that large header values
    // can't wrap past the size test.
    const uint32_t offset = get32(bmp.data() + 10);
    const uint32_t bw = get32(bmp.data() + 18), bh = get32(bmp.data() + 22);
    const uint32_t bits = uint32_t(bmp[28]) | uint32_t(bmp[29]) << 8;
    if (bw != uint32_t(m_tileWidth) || bh != uint32_t(m_tileHeight) || bits != 32 ||
        uint64_t(offset) + uint64_t(bw) * bh * 4 > bmp.size()) {
        paLogLine("poster \"%s\": a %ux%u image of %u bits is no %dx%d tile", request.name, bw, bh, bits, m_tileWidth,
                  m_tileHeight);
        return false;
    }
    const uint8_t* pixels = bmp.data() + offset;
    const size_t sourceStride = size_t(bw) * 4;
    paFile* file = request.file;
    if (!m_jittered) {
        // Half the overlap is cut at the start of rows and columns and the rest at the end: an
        // overlap of 65 drops 32 pixels first and 33 last. What remains of neighbouring tiles
        // meets without a gap.
        const int32_t half = m_overlap / 2;
        const int32_t rows = m_tileHeight - m_overlap, columns = m_tileWidth - m_overlap;
        for (int32_t i = 0; i < rows; ++i) {
            // With tiles 1080 high and an overlap of 80, each contributes 1000 rows, so row 0 of
            // tile row 1 lands on poster row 1000. The column adds its share in bytes, 4 per
            // pixel.
            const int64_t at = request.pixelDataPosition + int64_t(m_tileRow * rows + i) * request.rowStride +
                               int64_t(m_tileColumn) * columns * 4;
            const uint8_t* from = pixels + size_t(half + i) * sourceStride + size_t(half) * 4;
            if (!file->seek(at, paFileSystem::kSeekBegin) || file->write(from, uint32_t(columns) * 4) != uint32_t(columns) * 4)
                return false;
        }
        return true;
    }
    // Each poster row takes one source row of this sample, every c-th pixel.
    std::vector<uint8_t> run(size_t(m_columns) * sourceStride);
    // Interleaves the samples: source pixel (x, r) goes to poster column x x columns + tile column
    // and row r x rows + tile row. With 4 samples per side, pixel (10, 5) of tile (2, 1) lands at
    // (42, 21).
    for (uint32_t r = 0; r < bh; ++r) {
        const int64_t at = request.pixelDataPosition + (int64_t(m_rows) * r + m_tileRow) * request.rowStride;
        if (!file->seek(at, paFileSystem::kSeekBegin) || file->read(run.data(), uint32_t(run.size())) != run.size())
            return false;
        const uint8_t* from = pixels + size_t(r) * sourceStride;
        for (uint32_t x = 0; x < bw; ++x)
            memcpy(run.data() + (size_t(x) * m_columns + m_tileColumn) * 4, from + size_t(x) * 4, 4);
        // The read moved the file position past the row, so it is set back before the merged row
        // is written over it.
        if (!file->seek(at, paFileSystem::kSeekBegin) || file->write(run.data(), uint32_t(run.size())) != run.size())
            return false;
    }
    return true;
}

// Ends the poster render: removes all poster requests, whatever their key and whether or not they
// were served, and puts the tile state back to one tile covering the whole picture. Ordinary
// requests stay and can be served again.
void CScreenshotService::endTiledRender()
{
    for (size_t i = 0; i < m_requests.size();) {
        Request& request = m_requests[i];
        if (!request.tiled) {
            ++i;
            continue;
        }
        // The last tile leaves the position somewhere inside the pixel area, so it is moved to the
        // recorded end before the file is closed.
        if (request.file)
            request.file->seek(request.endPosition, paFileSystem::kSeekBegin);
        closePoster(request);
        removeAt(i);
    }
    m_tileRect[0] = m_tileRect[1] = 0.0f;
    m_tileRect[2] = m_tileRect[3] = 1.0f;
    m_tileColumn = m_tileRow = 0;
    m_columns = m_rows = 1;
    m_tileScale[0] = m_tileScale[1] = 1.0f;
    m_tileIndex = 0;
    m_overlap = 0;
    m_tiledRenderActive = m_tiledRenderRequested = false;
}

// ---- Lua --------------------------------------------------------------------------------

namespace {

// Refused names and sizes are the script's mistake: Lua errors before
// anything reaches the file system.
const char* checkedName(lua_State* L, const char* call, const paString& name)
{
    if (const char* why = CScreenshotService::checkName(name.c_str()))
        luaL_error(L, "CScreenshotService.%s: %s", call, why);
    return name.c_str();
}

// Refuses values that don't fit in 32 bits instead of cutting them: 4294967297 would otherwise
// turn into 1 and pass the later checks. luaErrorf reports the call's name with the value.
int32_t toInt(lua_State* L, const char* call, paLuaInteger value)
{
    if (value.value < INT32_MIN || value.value > INT32_MAX)
        luaErrorf(L, "CScreenshotService.%s: %lld is out of range", call, static_cast<long long>(value.value));
    return int32_t(value.value);
}

void luaScreenshot(CScreenshotService& service, lua_State* L, paFileSystem* files, const paString& name,
                   paLuaInteger key)
{
    service.screenshot(files, checkedName(L, "screenshot", name), toInt(L, "screenshot", key));
}

CScreenshotTask* luaScreenshotToBuffer(CScreenshotService& service, lua_State* L, paLuaInteger refWidth,
                                       paLuaInteger refHeight, paLuaInteger left, paLuaInteger right,
                                       paLuaInteger top, paLuaInteger bottom, paLuaInteger key)
{
    const char* call = "screenshotToBuffer";
    const int32_t rw = toInt(L, call, refWidth), rh = toInt(L, call, refHeight);
    const int32_t l = toInt(L, call, left), r = toInt(L, call, right), t = toInt(L, call, top),
                  b = toInt(L, call, bottom);
    if (const char* why = CScreenshotService::checkBuffer(rw, rh, l, r, t, b))
        luaL_error(L, "CScreenshotService.%s: %s", call, why);
    // The key is converted while the arguments are evaluated, so a key out of range raises its
    // error before a task is allocated or queued.
    CScreenshotTask* task = service.screenshotToBuffer(rw, rh, l, r, t, b, toInt(L, call, key));
    task->giveToScript();
    return task;
}

void luaTiledScreenshot(CScreenshotService& service, lua_State* L, paFileSystem* files, const paString& name,
                        paLuaInteger tiles, paLuaInteger overlap, paLuaInteger key)
{
    const char* call = "tiledScreenshot";
    const int32_t n = toInt(L, call, tiles), o = toInt(L, call, overlap);
    const char* checked = checkedName(L, call, name);
    // Name and grid are both checked before the call, since tiledScreenshot itself queues whatever
    // it is given and changes the shared grid at once.
    if (const char* why = service.checkPoster(n, o))
        luaL_error(L, "CScreenshotService.%s: %s", call, why);
    service.tiledScreenshot(files, checked, n, o, toInt(L, call, key));
}

void luaJitteredScreenshot(CScreenshotService& service, lua_State* L, paFileSystem* files, const paString& name,
                           paLuaInteger samples, paLuaInteger key)
{
    const char* call = "jitteredScreenshot";
    const int32_t n = toInt(L, call, samples);
    const char* checked = checkedName(L, call, name);
    if (const char* why = service.checkPoster(n, 0))
        luaL_error(L, "CScreenshotService.%s: %s", call, why);
    service.jitteredScreenshot(files, checked, n, toInt(L, call, key));
}

} // namespace

paLuaClassInfo g_CScreenshotServiceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCScreenshotService, g_CScreenshotServiceRegistration);

void luaRegisterCScreenshotService(paLuaTableScope& scope)
{
    // screenshotToBuffer hands a CScreenshotTask to the script, so that class is registered ahead
    // of the service.
    luaRunClassRegistration(scope, g_CScreenshotTaskRegistration);
    luaBeginClass<CScreenshotService>(scope, "CScreenshotService")
        .method("screenshot", luaScreenshot)
        .method("screenshotToBuffer", luaScreenshotToBuffer)
        .method("tiledScreenshot", luaTiledScreenshot)
        .method("jitteredScreenshot", luaJitteredScreenshot)
        .property("hasTiledRenderRequest", &CScreenshotService::hasTiledRenderRequest)
        .property("hasRenderRequest", &CScreenshotService::hasRenderRequest);
}
