#pragma once
// The application object: owns every service of the running game. The entry
// point drives it through init, tick, onInputDevicesChanged, requestExit and
// shutdown.
//
// For now it owns only the window and counts frames; the services arrive as
// the subsystems that provide them are built.
#include "game/app/CLuaKeyboard.h"

#include <cstdint>

class paCommandLine;
class paKeyEventBuffer;
class paWindow;
struct CSystemEventManager;

// The worker-thread count recorded at start-up: the processors less one, twice.
struct paWorkerCounts {
    int32_t count;
    int32_t poolWorkers;
};

class CApplication {
public:
    CApplication();
    virtual ~CApplication();
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    bool init(paCommandLine* options, const paWorkerCounts* workers, CSystemEventManager* events);
    // One pass of the main loop; false once the application has finished exiting.
    virtual bool tick(paKeyEventBuffer* keys);
    virtual void onInputDevicesChanged();
    virtual void requestExit();
    // Tears everything down in order; the result is the process exit code.
    int32_t shutdown();

    paWindow* getWindow() const { return m_window; }
    bool isExiting() const { return m_exiting; }
    int64_t getFrameCount() const { return m_frameCount; }
    paKeyEventBuffer* getKeyEvents() const { return m_keyEvents; }
    // The scripts' keyboard; it reads the key events of the current pass.
    CLuaKeyboard* getKeyboard() { return &m_keyboard; }

private:
    paCommandLine* m_options = nullptr;
    CSystemEventManager* m_events = nullptr;
    paWindow* m_window = nullptr;
    paKeyEventBuffer* m_keyEvents = nullptr;
    CLuaKeyboard m_keyboard;
    paWorkerCounts m_workers{0, 0};
    int64_t m_frameCount = 0;
    bool m_exiting = false;
};
