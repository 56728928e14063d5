#pragma once
// The message queue of the program's main thread: window messages, key and
// character messages, quit. Messages are taken one at a time (peekMessage,
// getMessage), optionally translated (key-down gives the character message
// that the key types) and dispatched to their window's procedure.
#include <cstdint>

namespace plat::win {

struct Window;

enum class MessageKind : uint32_t {
    None,
    Quit,          // wparam: exit code; belongs to no window
    KeyDown,       // wparam: virtual key; lparam: key data (below)
    KeyUp,
    SysKeyDown,    // a key pressed with menu (alt) held, or menu or F10 itself
    SysKeyUp,
    Char,          // wparam: character code (0-255); lparam: the key's data
    SysChar,
    ImeSetContext, // wparam: active flag; lparam: which input-method windows to show
    Close,         // the user (or a termination signal) asks the window to close
    Destroy,
    Size,          // lparam: width | height << 16
    SetFocus,
    KillFocus,
    ActivateApp,   // wparam: 1 activated, 0 deactivated
    DeviceChange,  // a device was added or removed
    Paint,
    SysCommand,    // wparam: a SysCommand value
    User = 0x400,  // the program's own messages start here
};

enum SysCommand : uint32_t {
    kSysCommandScreenSave = 1,
};

// Key data of key and character messages.
constexpr uint32_t keyDataScanCode(intptr_t lparam) { return uint32_t(lparam >> 16) & 0xFF; }
constexpr bool keyDataExtended(intptr_t lparam) { return (lparam >> 24) & 1; }
constexpr bool keyDataMenuDown(intptr_t lparam) { return (lparam >> 29) & 1; }
constexpr bool keyDataWasDown(intptr_t lparam) { return (lparam >> 30) & 1; }
constexpr bool keyDataReleased(intptr_t lparam) { return (lparam >> 31) & 1; }
// repeat count: lparam & 0xFFFF

struct Message {
    Window* window = nullptr;
    MessageKind kind = MessageKind::None;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

// The window's procedure: handles one message and returns its result.
using WindowProc = intptr_t (*)(Window* window, MessageKind kind, uintptr_t wparam, intptr_t lparam);

enum class PeekMode { NoRemove, Remove };

// Takes (or only looks at) the oldest message without waiting; false when the
// queue is empty. Taking a key message updates the keyboard state. With
// TV_MAX_FRAMES=n in the environment, the n-th take that finds the queue
// empty posts Quit (an unattended run ends after n passes of the main loop).
bool peekMessage(Message& out, PeekMode mode = PeekMode::Remove);
// Waits for a message and takes it; false when it is Quit.
bool getMessage(Message& out);
// For a key-down or system key-down message whose key types a character
// (getKeyboardState, toAscii), puts the Char or SysChar message right in front
// of the queue. True when it did.
bool translateMessage(const Message& msg);
// Calls the procedure of the message's window and returns its result; 0 for
// messages of no window or of a destroyed window.
intptr_t dispatchMessage(const Message& msg);
// The handling of messages a procedure does not handle itself: returns 0 and
// does nothing (in particular Close does not destroy the window; its owner
// decides).
intptr_t defWindowProc(Window* window, MessageKind kind, uintptr_t wparam, intptr_t lparam);

// Appends a message; callable from any thread. False for a destroyed window.
bool postMessage(Window* window, MessageKind kind, uintptr_t wparam, intptr_t lparam);
void postQuitMessage(int exitCode);

// Makes SIGINT, SIGTERM and SIGHUP (the terminal went away) ask the first
// window to close: the signal only sets a flag, and the next look at the
// queue turns it into a Close message (held back while no window exists). A
// second such signal takes its default course and ends the process at once.
// False when a handler cannot be set.
bool installCloseSignals();

} // namespace plat::win
