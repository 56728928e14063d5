#include "game/app/CApplication.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/render/paWindow.h"
#include "game/app/paCommandLine.h"
#include "platform/sys/clock.h"

#include <new>

namespace {
// Until the frame timer paces frames, a headless frame rests this long so an
// idle game does not spin a core.
constexpr uint32_t kIdleFrameMilliseconds = 16;
}

CApplication::CApplication() = default;

CApplication::~CApplication()
{
    shutdown();
}

bool CApplication::init(paCommandLine* options, const paWorkerCounts* workers, CSystemEventManager* events)
{
    m_options = options;
    m_events = events;
    m_workers = *workers;
    if (options->getOption("mode") == nullptr || options->getOption("mode")[0] == 0)
        options->setOption("mode", "retail");
    options->setOption("retail", "");
    if (!options->hasOption("basedir"))
        options->setOption("basedir", "korvane");
    if (options->hasOption("nosteam")) {
        options->setOption("noonline", "");
        options->setOption("nosignin", "");
    }
    m_window = new (paAlloc(sizeof(paWindow))) paWindow();
    return m_window->create("D3DWindow", 1280, 720);
}

bool CApplication::tick(paKeyEventBuffer* keys)
{
    m_keyEvents = keys;
    m_keyboard.setEventSource(keys);
    if (m_exiting)
        return false;
    ++m_frameCount;
    plat::sleepMilliseconds(kIdleFrameMilliseconds);
    return true;
}

void CApplication::onInputDevicesChanged()
{
}

void CApplication::requestExit()
{
    m_exiting = true;
}

int32_t CApplication::shutdown()
{
    if (m_window) {
        m_window->~paWindow();
        paFree(m_window);
        m_window = nullptr;
    }
    // The buffer lives on the main loop's stack, which is gone by now.
    m_keyboard.setEventSource(nullptr);
    m_keyEvents = nullptr;
    return 0;
}
