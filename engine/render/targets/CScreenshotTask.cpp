/*
 * Owns the pixel buffer of one rectangle capture, saves it as a PNG file and exposes both to Lua.
 * The constructor sizes the buffer from the rectangle, the screenshot service fills it, and
 * complete() replaces the reference resolution with the size of the image that arrived. The save
 * therefore makes sense only after complete(), which the Lua wrapper enforces and the C++ method
 * leaves to its buffer size check.
 */
#include "engine/render/targets/CScreenshotTask.h"

#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/files/paHomeFolders.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/targets/CScreenshotService.h"
#include "platform/gfx/fx/image_save.h"
#include "platform/sys/shell.h"

#include <vector>

// The byte size follows from the rectangle, not the reference resolution: left 100, right 300, top
// 50 and bottom 150 give 200 x 100 x 4 = 80,000 bytes.
CScreenshotTask::CScreenshotTask(CScreenshotService* service, int32_t refWidth, int32_t refHeight, int32_t left,
                                 int32_t right, int32_t top, int32_t bottom)
    : paLuaObjectHandle(this), m_service(service), m_size((right - left) * (bottom - top) * 4), m_width(refWidth),
      m_height(refHeight), m_left(left), m_right(right), m_top(top), m_bottom(bottom)
{
    // Zeroed, so a script that reads the buffer before the capture is served finds zeros and not
    // old heap contents.
    m_pixels = static_cast<uint8_t*>(paAllocZeroed(m_size, 1));
}

CScreenshotTask::~CScreenshotTask()
{
    if (m_service)
        m_service->forgetTask(this);
    paFree(m_pixels);
}

void CScreenshotTask::complete(int32_t width, int32_t height)
{
    // m_size keeps the allocated byte count, so a smaller image leaves the end of the buffer
    // unused.
    m_width = width;
    m_height = height;
    m_complete = true;
}

bool CScreenshotTask::saveAsPng(paFileSystem* files, const char* name, bool open) const
{
    paFixedString260 path;
    if (!files || !getScreenshotFolderPath(path) || path.appendFormat("/%s.png", name) < 0)
        return false;
    std::vector<uint8_t> png;
    // The 64-bit product cannot wrap before it is compared. Without a completed capture the size
    // may still be the reference resolution: 1280 x 720 x 4 = 3,686,400 bytes is refused against a
    // buffer of 80,000.
    if (m_width < 1 || m_height < 1 || int64_t(m_width) * m_height * 4 > m_size ||
        plat::gfx::fx::encodePng(m_pixels, uint32_t(m_width), uint32_t(m_height), size_t(m_width) * 4,
                                 plat::gfx::fx::kPngDefaultLevel, &png) != plat::gfx::Result::Ok)
        return false;
    // Opened after the encoding has succeeded, so a failed encode does not leave an empty file
    // behind.
    paFile* file = files->open(path.c_str(), 1, paFileSystem::kModeWrite);
    if (!file)
        return false;
    bool written = true;
    // 2,500 bytes go out as 1,024, 1,024 and 452. A short write ends the loop, and the file is
    // closed either way.
    for (size_t at = 0; at < png.size();) {
        const uint32_t n = png.size() - at < 1024 ? uint32_t(png.size() - at) : 1024u;
        if (file->write(png.data() + at, n) != n) {
            written = false;
            break;
        }
        at += n;
    }
    paFile::close(file);
    if (open)
        plat::shellOpen(path.c_str());
    return written;
}

// ---- Lua --------------------------------------------------------------------------------

const paLuaClassInfo* CScreenshotTask::pushClassTable(lua_State* L)
{
    return luaPushHandleClassTable(L, &g_CScreenshotTaskClassInfo);
}

namespace {

// The task's value dies with it, so a disposed task cannot be used again.
void taskDispose(CScreenshotTask* task, lua_State* L) { luaDisposeScriptHandle(L, task, "CScreenshotTask"); }

// The pixels cross as the task itself: a value that is checked whenever it
// is used, where a bare address would outlive a disposed task.
CScreenshotTask* taskBuffer(CScreenshotTask& task) { return &task; }

bool taskSaveAsPng(CScreenshotTask& task, lua_State* L, paFileSystem* files, const paString& name, bool open)
{
    // luaL_error does not return, so a refused name or an unserved capture ends the call here;
    // failures of the save itself come back to the script as false.
    if (const char* why = CScreenshotService::checkName(name.c_str()))
        luaL_error(L, "CScreenshotTask.saveAsPng: %s", why);
    if (!task.isComplete())
        luaL_error(L, "CScreenshotTask.saveAsPng: the capture has not been made yet");
    return task.saveAsPng(files, name.c_str(), open);
}

} // namespace

paLuaClassInfo g_CScreenshotTaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCScreenshotTask, g_CScreenshotTaskRegistration);

void luaRegisterCScreenshotTask(paLuaTableScope& scope)
{
    luaBeginClass<CScreenshotTask>(scope, "CScreenshotTask")
        .property("complete", &CScreenshotTask::isComplete)
        .property("buffer", taskBuffer)
        .property("bufferSize", &CScreenshotTask::size)
        .property("width", &CScreenshotTask::width)
        .property("height", &CScreenshotTask::height)
        .property("left", &CScreenshotTask::left)
        .property("right", &CScreenshotTask::right)
        .property("top", &CScreenshotTask::top)
        .property("bottom", &CScreenshotTask::bottom)
        .method("dispose", taskDispose)
        .method("saveAsPng", taskSaveAsPng);
}
