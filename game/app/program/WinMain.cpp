#include "game/app/program/WinMain.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/paLog.h"
#include "engine/core/base/paStderrLogSink.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/render/device/paWindow.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/program/detail/paAlerts.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/input/paKeyEventBuffer.h"
#include "game/online/CSystemEventManager.h"
#include "engine/core/text/paTextUtil.h"
#include "platform/gfx/gl/gl_device.h"
#include "platform/input/input.h"
#include "platform/steam/steam.h"
#include "platform/sys/clock.h"
#include "platform/sys/msgbox.h"
#include "platform/sys/named_mutex.h"
#include "platform/sys/sysinfo.h"
#include "platform/win/keyboard.h"
#include "platform/win/message.h"
#include "platform/win/screen.h"

#include <cstdio>
#include <cstdlib>
#include <new>

using plat::win::Message;
using plat::win::MessageKind;

namespace {

constexpr uint32_t kInactiveSleepMilliseconds = 250;

bool needsSingleInstanceLock(const paCommandLine& options)
{
    const char* mode = options.getOption("mode");
    return mode == nullptr || mode[0] == 0 || stringsEqual(mode, "retail") || options.isRunningFromOptical() ||
           options.hasOption("forceoptical");
}

// The string table's text for key, or the English given here where the
// table has none: the entry point's box shows before the table is loaded,
// and a player should read a sentence, not a key.
const char* localisedOr(const char* key, const char* english)
{
    const char* text = Localise(key);
    return stringsEqual(text, key) ? english : text;
}

} // namespace

bool startSteam(paCommandLine* options)
{
    if (options->hasOption("nosteam"))
        return true;
    while (!plat::steam::init()) {
        if (!showAlert("SteamAPI_Init failed!, Check Steam client is running."))
            return false;
    }
    return true;
}

bool pumpWindowMessages(paKeyEventBuffer* keys)
{
    Message msg;
    while (plat::win::peekMessage(msg, plat::win::PeekMode::Remove)) {
        switch (msg.kind) {
        case MessageKind::Quit:
            return false;
        case MessageKind::KeyDown: {
            keys->readKeyboardState();
            const uint32_t virtualKey = uint32_t(msg.wparam);
            const uint32_t scanCode = plat::win::mapVirtualKey(virtualKey, plat::win::kMapVkToScan);
            uint16_t character[2];
            if (plat::win::toAscii(virtualKey, scanCode, keys->getKeyState(), character) == 0)
                keys->append(int32_t(virtualKey) + paKeyEventBuffer::kVirtualKeyBase);
            break;
        }
        case MessageKind::Char:
            keys->append(int32_t(msg.wparam));
            break;
        case MessageKind::ImeSetContext:
            // A zero lParam hides the input-method windows.
            plat::win::defWindowProc(msg.window, msg.kind, msg.wparam, 0);
            break;
        default:
            break;
        }
        plat::win::translateMessage(msg);
        plat::win::dispatchMessage(msg);
    }
    return true;
}

int32_t runMainLoop(CApplication* app)
{
    paKeyEventBuffer keys;
    bool keepRunning = true;
    while (keepRunning) {
        keys.clearEvents();
        keys.readKeyboardState();
        paWindow* window = app->getWindow();
        if (window->devicesChanged()) {
            app->onInputDevicesChanged();
            window->clearDevicesChanged();
        }
        if (!pumpWindowMessages(&keys) || window->hasResetFailed())
            app->requestExit();
        if (window->isActive())
            keepRunning = app->tick(&keys);
        else
            plat::sleepMilliseconds(kInactiveSleepMilliseconds);
    }
    return 1;
}

int32_t WinMain(const char* testConfiguration)
{
    paCommandLine* options = new (paAlloc(sizeof(paCommandLine))) paCommandLine();
    options->readProgramCommandLine();
    if (testConfiguration)
        options->setOption("testconfig", testConfiguration);
    plat::win::installCloseSignals();
    // Headless, the log is the program's only account of its start-up.
    paStderrLogSink stderrLog;
    paLog::instance()->addSink(&stderrLog);

    plat::NamedMutex instanceLock;
    int32_t exitCode = 0;
    bool locked = false;
    if (needsSingleInstanceLock(*options)) {
        const bool created = instanceLock.create("Korvane");
        if (!created || !instanceLock.tryAcquire()) {
            int32_t code = 0;
            if (created && instanceLock.heldElsewhere()) {
                plat::messageBox(localisedOr("GameAlreadyRunningContent", "Tervalon is already running."),
                                 localisedOr("GameAlreadyRunningHeader", "Tervalon"), plat::MsgBoxButtons::Ok,
                                 plat::MsgBoxIcon::Warning);
            } else {
                // Not another copy: running on unguarded would hide the fault.
                fprintf(stderr, "tervalon: cannot take the single-instance lock \"%s\": %s\n", instanceLock.path(),
                        instanceLock.errorText());
                code = 1;
            }
            options->~paCommandLine();
            paFree(options);
            paLog::instance()->removeSink(&stderrLog);
            return code;
        }
        locked = true;
    }

    paWorkerCounts workers;
    workers.count = plat::processorCount() - 1;
    workers.poolWorkers = workers.count;

    // Pads through SDL2 when it was built in and starts, unless TV_INPUT
    // ("headless" or "sdl") decides; tests never get here and stay headless.
    plat::input::startBackend(getenv("TV_INPUT"));

    // Frames through OpenGL where a context can be made, unless TV_GFX
    // ("headless" or "gl") decides; a fall back to headless says why.
    plat::gfx::startGraphics(getenv("TV_GFX"));
    // The window shows on the display when there is one.
    const bool onScreen = plat::win::startScreen();

    if (startSteam(options)) {
        CApplication* app = new (paAlloc(sizeof(CApplication))) CApplication();
        CSystemEventManager events;
        events.clear();
        const bool initialised = app->init(options, &workers, &events);
        if (initialised) {
            // Headless nothing else shows that the program runs. A program
            // built for an automated run ends by itself.
            if (onScreen)
                fprintf(stderr, "tervalon: running in its window; close it or press Ctrl+C to stop\n");
            else if (testConfiguration)
                fprintf(stderr, "tervalon: running without a display until the run ends (Ctrl+C stops it sooner)\n");
            else
                fprintf(stderr, "tervalon: running without a display; press Ctrl+C to stop\n");
            // Nothing in the program reads the device's draw records (tests
            // do, in-process); a long run would grow them without bound.
            if (paWindow* window = app->getWindow(); window && window->getDevice())
                window->getDevice()->recorder().setCountOnly(true);
            runMainLoop(app);
        }
        exitCode = app->shutdown();
        // A start that failed is not a clean run, whatever shutdown found.
        if (exitCode == 0 && (!initialised || app->startFailed()))
            exitCode = 1;
        plat::steam::shutdown();
        app->~CApplication();
        paFree(app);
    }

    plat::input::stopBackend();
    if (locked)
        instanceLock.release();
    options->~paCommandLine();
    paFree(options);
    paLog::instance()->removeSink(&stderrLog);
    return exitCode;
}
