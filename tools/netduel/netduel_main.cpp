// tv_netduel: one side of a lock-step session between two processes, with a
// toy simulation in place of the game. It links the real session layers,
// the game's matchmaking and the network service, and draws nothing.
//
//   tv_netduel --role=host|join --transport=steam|lan --steps=N --seed=S --out=FILE
//
// Each side adds one package a step to its "Simulation" package manager
// (a few steps add none, so the silence rules run too), and folds every
// solid package's requests, in the solid order, into a 64-bit FNV digest.
// When both sides hold every package of the N steps they pass a barrier,
// the host disconnects and the joiner sees the host leave. The out file
// gets one JSON line per phase and a final record; the exit code is 0 only
// when the session ran to its end without an error.
//
// Time: the process's own, from 0 at its start (so the two clocks differ
// until the session's clock sync sets the joiner's), running TV_TIME_SCALE
// (default 1) times as fast as the wall clock on both sides alike.
#include "engine/core/base/paFatal.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/connector/CSessionMember.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "engine/panet/exchange/CBarrier.h"
#include "engine/panet/lockstep/clock/paTimeMessage.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/packages/CPackageManager.h"
#include "engine/panet/lockstep/packages/paPackage.h"
#include "engine/panet/lockstep/packages/paPackageFactory.h"
#include "engine/panet/lockstep/paWelcomeMessage.h"
#include "engine/panet/lockstep/requests/CDeferredRequest.h"
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/lockstep/requests/kuSetWriteStateRequest.h"
#include "engine/panet/lockstep/state/paSessionState.h"
#include "engine/panet/lockstep/state/paSolidSessionState.h"
#include "engine/panet/lockstep/state/paSyncStringTable.h"
#include "engine/panet/lockstep/state/paSyncStringTableEntry.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/service/CNetworkService.h"
#include "engine/panet/service/CSessionController.h"
#include "engine/panet/service/paMemberConnectedMessage.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "engine/panet/session/PANetSessionInfo.h"
#include "engine/panet/session/PANetSingleResultFinder.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/transport/paBarrierMessages.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "engine/panet/transport/paPacketFragment.h"
#include "game/online/CSessionSearchResults.h"
#include "game/online/matchmaking/CCustomMatch.h"
#include "game/online/matchmaking/CGameMatchmaking.h"
#include "platform/net/loopback_policy.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"

#include <time.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace duel {
// Declared ahead of its definition because the class-info macro below stands outside the namespace
// and has to name the type first.
class DuelRequest;
}
PA_LUA_CLASS(duel::DuelRequest, g_DuelRequestClassInfo);
// Never bound: no script makes or sees this request.
inline paLuaClassInfo g_DuelRequestClassInfo;

namespace duel {

// One participant's input of one step.
class DuelRequest final : public CRequest {
public:
    // Stays -1 until the callback given to the registrar in Types::build stores the real index.
    // applySolid compares against it to pick these requests out of a package's list.
    static inline int32_t s_typeId = -1;
    static inline paMarshalTypeKey s_typeKey;

    DuelRequest() = default;
    DuelRequest(int32_t participant, int32_t step, uint32_t payload)
        : participant(participant), step(step), payload(payload)
    {
    }
    int32_t typeId() const override { return s_typeId; }
    const paMarshalTypeKey* typeKey() const override { return &s_typeKey; }
    paString typeName() const override { return paString::fromCString("DuelRequest"); }
    const paLuaClassInfo* getClassInfo() const override { return &g_DuelRequestClassInfo; }
    // Accepted at whatever time and state, and apply changes nothing: the request's whole effect
    // is what applySolid reads from it once its package is solid.
    bool accepts(Time, StateRef) override { return true; }
    void apply(Time, StateRef, bool&) override {}

    // One function serves both directions, so the order of the three calls below is the wire order
    // for reading and writing alike.
    static bool serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
    {
        paSerialiser& s = *context.serialiser;
        // When reading there is no object yet, so one is made here and handed back through
        // *object; when writing, *object is the caller's request and is only read.
        if (s.isReading())
            *object = new DuelRequest();
        DuelRequest* request = static_cast<DuelRequest*>(*object);
        serialiseInt32(s, &request->participant);
        serialiseInt32(s, &request->step);
        serialiseUInt32(s, &request->payload);
        return s.isOk();
    }

