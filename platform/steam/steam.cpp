#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace plat::steam {

namespace {

struct Registration {
    CallbackBase* listener;
    uint64_t apiCall; // 0 for a callback listener
};

struct Queued {
    int callbackId;
    uint64_t apiCall; // 0 for an event
    bool ioFailure;
    std::vector<unsigned char> payload;
};

// The stand-in's user: an individual account id with the FNV-1a hash of its
// persona "player" as the account number.
constexpr uint32_t fnv1a(const char* text)
{
    uint32_t hash = 2166136261u;
    for (; *text; ++text)
        hash = (hash ^ uint8_t(*text)) * 16777619u;
    return hash;
}
constexpr SteamId kDefaultUserId = 0x0110000100000000ull | fnv1a("player");

struct State {
    bool running = false;
    SteamId userId = kDefaultUserId;
    bool loggedOn = true;
    int failInits = 0;
    int initCalls = 0;
    uint64_t lastApiCall = 0;
    std::vector<Registration> registrations;
    std::vector<Queued> queue;
};

State g;

bool isRegistered(const CallbackBase* listener, uint64_t apiCall)
{
    return std::any_of(g.registrations.begin(), g.registrations.end(),
                       [&](const Registration& r) { return r.listener == listener && r.apiCall == apiCall; });
}

void removeRegistration(const CallbackBase* listener, uint64_t apiCall)
{
    g.registrations.erase(std::remove_if(g.registrations.begin(), g.registrations.end(),
                                         [&](const Registration& r) {
                                             return r.listener == listener && r.apiCall == apiCall;
                                         }),
                          g.registrations.end());
}

bool sizeFits(const CallbackBase* listener, const Queued& q)
{
    if (size_t(listener->payloadSize()) == q.payload.size())
        return true;
    fprintf(stderr, "steam: callback %d of %zu bytes not delivered to a listener of %d bytes\n", q.callbackId,
            q.payload.size(), listener->payloadSize());
    return false;
}

void deliver(const Queued& q)
{
    const void* payload = q.payload.data();
    if (q.apiCall != 0) {
        for (const Registration& r : g.registrations) {
            if (r.apiCall != q.apiCall)
                continue;
            CallbackBase* listener = r.listener;
            // A call has one answer: the registration ends before the handler
            // runs, so the handler may register the next call at once.
            removeRegistration(listener, q.apiCall);
            listener->flags &= uint8_t(~kCallbackRegistered);
            if (sizeFits(listener, q))
                listener->run(payload, q.ioFailure, q.apiCall);
            return;
        }
        return;
    }
    // Handlers may register or unregister listeners, so work on a copy and
    // skip those that are gone by the time their turn comes.
    std::vector<CallbackBase*> targets;
    for (const Registration& r : g.registrations)
        if (r.apiCall == 0 && r.listener->callbackId == q.callbackId)
            targets.push_back(r.listener);
    for (CallbackBase* listener : targets)
        if (isRegistered(listener, 0) && sizeFits(listener, q))
            listener->run(payload);
}

class StandInUser final : public User {
public:
    bool loggedOn() override { return isLoggedOn(); }
    SteamId steamId() override { return g.userId; }
    const char* personaName() override { return "player"; }
};

StandInUser g_user;

} // namespace

User* user() { return g.running ? &g_user : nullptr; }

bool init()
{
    ++g.initCalls;
    if (g.failInits > 0) {
        --g.failInits;
        return false;
    }
    g.running = true;
    return true;
}

void runCallbacks()
{
    if (!g.running)
        return;
    // Only what was queued before this call: answers queued by handlers wait
    // for the next frame.
    std::vector<Queued> batch;
    batch.swap(g.queue);
    for (const Queued& q : batch)
        deliver(q);
}

void shutdown()
{
    g.running = false;
    g.queue.clear();
}

bool isRunning() { return g.running; }
bool isLoggedOn() { return g.running && g.loggedOn; }

void registerCallback(CallbackBase* listener, int callbackId)
{
    removeRegistration(listener, 0);
    listener->callbackId = callbackId;
    listener->flags |= kCallbackRegistered;
    g.registrations.push_back({listener, 0});
}

void unregisterCallback(CallbackBase* listener)
{
    removeRegistration(listener, 0);
    listener->flags &= uint8_t(~kCallbackRegistered);
}

void registerCallResult(CallbackBase* listener, uint64_t apiCall)
{
    if (apiCall == 0)
        return;
    removeRegistration(listener, apiCall);
    listener->flags |= kCallbackRegistered;
    g.registrations.push_back({listener, apiCall});
}

void unregisterCallResult(CallbackBase* listener, uint64_t apiCall)
{
    removeRegistration(listener, apiCall);
    listener->flags &= uint8_t(~kCallbackRegistered);
}

uint64_t newApiCall()
{
    return ++g.lastApiCall;
}

void queueCallback(int callbackId, const void* payload, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(payload);
    g.queue.push_back({callbackId, 0, false, std::vector<unsigned char>(bytes, bytes + size)});
}

void queueCallResult(uint64_t apiCall, int callbackId, const void* payload, size_t size, bool ioFailure)
{
    if (apiCall == 0)
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(payload);
    g.queue.push_back({callbackId, apiCall, ioFailure, std::vector<unsigned char>(bytes, bytes + size)});
}

namespace testing {

void failInit(int times) { g.failInits = times; }
void setLoggedOn(bool loggedOn) { g.loggedOn = loggedOn; }
void setUserId(SteamId id) { g.userId = id; }
int initCalls() { return g.initCalls; }

void reset()
{
    g = State();
}

} // namespace testing

} // namespace plat::steam
