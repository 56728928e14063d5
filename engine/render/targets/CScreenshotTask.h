#pragma once
// A capture of a screen rectangle into memory, made for a script by the
// screenshot service: the rectangle is given in a reference resolution and
// scaled to the target's, and the pixels arrive as R, G, B, 255 once the
// capture is served. The task is the script's: dispose (or the collector)
// ends it, and a task still queued leaves the queue first so that nothing
// writes into its freed pixels.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaObjectHandle.h"

#include <cstdint>

class CScreenshotService;
class paFileSystem;

class CScreenshotTask final : public paLuaObjectHandle {
public:
    // The buffer holds (right - left) x (bottom - top) pixels of 4 bytes;
    // the caller has checked the sizes.
    CScreenshotTask(CScreenshotService* service, int32_t refWidth, int32_t refHeight, int32_t left, int32_t right,
                    int32_t top, int32_t bottom);
    ~CScreenshotTask() override;

    uint8_t* pixels() const { return m_pixels; }
    int32_t size() const { return m_size; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t left() const { return m_left; }
    int32_t right() const { return m_right; }
    int32_t top() const { return m_top; }
    int32_t bottom() const { return m_bottom; }
    bool isComplete() const { return m_complete; }
    // The capture's result: its size replaces the reference resolution.
    void complete(int32_t width, int32_t height);
    // The service is going: the task stays, with no queue to leave.
    void detach() { m_service = nullptr; }

    // "<screenshot folder>/<name>.png": the pixels as PNG, written in pieces
    // of 1,024 bytes until one fails, then opened with the desktop's handler
    // when `open` is set. False when nothing could be written in full. The
    // name is checked by the caller (no separators, not "..").
    bool saveAsPng(paFileSystem* files, const char* name, bool open) const;

    const paLuaClassInfo* pushClassTable(lua_State* L) override;

private:
    CScreenshotService* m_service; // lifetime: detached by the service before it goes
    uint8_t* m_pixels;
    int32_t m_size;
    int32_t m_width, m_height;
    int32_t m_left, m_right, m_top, m_bottom;
    bool m_complete = false;
};

PA_LUA_CLASS(CScreenshotTask, g_CScreenshotTaskClassInfo);
extern int32_t g_CScreenshotTaskRegistration;
// "CScreenshotTask": complete, buffer (light userdata), bufferSize, width,
// height, left, right, top, bottom; dispose; saveAsPng (file system, name,
// open). A disposed task's value is dead.
void luaRegisterCScreenshotTask(paLuaTableScope& scope);