    // The -1 defaults lie outside the participant range, so a request left unfilled would not be
    // credited to either side in applySolid.
    int32_t participant = -1;
    int32_t step = -1;
    uint32_t payload = 0;
};

// Holds the registrar and the marshaller built from it. Duel passes the marshaller's address to
// the network service, so this object has to outlive the service.
struct Types {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    // Each message type has to be registered before the final marshaller.build call, which works
    // from the registrar's contents. When that call fails, run prints the marshaller's lastError.
    bool build()
    {
        CDeferredRequest::registerType(registrar);
        CRequestList::registerType(registrar);
        registrar.registerMessageType("DuelRequest", DuelRequest::serialise,
                                      [](int32_t index) { DuelRequest::s_typeId = index; }, &DuelRequest::s_typeKey);
        paTimeMessage::registerType(registrar);
        paPackage::registerTypes(registrar);
        kuSetWriteStateRequest::registerType(registrar);
        paSessionState::registerType(registrar);
        paSolidSessionState::registerType(registrar);
        paSyncStringTable::registerType(registrar);
        paSyncStringTableEntry::registerType(registrar);
        paWelcomeMessage::registerType(registrar);
        paMemberConnectedMessage::registerType(registrar);
        paNetworkStringTable::StringTableMessageStringAck::registerType(registrar);
        paPacketFragment::registerType(registrar);
        paBarrierArrivalMessage::registerType(registrar);
        paBarrierReleaseTimeMessage::registerType(registrar);
        return marshaller.build(nullptr, &registrar);
    }
};

// The defaults give a LAN host of 600 steps, which is 10 seconds of scaled time at one step a
// frame. Both processes need the same steps and seed: each works out for itself how many packages
// to expect and what payloads they carry. Only out has no usable default.
struct Options {
    bool host = true;
    bool steam = false;
    int32_t steps = 600;
    uint32_t seed = 1;
    std::string out;
};

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr uint32_t kGameId = 5151;
// Both sides must agree which steps add no package.
bool isGap(int32_t step) { return step % 61 == 60; }
// Sizes m_solidCount, which is indexed by participant number, so the two machine ids have to be 0
// and 1 for their packages to count. allSolid names both entries directly.
constexpr int32_t kParticipants = 2;
// How long each phase may take, in wall seconds.
constexpr double kConnectSeconds = 40.0;
// Only the fixed part of the limit: play adds the time the steps themselves take.
constexpr double kPlaySeconds = 60.0;

// FNV-1a: xor the byte in, then multiply, wrapping at 64 bits. Passing one call's result to the
// next chains values into a single digest, and a size of 0 leaves it unchanged. Integers go in as
// they lie in memory, so the result depends on the machine's byte order.
uint64_t fold(uint64_t digest, const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        digest = (digest ^ bytes[i]) * kFnvPrime;
    return digest;
}

// The step's payload: what the participant "pressed", from the seed.
uint32_t payloadOf(uint32_t seed, int32_t participant, int32_t step)
{
    // Depends on nothing but the three arguments, so either side can work out the other's payload
    // and check what arrived against it.
    uint64_t h = fold(kFnvOffset, &seed, sizeof seed);
    h = fold(h, &participant, sizeof participant);
    h = fold(h, &step, sizeof step);
    // Mixes the upper half of the hash into the lower before cutting to 32 bits, so both halves
    // affect the payload.
    return uint32_t(h ^ (h >> 32));
}

// The monotonic clock does not jump when the system time is set. Its starting point is arbitrary,
// so a value means something only next to another from the same clock.
int64_t monotonicMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Falls back to 1 when the variable is unset, empty, not wholly a number or outside 0.25 to 16.
// "4" gives 4, while "4x" stops the parse at the x and gives 1, as does "32". "nan" fails both
// comparisons and gives 1 too.
double timeScale()
{
    const char* text = getenv("TV_TIME_SCALE");
    if (!text || !*text)
        return 1.0;
    char* end = nullptr;
    const double scale = strtod(text, &end);
    return *end == '\0' && scale >= 0.25 && scale <= 16.0 ? scale : 1.0;
}

// One side's whole run, from connecting to the final record. The phases return false to stop the
// chain, but the verdict rests on m_errors: a single entry makes the exit code 1. An object is
// meant for one call of run, since its counters and flags are not reset.
class Duel {
public:
    explicit Duel(const Options& options) : m_options(options), m_scale(timeScale()) {}

