#pragma once
// The rules a Direct3D 9 program breaks, checked by the device and the
// objects it made. A broken rule is answered as the call's own failure
// (InvalidCall) and reported to the handler; tests install one that fails
// the test (strict mode). Without a handler a violation is written to stderr.
//
// The tracker also owns the life of the objects: it numbers them, keeps
// the live ones for the report at the device's release, and keeps the last
// released ones retired (their memory kept) so that a use after release is
// reported instead of reading freed memory.
#include "platform/gfx/types.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace plat::gfx {

class Object;

enum class Violation : uint8_t {
    DoubleLock,
    UnlockNotLocked,
    LockNotAllowed,
    DrawOutsideScene,
    DrawWithoutDeclaration,
    DrawWithoutShaders,
    IndexOutsideBuffer,
    IndexOutsideStream,
    SampledWhileTarget,
    UseAfterRelease,
    LiveObjectAtRelease,
    NestedScene,
    EndSceneWithoutBegin,
    EndEventWithoutBegin,
    InvalidArgument,
    LockedWhileDrawn,
    LiveDefaultPoolAtReset,
};
const char* violationName(Violation violation);

using ViolationHandler = void (*)(void* user, Violation violation, const char* message);

class Tracker {
public:
    // Retired objects kept past their release before they are freed.
    static constexpr size_t kRetiredKept = 4096;

    Tracker() = default;
    ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    void setHandler(ViolationHandler handler, void* user);
    // Raises the violation; the message is formatted like printf.
    void report(Violation violation, const char* format, ...) __attribute__((format(printf, 3, 4)));
    uint32_t violationCount() const { return m_violations; }

    // True for a live object; a released one is reported (use after
    // release) and answers false. Null answers true (nothing to use).
    bool checkAlive(const Object* object, const char* call);

    // Told the serial of each object as its count reaches 0, on the
    // releasing thread (a device that keeps copies elsewhere drops them).
    using RetireListener = void (*)(void* user, uint32_t serial);
    void setRetireListener(RetireListener listener, void* user);

    void adopt(Object* object);
    // The object's count reached 0.
    void retire(Object* object);
    // One line per live object ("VertexBuffer #3 refs 1").
    std::vector<std::string> liveObjects() const;
    // Reports each live object, then frees every object, live or retired.
    void releaseAll();
    size_t liveCount() const;
    // One line per live object of the default pool, `except` left out.
    std::vector<std::string> liveDefaultPoolObjects(const Object* except) const;

private:
    mutable std::mutex m_mutex; // objects may be released on other threads
    std::vector<Object*> m_live;
    std::deque<Object*> m_retired;
    RetireListener m_retireListener = nullptr;
    void* m_retireUser = nullptr;
    ViolationHandler m_handler = nullptr;
    void* m_user = nullptr;
    uint32_t m_nextSerial = 1;
    uint32_t m_violations = 0;
};

} // namespace plat::gfx
