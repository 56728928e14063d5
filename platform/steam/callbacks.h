#pragma once
// Callbacks and call results of the Steam stand-in. A listener registers for
// a callback id and receives every such event; a pending call registers for
// one call handle and receives its single answer, after which it is no longer
// registered. Both are delivered by runCallbacks on the main thread.
#include <cstddef>
#include <cstdint>

namespace plat::steam {

constexpr uint8_t kCallbackRegistered = 1; // bit of CallbackBase::flags

class CallbackBase {
public:
    virtual ~CallbackBase() = default;
    // An event (or a call result delivered without its handle).
    virtual void run(const void* payload) = 0;
    // A call result: the answer to the call with handle apiCall.
    virtual void run(const void* payload, bool ioFailure, uint64_t apiCall) = 0;
    // Events of another size are not delivered to this listener.
    virtual int payloadSize() const = 0;

    uint8_t flags = 0;     // maintained by the registration calls
    int callbackId = 0;
};

void registerCallback(CallbackBase* listener, int callbackId);
void unregisterCallback(CallbackBase* listener);
void registerCallResult(CallbackBase* listener, uint64_t apiCall);
void unregisterCallResult(CallbackBase* listener, uint64_t apiCall);

// For the stand-in's own services: queue an event or the answer to a call;
// the payload is copied. A new call handle is never 0.
uint64_t newApiCall();
void queueCallback(int callbackId, const void* payload, size_t size);
void queueCallResult(uint64_t apiCall, int callbackId, const void* payload, size_t size, bool ioFailure);

} // namespace plat::steam

namespace plat::steam {

// A listener for one callback id, calling a member of its target with the
// payload. It registers at construction and unregisters at destruction.
template <class Target, class Payload>
class CallbackListener final : public CallbackBase {
public:
    using Handler = void (Target::*)(const Payload&);
    CallbackListener(Target* target, Handler handler, int id) : m_target(target), m_handler(handler)
    {
        registerCallback(this, id);
    }
    ~CallbackListener() override
    {
        if (flags & kCallbackRegistered)
            unregisterCallback(this);
    }
    CallbackListener(const CallbackListener&) = delete;
    CallbackListener& operator=(const CallbackListener&) = delete;
    void run(const void* payload) override { (m_target->*m_handler)(*static_cast<const Payload*>(payload)); }
    void run(const void* payload, bool, uint64_t) override { run(payload); }
    int payloadSize() const override { return int(sizeof(Payload)); }

private:
    Target* m_target;
    Handler m_handler;
};

// The wait for the answer to one asynchronous call. Re-setting it forgets the
// call it waited for, so only the newest call's answer arrives; clear (and the
// destructor) forget it too.
template <class Target, class Payload>
class PendingCall final : public CallbackBase {
public:
    using Handler = void (Target::*)(const Payload&, bool ioFailure);
    PendingCall() = default;
    ~PendingCall() override { clear(); }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;

    void set(uint64_t apiCall, Target* target, Handler handler)
    {
        if (m_apiCall != 0)
            unregisterCallResult(this, m_apiCall);
        m_apiCall = apiCall;
        m_target = target;
        m_handler = handler;
        if (apiCall != 0)
            registerCallResult(this, apiCall);
    }
    void clear()
    {
        if (m_apiCall != 0)
            unregisterCallResult(this, m_apiCall);
        m_apiCall = 0;
    }
    uint64_t apiCall() const { return m_apiCall; }

    void run(const void* payload) override
    {
        m_apiCall = 0;
        if (m_target)
            (m_target->*m_handler)(*static_cast<const Payload*>(payload), false);
    }
    void run(const void* payload, bool ioFailure, uint64_t apiCall) override
    {
        if (apiCall != m_apiCall || apiCall == 0)
            return;
        m_apiCall = 0;
        if (m_target)
            (m_target->*m_handler)(*static_cast<const Payload*>(payload), ioFailure);
    }
    int payloadSize() const override { return int(sizeof(Payload)); }

private:
    uint64_t m_apiCall = 0;
    Target* m_target = nullptr;
    Handler m_handler = nullptr;
};

} // namespace plat::steam