    // Returns 2 when the out file or the type tables fail, before there is a session to report on;
    // after that it returns 0 or 1 by whether errors were gathered. The phases are chained with
    // &&, so the first to fail skips the rest, yet the final record is still written.
    int run()
    {
        m_out = fopen(m_options.out.c_str(), "w");
        if (!m_out) {
            fprintf(stderr, "netduel: cannot write %s\n", m_options.out.c_str());
            return 2;
        }
        if (!m_types.build()) {
            fprintf(stderr, "netduel: %s\n", m_types.marshaller.lastError());
            return 2;
        }
        // Set before the first phase line and the first frame, since both measure their time from
        // it.
        m_startWall = monotonicMicroseconds();
        m_service = std::make_unique<CNetworkService>(&m_types.marshaller, kGameId);
        m_manager.init();
        phase("start", "");
        const bool connected = m_options.steam ? connectSteam() : connectLan();
        if (connected && waitForPlay() && play() && finish())
            phase("end", "");
        // Has to come before the service is reset, because it takes a last retransmission sample
        // through the service's connector.
        report();
        // The service goes while Steam is still up, so that its sessions and matchmaking are not
        // torn down after the shutdown.
        m_service.reset();
        if (m_options.steam)
            plat::steam::shutdown();
        fclose(m_out);
        return m_errors.empty() ? 0 : 1;
    }

private:
    // ---- time and frames

    double wallSeconds() const { return double(monotonicMicroseconds() - m_startWall) / 1e6; }
    // Scaled microseconds since the start: 2 wall seconds at a scale of 4 give 8,000,000. Timeouts
    // use wallSeconds instead, which is not scaled.
    int64_t frameTime() const { return int64_t(double(monotonicMicroseconds() - m_startWall) * m_scale); }

    // One turn of the main loop: wait for the due time, let Steam deliver its callbacks, update
    // the service, then look for trouble. The waits and play all advance the network through here.
    // At scale 1 the period is 16,666 microseconds, at scale 4 it is 4,166.
    void frame()
    {
        // Frames at 60 Hz of (scaled) time: sleep until this frame is due.
        const int64_t periodWall = int64_t(1e6 / (60.0 * m_scale));
        int64_t now = monotonicMicroseconds();
        // Zero means no frame has run yet, so the first one is due at once.
        if (m_nextFrameWall == 0)
            m_nextFrameWall = now;
        if (now < m_nextFrameWall) {
            const int64_t wait = m_nextFrameWall - now;
            // Splits the wait into seconds and nanoseconds; the remainder is below 1,000,000
            // microseconds, so the nanosecond part stays below the 1,000,000,000 that nanosleep
            // allows. Should a signal cut the sleep short, this frame merely runs early.
            const timespec pause{time_t(wait / 1'000'000), long(wait % 1'000'000) * 1000};
            nanosleep(&pause, nullptr);
        }
        // Counted on from the due time and not from now, so small oversleeps do not add up. Only a
        // lag of more than ten periods, about 167 ms at scale 1, resets the schedule.
        m_nextFrameWall += periodWall;
        if (monotonicMicroseconds() > m_nextFrameWall + 10 * periodWall)
            m_nextFrameWall = monotonicMicroseconds(); // fell behind: do not run a burst
        // Runs before the update so that results delivered here are seen by the service in this
        // same frame.
        if (m_options.steam)
            plat::steam::runCallbacks();
        // The step length is fixed at 1/60 because frames are paced in scaled time, whereas
        // frameTime passes on the scaled time that really went by.
        m_service->update(1.0f / 60.0f, frameTime());
        watchController();
        sampleRetransmissions();
    }

    // The session's own count of reliable resends, kept while it lives.
    void sampleRetransmissions()
    {
        // m_call is set on the LAN path only. While it is -1, or its session is not live, the last
        // count is kept.
        PANetSession* session = m_call >= 0 ? connector().liveSession(m_call) : nullptr;
        if (!session)
            return;
        // Both reliable kinds: in order, and on arrival.
        int32_t total = 0;
        for (int32_t statId : {int32_t(PANetSession::kStatRetransmitReliable),
                               int32_t(PANetSession::kStatRetransmitUnsequenced)}) {
            PANetSessionStat retransmitted;
            if (session->getStat(&retransmitted, statId))
                total += retransmitted.count;
        }
        // Keeps the highest total seen, so the count survives the session's end and does not fall
        // back.
        if (total > m_retransmissions)
            m_retransmissions = total;
    }

