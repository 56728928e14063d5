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