    // Frames until pred holds; false (with an error) after seconds of wall time.
    template <class Pred>
    bool frameUntil(Pred pred, double seconds, const char* what)
    {
        // The condition is tested before the deadline and before the first frame: one that already
        // holds costs no frame, and one met by a late last frame still counts. It is called once
        // per turn, so it may do work of its own, as the one in finish does. An error recorded by
        // frame does not end the wait.
        const double until = wallSeconds() + seconds;
        while (!pred()) {
            if (wallSeconds() > until) {
                error("timed out: %s", what);
                return false;
            }
            frame();
        }
        return true;
    }

    // This and connector dereference without a check, so they may be used only between the making
    // of m_service in run and its reset there.
    CSessionController& controller() { return *m_service->getSessionController(); }
    CSessionConnector& connector() { return *m_service->getSessionConnector(); }

    // The controller's own view of trouble, once each.
    void watchController()
    {
        // m_attached keeps the time before the session from looking like a loss, and m_ending does
        // the same for the planned parting. The reported flags are needed because this runs each
        // frame.
        if (m_attached && !m_ending && !controller().isAttached() && !m_lostReported) {
            m_lostReported = true;
            error("CONNECTION_LOST: the session went before the end");
        }
        if (controller().networkFailed() && !m_failReported && !m_ending) {
            m_failReported = true;
            error("INVALID_DATA: the network failed");
        }
        // Unlike the two checks above, this one also holds while the session is ending.
        if (m_manager.hasError() && !m_managerReported) {
            m_managerReported = true;
            error("INVALID_DATA: the package manager failed");
        }
    }

    // ---- output

    void phase(const char* name, const char* detailJson)
    {
        // detailJson is pasted in as finished JSON members without braces, such as "release":123,
        // and gets its leading comma here; an empty string adds nothing.
        fprintf(m_out, "{\"phase\":\"%s\",\"role\":\"%s\",\"wall\":%.3f%s%s}\n", name,
                m_options.host ? "host" : "join", wallSeconds(), *detailJson ? "," : "", detailJson);
        // Flushed line by line, so the phases reached can be read while the process runs, or after
        // it died.
        fflush(m_out);
        fprintf(stderr, "netduel: %s: %s\n", m_options.host ? "host" : "join", name);
    }

    // Records and prints the error but does not stop anything: callers return false themselves,
    // and play checks m_errors after each step. Text beyond 255 characters is cut off.
    void error(const char* format, ...)
    {
        char text[256];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        // JSON-safe: the texts here are ours, but keep quotes out anyway.
        for (char* c = text; *c; ++c)
            if (*c == '"' || *c == '\\' || uint8_t(*c) < 0x20)
                *c = '\'';
        m_errors.push_back(text);
        fprintf(stderr, "netduel: %s: error: %s\n", m_options.host ? "host" : "join", text);
    }

    // ---- connecting over the Steam stand-in

    bool connectSteam()
    {
        if (!plat::steam::init()) {
            error("the Steam stand-in did not start");
            return false;
        }
        // Each side gets a different random stream from the shared seed: seed 1 gives the host 2
        // and the joiner 3.
        auto* matchmaking = new CGameMatchmaking(&connector(), Random(m_options.seed * 2 + (m_options.host ? 0 : 1)));
        m_service->setMatchmaking(matchmaking);
        CCustomMatch& custom = *matchmaking->customMatch();
        CSessionMatchingInfo info;
        if (m_options.host) {
            custom.hostGame(0, false, 2, info);
            // Being able to send an invite is taken as the sign that the lobby is up.
            if (!frameUntil([&] { return custom.canSendInvite(); }, kConnectSeconds, "hosting the lobby"))
                return false;
            phase("hosting", "");
            CSessionMember pending;
            if (!frameUntil([&] { return custom.getPendingMember(&pending); }, kConnectSeconds, "a joiner"))
                return false;
            custom.acceptPendingMember();
            m_sawJoin = true;
            phase("accepted", "");
        } else {
            // The joiner may start before the host's lobby exists, so it searches again until a
            // result turns up. The overall deadline is looked at only after an empty search, so a
            // lobby found late is still taken.
            int32_t finder = SessionHandleId::kInvalid;
            const double until = wallSeconds() + kConnectSeconds;
            while (finder == SessionHandleId::kInvalid) {
                custom.findGames(0, info);
                if (!frameUntil([&] { return !custom.hunterActive(); }, kConnectSeconds, "the lobby search"))
                    return false;
                CSessionSearchResults results(8);
                custom.getSearchResults(results);
                if (results.numResults() > 0) {
                    // joinGame wants a finder handle and not a result, so the first result's
                    // session info is put into a finder that holds just that one. Adopting it
                    // fills in the handle, which ends the loop.
                    CSessionSearchResult taken = results.retrieveResult(0);
                    auto* single = new PANetSingleResultFinder();
                    single->setResult(taken.takeSessionInfo());
                    connector().adoptFinder(&finder, single);
                } else if (wallSeconds() > until) {
                    error("timed out: no lobby found");
                    return false;
                }
            }
            phase("found", "");
            custom.joinGame(0, finder);
            // Either sign will do, since the service may already be in the session by the time the
            // condition is tested.
            if (!frameUntil([&] { return custom.isConnected() || m_service->currentlyInSession(); }, kConnectSeconds,
                            "joining the lobby"))
                return false;
            phase("joined", "");
        }
        // Both roles take this step: the session passes from matchmaking to the service, and play
        // may not begin until the service reports being in it.
        m_service->proceedToGameplay();
        if (!frameUntil([&] { return m_service->currentlyInSession(); }, kConnectSeconds, "the handover"))
            return false;
        // From here on watchController treats a detached controller as a lost connection.
        m_attached = true;
        return true;
    }

    // ---- connecting over LAN sessions

    bool connectLan()
    {
        CSessionConnector& c = connector();
        if (m_options.host) {
            // Returns a handle at once; the session behind it is null until it has come up, hence
            // the wait.
            m_call = c.hostLanSession(nullptr, 0, CSessionMatchingInfo{});
            if (!frameUntil([&] { return c.liveSession(m_call) != nullptr; }, kConnectSeconds, "the LAN host session"))
                return false;
            phase("hosting", "");
            // Also ends when the session has gone, so as not to sit out the whole limit. That is
            // why the session is fetched and tested for null again below.
            if (!frameUntil([&] { return !c.liveSession(m_call) || c.liveSession(m_call)->getPendingMember(); },
                            kConnectSeconds, "a joiner"))
                return false;
            PANetSession* session = c.liveSession(m_call);
            if (!session || session->acceptPendingMember(session->getPendingMember()) != 1) {
                error("the joiner could not be accepted");
                return false;
            }
            m_sawJoin = true;
            phase("accepted", "");
            // Attached only after the joiner has been accepted; the joiner attaches once its own
            // join has gone live.
            controller().attachSession(m_call, CGameInfo{true});
        } else {
            int32_t finderId = 0;
            PANetSessionFinder* finder = nullptr;
            std::unique_ptr<PANetSessionInfo> info;
            const double until = wallSeconds() + kConnectSeconds;
            // Each round starts a new finder, gives it 3 wall seconds and disposes of it. With no
            // host about, the rounds go on past the 40-second limit and stop after the fourteenth,
            // at about 42 seconds.
            while (!info) {
                finder = c.findLanSessions(&finderId, nullptr, 0);
                if (!finder) {
                    error("the LAN finder did not start");
                    return false;
                }
                const double round = wallSeconds() + 3.0;
                while (finder->sessionCount() == 0 && wallSeconds() < round)
                    frame();
                // The info is taken out before the finder is disposed of, because the join below
                // needs it afterwards.
                if (finder->sessionCount() > 0)
                    info.reset(finder->getSessionInfo(0));
                c.disposeSessionFinder(finderId);
                if (!info && wallSeconds() > until) {
                    error("timed out: no LAN session found");
                    return false;
                }
            }
            phase("found", "");
            m_call = c.joinLanSession(nullptr, 0, info.get());
            if (!frameUntil([&] { return c.liveSession(m_call) != nullptr; }, kConnectSeconds, "the LAN join"))
                return false;
            phase("joined", "");
            controller().attachSession(m_call, CGameInfo{});
        }
        // Asks the controller instead of assuming success, so a failed attach is reported once, by
        // the error below, and not also as a lost connection.
        m_attached = controller().isAttached();
        if (!m_attached)
            error("the session did not attach");
        return m_attached;
    }

    // ---- play

    bool waitForPlay()
    {
        // Waits five wall seconds longer than the controller's own constant for the initial state.
        if (!frameUntil([&] { return controller().isAttached() && !controller().waitingForInitialState(); },
                        CSessionController::kInitialStateWaitSeconds + 5.0, "the welcome"))
            return false;
        if (!m_options.host)
            m_sawJoin = true; // welcomed: this machine joined the host's session
        phase("welcomed", "");
        // Package times come from the session clock, so play must not start before the
        // synchronisation has.
        if (!frameUntil([&] { return controller().network()->hasClockSyncStarted(); }, kConnectSeconds,
                        "the clock sync"))
            return false;
        phase("synchronised", "");
        // The waits can succeed although a frame recorded an error on the way, so that is checked
        // before play begins.
        return m_errors.empty();
    }

    // Packages with a request that one side sends in the whole run. For 600 steps the gaps fall on
    // 60, 121 and so on up to 548, nine in all, which leaves 591.
    int32_t expectedPackages() const
    {
        int32_t count = 0;
        for (int32_t i = 0; i < m_options.steps; ++i)
            count += isGap(i) ? 0 : 1;
        return count;
    }

    // One step: receive, this step's package, send, then what became solid.
    void step(int32_t index)
    {
        CNetwork& network = *controller().network();
        const Time time = controller().getSessionTime();
        m_manager.receivePackages(network);
        const int32_t me = controller().localMachineId();
        // An index of -1 means the steps are used up: a package is still made, but without a
        // request, so the exchange goes on while the last real ones turn solid.
        if (index < 0 || !isGap(index)) {
            // May give null, in which case there is nothing to fill, finish or drop.
            paPackage* package = m_manager.beginNetworkPackage(time, network);
            if (package) {
                if (index >= 0)
                    package->requestList()->add(new DuelRequest(me, index, payloadOf(m_options.seed, me, index)));
                // Finished before the drop, which gives up this function's hold on the package; it
                // must not be touched after that.
                m_manager.finishNetworkPackage(package, network);
                package->drop();
            }
        }
        // Comes after the package is finished, so that this step's package can go out in the same
        // frame.
        m_manager.sendOutgoingPackages(time, network);
        CPackageList solid;
        m_manager.advanceSolidState(solid);
        for (int32_t i = 0; i < solid.count(); ++i)
            applySolid(*solid.at(i));
        // The tentative state is advanced as well, but its packages are not read: only solid ones
        // enter the digest and the counts.
        CPackageList tentative;
        m_manager.advanceTentativeState(time, tentative);
    }

    // Folds a solid package's requests into the digest. Packages without a DuelRequest add
    // nothing, so the number of empty ones sent while waiting does not matter. Keys hold session
    // times, so the digest is for comparing the two sides of one run, not two runs.
    void applySolid(const paPackage& package)
    {
        const CRequestList* list = package.requestList();
        bool counted = false;
        for (int32_t i = 0; list && i < list->count(); ++i) {
            // The list may hold other kinds of request. Until the type id has matched, nothing but
            // the virtual typeId is called through this pointer.
            const auto* request = static_cast<const DuelRequest*>(list->at(i));
            if (request->typeId() != DuelRequest::s_typeId)
                continue;
            const paPackageKey key = package.key();
            // Folded field by field, because hashing the key as a whole could take in padding
            // bytes, which need not be equal on both sides.
            m_digest = fold(m_digest, &key.time.microseconds, sizeof key.time.microseconds);
            m_digest = fold(m_digest, &key.machine, sizeof key.machine);
            m_digest = fold(m_digest, &key.sequenceNumber, sizeof key.sequenceNumber);
            m_digest = fold(m_digest, &request->participant, sizeof request->participant);
            m_digest = fold(m_digest, &request->step, sizeof request->step);
            m_digest = fold(m_digest, &request->payload, sizeof request->payload);
            // Worked out from this side's own seed, so processes started with different seeds fail
            // here at the first package from the other.
            if (request->payload != payloadOf(m_options.seed, request->participant, request->step))
                error("INVALID_DATA: participant %d step %d carried a wrong payload", request->participant,
                      request->step);
            // A package counts once however many requests it holds, for the participant of the
            // first one in range. The range check also guards the array index.
            if (!counted && request->participant >= 0 && request->participant < kParticipants) {
                counted = true;
                ++m_solidCount[request->participant];
                // A negative time marks the first key as not yet set, so it is written once, while
                // the last key moves on with each counted package.
                if (m_firstKey.time.microseconds < 0)
                    m_firstKey = key;
                m_lastKey = key;
            }
        }
    }

    bool allSolid() const
    {
        const int32_t want = expectedPackages();
        return m_solidCount[0] >= want && m_solidCount[1] >= want;
    }

    bool play()
    {
        phase("play", "");
        int32_t index = 0;
        // The fixed allowance plus the time the steps take: 600 steps give 60 + 10 = 70 seconds at
        // scale 1 and 62.5 at scale 4.
        const double until = wallSeconds() + kPlaySeconds + double(m_options.steps) / 60.0 / m_scale;
        // Goes on after this side's last step until the other side's packages are solid here too.
        while (index < m_options.steps || !allSolid()) {
            if (wallSeconds() > until) {
                error("timed out: solid packages %d and %d of %d", m_solidCount[0], m_solidCount[1],
                      expectedPackages());
                return false;
            }
            frame();
            // Checked after each frame because the update may have detached the session, and step
            // dereferences the network. For a detached controller, watchController has recorded
            // the error within that same frame.
            if (!controller().isAttached() || !controller().network())
                return false;
            // Takes the next step, or -1 once they are used up.
            step(index < m_options.steps ? index++ : -1);
            if (!m_errors.empty())
                return false;
        }
        char detail[160];
        snprintf(detail, sizeof detail, "\"digest\":\"%016" PRIx64 "\"", m_digest);
        phase("solid", detail);
        return true;
    }

    // Both pass a barrier; then the host leaves and the joiner sees it go.
    bool finish()
    {
        CBarrier* barrier = CBarrier::create(*controller().network(), Time{1'000'000}, CBarrierData{});
        if (!barrier) {
            error("no barrier could be made");
            return false;
        }
        // Keeps stepping with empty packages while it waits, so the lock-step exchange does not
        // stall before both sides arrive. These carry no DuelRequest and leave the digest alone.
        const bool passed = frameUntil(
            [&] {
                if (!controller().isAttached() || !controller().network())
                    return false;
                step(-1);
                return barrier->update(true);
            },
            20.0, "the final barrier");
        // Read before the barrier is disposed of and deleted, and also when the wait failed, so
        // the final record has whatever value there is.
        m_releaseTime = barrier->releaseTime().microseconds;
        barrier->dispose();
        delete barrier;
        if (!passed)
            return false;
        char detail[80];
        snprintf(detail, sizeof detail, "\"release\":%" PRId64, m_releaseTime);
        phase("barrier", detail);
        // Set before either side leaves; otherwise watchController would report the planned
        // departure as a lost connection.
        m_ending = true;
        if (m_options.host) {
            // Past the barrier both sides hold every package: leave now.
            m_service->disconnectFromMembers();
            m_sawLeave = true;
            phase("left", "");
            return true;
        }
        // Any one of three signs will do: the controller has detached, fewer than two members are
        // left, or no connection is in use.
        if (!frameUntil([&] { return !controller().isAttached() || controller().sessionMemberCount() < 2 ||
                                     controller().connectionsInUse() == 0; },
                        20.0, "the host leaving"))
            return false;
        m_sawLeave = true;
        phase("host-left", "");
        return true;
    }

    // Also runs after a failed phase, so it relies on members that have a value from the start:
    // keys and release time read -1 when they were never reached.
    void report()
    {
        sampleRetransmissions();
        std::string errors;
        // Quotes the errors and puts commas between them: a and b become "a","b". They need no
        // escaping, since error has already replaced quotes, backslashes and control characters.
        for (const std::string& e : m_errors)
            errors += (errors.empty() ? "\"" : ",\"") + e + "\"";
        fprintf(m_out,
                "{\"final\":true,\"role\":\"%s\",\"transport\":\"%s\",\"steps\":%d,\"digest\":\"%016" PRIx64 "\","
                "\"solid\":[%d,%d],\"expected\":%d,\"first\":[%" PRId64 ",%d,%d],\"last\":[%" PRId64 ",%d,%d],"
                "\"release\":%" PRId64 ",\"join\":%s,\"leave\":%s,\"retransmissions\":%d,"
                "\"hub_repeats\":%d,\"hub_lost\":%d,\"net_lost\":%" PRIu64 ",\"errors\":[%s]}\n",
                m_options.host ? "host" : "join", m_options.steam ? "steam" : "lan", m_options.steps, m_digest,
                m_solidCount[0], m_solidCount[1], expectedPackages(), m_firstKey.time.microseconds, m_firstKey.machine,
                m_firstKey.sequenceNumber, m_lastKey.time.microseconds, m_lastKey.machine, m_lastKey.sequenceNumber,
                m_releaseTime, m_sawJoin ? "true" : "false", m_sawLeave ? "true" : "false", m_retransmissions,
                plat::steam::hubRepeatedPackets(), plat::steam::hubLostPackets(), plat::net::datagramsLost(),
                errors.c_str());
        fflush(m_out);
    }

    Options m_options;
    double m_scale;
    FILE* m_out = nullptr;
    // Declared before m_service, so it is destroyed after it and the marshaller outlives the
    // service.
    Types m_types;
    std::unique_ptr<CNetworkService> m_service;
    CPackageManager m_manager{new paPackageFactory(EPackageKind::Simulation), paString::fromCString("Simulation")};
    int64_t m_startWall = 0;
    int64_t m_nextFrameWall = 0;
    // The connector's handle for the LAN session, -1 while there is none.
    int32_t m_call = -1;
    bool m_attached = false;
    bool m_ending = false;
    bool m_lostReported = false;
    bool m_failReported = false;
    bool m_managerReported = false;
    bool m_sawJoin = false;
    bool m_sawLeave = false;
    uint64_t m_digest = kFnvOffset;
    int32_t m_solidCount[kParticipants] = {};
    paPackageKey m_firstKey{Time{-1}, -1, -1};
    paPackageKey m_lastKey{Time{-1}, -1, -1};
    int64_t m_releaseTime = -1;
    int32_t m_retransmissions = 0;
    std::vector<std::string> m_errors;
};

// Options may come in any order and a repeated one overrides the earlier. An unknown argument or a
// missing --out fails the whole parse.
bool parse(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        char* end = nullptr;
        if (strcmp(a, "--role=host") == 0) {
            options->host = true;
        } else if (strcmp(a, "--role=join") == 0) {
            options->host = false;
        } else if (strcmp(a, "--transport=steam") == 0) {
            options->steam = true;
        } else if (strcmp(a, "--transport=lan") == 0) {
            options->steam = false;
        } else if (strncmp(a, "--steps=", 8) == 0) {
            const long steps = strtol(a + 8, &end, 10);
            // An empty number parses as 0 and is caught by the lower bound; "600x" is caught by
            // the leftover x.
            if (*end != '\0' || steps < 20 || steps > 100000)
                return false;
            options->steps = int32_t(steps);
        } else if (strncmp(a, "--seed=", 7) == 0) {
            const unsigned long seed = strtoul(a + 7, &end, 10);
            // Here 0 is a valid seed, so the empty text needs a test of its own.
            if (*end != '\0' || a[7] == '\0')
                return false;
            options->seed = uint32_t(seed);
        } else if (strncmp(a, "--out=", 6) == 0 && a[6] != '\0') {
            options->out = a + 6;
        } else {
            return false;
        }
    }
    return !options->out.empty();
}

} // namespace duel

int main(int argc, char** argv)
{
    duel::Options options;
    // A bad command line exits with 2, the same code run gives when its setup fails, so 1 is left
    // for a session that went wrong.
    if (!duel::parse(argc, argv, &options)) {
        fprintf(stderr, "usage: tv_netduel --role=host|join --transport=steam|lan --steps=N(20..100000) --seed=S "
                        "--out=FILE\n");
        return 2;
    }
    duel::Duel duel(options);
    return duel.run();
}
