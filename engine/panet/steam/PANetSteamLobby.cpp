/*
 * Hosts, finds and joins game sessions through Steam lobbies, and shows peer connection state to
 * Lua. The host task creates a lobby and, on a later update, writes its data and builds the
 * session. The finder filters on that data, and the join task compares the fingerprint in it
 * before asking the lobby owner for a place by P2P packet. Steam's answers come in through call
 * results and a listener, while update moves the tasks on. A finished session belongs to its task
 * until getResult takes it. The fingerprint and the settings check are shared by the whole file
 * and read when used.
 */
#include "engine/panet/steam/PANetSteamLobby.h"

#include "engine/core/containers/PFreeList.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/core/text/paBase64.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/session/paPooledSession.h"
#include "engine/panet/steam/PANetSteamSession.h"
#include "engine/panet/steam/paSteamProtocol.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace steam = plat::steam;

namespace {

uint64_t g_steamFingerprint = 0;
// While this is null, the finder takes any description that decodes.
SteamSettingsCheck g_steamSettingsCheck = nullptr;

// Steam results: 1 OK, 15 access denied.
constexpr int32_t kSteamResultOk = 1;
constexpr int32_t kSteamResultAccessDenied = 15;

// Native codes of a failed join.
constexpr uint32_t kJoinOwnLobbyOrUnsent = uint32_t(-3);
// Wraps to 4294967294 in the unsigned native code, a field that on other join failures holds
// Steam's enter response or P2P error.
constexpr uint32_t kJoinHostSilent = uint32_t(-2);

// Sixteen zero-padded hex digits and the terminator fill the 17 bytes exactly: 0x2a becomes
// 000000000000002a. Host and joiner both write this form, so comparing the texts compares the
// numbers.
void fingerprintText(char (&out)[17]) { snprintf(out, sizeof out, "%016" PRIx64, g_steamFingerprint); }

// The longest value, the lowest 64-bit integer, takes 20 characters with its sign, so 24 bytes are
// enough.
void decimal(char (&out)[24], int64_t value) { snprintf(out, sizeof out, "%" PRId64, value); }

// Hexadecimal digits, with an optional "0x"; 0 for anything else.
uint64_t parseHostId(const char* text)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    if (!*text)
        return 0;
    char* end = nullptr;
    const unsigned long long value = strtoull(text, &end, 16);
    // The parse must have reached the terminator: "1f" and "0x1f" give 31, while "1fz" stops at
    // the z and gives 0.
    return *end == 0 ? uint64_t(value) : 0;
}

} // namespace

void setSteamProtocolFingerprint(uint64_t fingerprint) { g_steamFingerprint = fingerprint; }
uint64_t steamProtocolFingerprint() { return g_steamFingerprint; }
void setSteamSettingsCheck(SteamSettingsCheck check) { g_steamSettingsCheck = check; }

// The host task writes attributes under these names and the finder filters by them, so changing
// the order or spelling breaks matching with lobbies of other builds. Keys from 5 up share the
// name "error".
const char* steamAttributeName(uint32_t key)
{
    static const char* const names[] = {"Invalid", "IsRanked", "IsTournament", "TournamentId", "TournamentRank"};
    return key < 5 ? names[key] : "error";
}

// Equality and any unlisted value both come out as kEqual.
int steamLobbyComparison(uint32_t comparison)
{
    switch (comparison) {
    case PANetSteamAttribute::kNotEqual: return steam::kNotEqual;
    case PANetSteamAttribute::kLess: return steam::kLess;
    case PANetSteamAttribute::kLessOrEqual: return steam::kLessOrEqual;
    case PANetSteamAttribute::kGreater: return steam::kGreater;
    case PANetSteamAttribute::kGreaterOrEqual: return steam::kGreaterOrEqual;
    default: return steam::kEqual;
    }
}

// ---------------------------------------------------------------- host task

PANetSteamHostTask::PANetSteamHostTask(const PANetSteamHostParameters& parameters, PFreeList* sessionPool,
                                       PANetSteamPools pools)
    : m_parameters(parameters), m_sessionPool(sessionPool), m_pools(pools)
{
    // Lobby data is text, so the binary settings are encoded once here, for both the sessionInfo
    // key and the session that update builds.
    base64Encode(m_parameters.settings, sizeof m_parameters.settings, m_infoText,
                 sizeof m_infoText);
    steam::Matchmaking* mm = steam::matchmaking();
    if (!mm) {
        m_status = kTaskError;
        return;
    }
    const int32_t slots = m_parameters.publicSlots + m_parameters.privateSlots;
    // The lobby starts private, which keeps it out of searches until update has written its data
    // and opened it.
    m_createCall.set(mm->createLobby(steam::kLobbyPrivate, slots), this, &PANetSteamHostTask::onLobbyCreated);
    m_status = kTaskBusy;
}

PANetSteamHostTask::~PANetSteamHostTask()
{
    // The pending answer is bound to this object, so it is dropped before the object goes.
    m_createCall.clear();
    // A session nobody collected goes back to its pool. Once getResult has taken it, m_session is
    // null but the status is success, so the lobby is left alone for the session's new owner. In
    // the remaining case the lobby exists without a session and has to be left here.
    if (m_session) {
        destroyPooledSession(m_session, m_sessionPool);
    } else if (m_lobbyCreated && m_status != kTaskSuccess) {
        // A lobby nobody will host.
        if (steam::Matchmaking* mm = steam::matchmaking())
            mm->leaveLobby(m_lobbyId);
    }
}

bool PANetSteamHostTask::cancel()
{
    // A task that has already ended keeps its result. If the lobby exists by now, the cancelled
    // status stops update from hosting it, and the destructor leaves it.
    if (m_status != kTaskBusy)
        return false;
    m_createCall.clear();
    m_status = kTaskCancelled;
    return true;
}

void PANetSteamHostTask::onLobbyCreated(const steam::LobbyCreated& created, bool ioFailure)
{
    if (ioFailure || created.result != kSteamResultOk) {
        // Access denied is reported as a missing privilege; other results go through the general
        // Steam mapping. Either way the raw result is kept as the native code.
        if (!ioFailure && created.result == kSteamResultAccessDenied)
            m_error = {NET_NO_PRIVILEGE, uint32_t(kSteamResultAccessDenied)};
        else
            m_error = {steamResultToNetError(created.result), uint32_t(created.result)};
        m_status = kTaskError;
        return;
    }
    // Just notes the lobby; the task stays busy and the next update does the publishing.
    m_lobbyId = created.lobby;
    m_lobbyCreated = true;
}

void PANetSteamHostTask::update(float)
{
    // The first update after the lobby exists does all the work below. Each way out of it sets
    // success or error, so the lobby cannot be published twice.
    if (m_status != kTaskBusy || !m_lobbyCreated)
        return;
    steam::Matchmaking* mm = steam::matchmaking();
    steam::Friends* friends = steam::friends();
    steam::User* user = steam::user();
    if (!mm || !friends || !user) {
        m_error = CPANetErrorInfo::FromErrorCode(NET_API_CALL_FAILURE);
        m_status = kTaskError;
        return;
    }
    char text[24];
    decimal(text, kSteamLobbyProtocol);
    mm->setLobbyData(m_lobbyId, "proto", text);
    decimal(text, m_parameters.gameId);
    mm->setLobbyData(m_lobbyId, "gameId", text);
    mm->setLobbyData(m_lobbyId, "hostName", friends->personaName());
    // Hexadecimal without a prefix, which parseHostId reads back; at most 16 digits go into the 24
    // bytes.
    snprintf(text, sizeof text, "%" PRIx64, user->steamId());
    mm->setLobbyData(m_lobbyId, "hostId", text);
    mm->setLobbyData(m_lobbyId, "sessionInfo", m_infoText);
    char fingerprint[17];
    fingerprintText(fingerprint);
    mm->setLobbyData(m_lobbyId, "fingerprint", fingerprint);
    for (int32_t i = 0; i < m_parameters.attributeCount && i < PANetSteamHostParameters::kMaxAttributes; ++i) {
        decimal(text, m_parameters.attributes[i].value);
        mm->setLobbyData(m_lobbyId, steamAttributeName(m_parameters.attributes[i].key), text);
    }
    // With one slot in all, the host fills the lobby alone, so friends are offered no way to join.
    if (m_parameters.advertise && m_parameters.publicSlots + m_parameters.privateSlots > 1) {
        char connect[48];
        snprintf(connect, sizeof connect, "+connect_lobby %lld", static_cast<long long>(m_lobbyId));
        friends->setRichPresence("connect", connect);
    }
    // Comes after the lobby data, because a public lobby can turn up in searches at once and would
    // otherwise be seen half described. A private session keeps the type the lobby was created
    // with.
    if (!m_parameters.isPrivate)
        mm->setLobbyType(m_lobbyId, steam::kLobbyPublic);
    m_session = makePooledSession<PANetSteamSession>(*m_sessionPool, m_pools.packets, m_pools.pending);
    // The lobby may be public by now. With no session and an error status, the destructor is what
    // leaves it.
    if (!m_session) {
        m_error = CPANetErrorInfo::FromErrorCode(NET_NO_MEMORY);
        m_status = kTaskError;
        return;
    }
    m_session->initialiseAsHost(m_lobbyId, m_infoText, PANetSteamSessionInfo::kDataBytes, m_parameters.member,
                                PANetSteamHostParameters::kMemberBytes);
    m_session->queueEvent(PANetSteamSession::kEventJoined, PANetSession::kHostMember);
    m_status = kTaskSuccess;
}

// Hands the session over: the caller owns it from here, a second call gives null, and the
// destructor no longer destroys it.
PANetSession* PANetSteamHostTask::getResult()
{
    PANetSession* session = m_session;
    m_session = nullptr;
    return session;
}

// ---------------------------------------------------------------- join task

PANetSteamJoinTask::PANetSteamJoinTask(const PANetSessionInfo& info, const void* joinData, int32_t joinLength,
                                       PFreeList* sessionPool, PANetSteamPools pools)
    : m_failListener(this, &PANetSteamJoinTask::onConnectFail, steam::kP2PSessionConnectFail),
      m_sessionPool(sessionPool), m_pools(pools)
{
    m_info.copyFrom(info);
    // Join data over 64 bytes is dropped whole, not cut: a length of 65 becomes 0, and the join
    // goes on without data.
    m_ownLength = joinData && joinLength > 0 && joinLength <= 64 ? joinLength : 0;
    if (m_ownLength > 0)
        memcpy(m_ownData, joinData, size_t(m_ownLength));
    steam::User* user = steam::user();
    steam::Matchmaking* mm = steam::matchmaking();
    // The entire buffer is copied whatever its used length, so the user's id sits at a fixed
    // place, bytes 64 to 71 of the request.
    memcpy(m_request, m_ownData, sizeof m_ownData);
    steamwire::put64(m_request + 64, user ? user->steamId() : 0);
    if (!user || !mm) {
        fail(CPANetErrorInfo::FromErrorCode(NET_API_CALL_FAILURE));
        return;
    }
    // A lobby the user was in already (its own, say) is not the task's to leave.
    m_wasInLobby = mm->isLobbyMember(m_info.getSessionId(), user->steamId());
    m_enterCall.set(mm->joinLobby(m_info.getSessionId()), this, &PANetSteamJoinTask::onLobbyEntered);
    m_state = kEntering;
}

PANetSteamJoinTask::~PANetSteamJoinTask()
{
    m_enterCall.clear();
    // An uncollected session is destroyed. Otherwise the lobby is left, but just when this task
    // entered it and the join did not succeed; after success it is in use by the session that was
    // handed out.
    if (m_session)
        destroyPooledSession(m_session, m_sessionPool);
    else if (m_inLobby && m_state != kJoined)
        if (steam::Matchmaking* mm = steam::matchmaking())
            mm->leaveLobby(m_info.getSessionId());
}

void PANetSteamJoinTask::fail(CPANetErrorInfo error)
{
    m_error = error;
    m_state = kFailed;
    // A join that will not happen leaves the lobby it entered.
    if (m_inLobby)
        if (steam::Matchmaking* mm = steam::matchmaking())
            mm->leaveLobby(m_info.getSessionId());
    // Keeps the destructor from leaving the same lobby a second time.
    m_inLobby = false;
}

void PANetSteamJoinTask::onLobbyEntered(const steam::LobbyEnter& enter, bool ioFailure)
{
    if (m_state != kEntering)
        return;
    if (ioFailure || enter.response != steam::kLobbyEnterSuccess) {
        fail({NET_API_CALL_FAILURE, enter.response});
        return;
    }
    // Must be set before the checks below, because fail reads it to decide whether to leave the
    // lobby.
    m_inLobby = !m_wasInLobby;
    steam::Matchmaking* mm = steam::matchmaking();
    steam::User* user = steam::user();
    steam::Networking* net = steam::networking();
    if (!mm || !user || !net) {
        fail(CPANetErrorInfo::FromErrorCode(NET_API_CALL_FAILURE));
        return;
    }
    // Steam tells a lobby's owner to its members, so this has to wait until the lobby is entered.
    // The owner is taken as the host; the hostId text in the lobby data is not consulted.
    const steam::SteamId owner = mm->getLobbyOwner(m_info.getSessionId());
    if (owner == user->steamId()) {
        fail({NET_API_CALL_FAILURE, kJoinOwnLobbyOrUnsent});
        return;
    }
    // Builds with other message types would read each other's frames as garbage.
    char fingerprint[17];
    fingerprintText(fingerprint);
    if (strcmp(mm->getLobbyData(m_info.getSessionId(), "fingerprint"), fingerprint) != 0) {
        fail(CPANetErrorInfo::FromErrorCode(NET_PROTOCOL_VERSION_MISMATCH));
        return;
    }
    // Set before the packet goes out, since onConnectFail and the answers in update are matched
    // against it.
    m_host = owner;
    if (!net->sendP2PPacket(m_host, m_request, sizeof m_request, steam::kReliable, steamwire::kJoinRequest)) {
        fail({NET_API_CALL_FAILURE, kJoinOwnLobbyOrUnsent});
        return;
    }
    m_state = kWaitingForHost;
}

// The listener can report a failure with any user, so just one that names the chosen host ends the
// join. Once the task has joined or failed, later reports change nothing.
void PANetSteamJoinTask::onConnectFail(const steam::P2PSessionConnectFail& failure)
{
    if (m_state == kEntering || m_state == kWaitingForHost)
        if (failure.remote == m_host && m_host != 0)
            fail({NET_API_CALL_FAILURE, failure.error});
}

void PANetSteamJoinTask::update(float seconds)
{
    if (m_state != kWaitingForHost)
        return;
    // The clock runs from the request on: time spent entering the lobby is not counted, because
    // update returns above in that state.
    m_elapsed += seconds;
    if (m_elapsed > kHostAnswerSeconds) {
        fail({NET_API_CALL_FAILURE, kJoinHostSilent});
        return;
    }
    steam::Networking* net = steam::networking();
    if (!net)
        return;
    uint8_t packet[1024];
    uint32_t length = 0;
    steam::SteamId from = 0;
    // Query replies are of no use to a join; they are read and thrown away so they do not pile up
    // on their channel.
    while (net->readP2PPacket(packet, sizeof packet, &length, &from, steamwire::kQueryReply)) {
    }
    // Accepts are read before rejects, and both loops test the state because their bodies change
    // it. After a valid accept, a waiting reject is not read.
    while (m_state == kWaitingForHost &&
           net->readP2PPacket(packet, steamwire::kJoinAcceptBytes, &length, &from, steamwire::kJoinAccept)) {
        // An accept counts if it comes from the lobby owner. Anyone else sending on this channel
        // has the connection closed, and the wait goes on.
        if (from != m_host) {
            net->closeP2PSessionWithUser(from);
            continue;
        }
        // The host gives a client id (1 to 7) in a whole accept.
        const int32_t id = packet[0];
        if (length < uint32_t(steamwire::kJoinAcceptBytes) || id < 1 || id >= PANetSteamSession::kMembers)
            continue;
        m_session = makePooledSession<PANetSteamSession>(*m_sessionPool, m_pools.packets, m_pools.pending);
        if (!m_session) {
            fail(CPANetErrorInfo::FromErrorCode(NET_NO_MEMORY));
            return;
        }
        m_memberId = id;
        // The accept carries the host's member data at a fixed offset. The joiner's own member
        // data is the copy kept from the constructor, at its real length and not the padded 64
        // bytes.
        m_session->initialiseAsClient(m_host, m_info, id, packet + steamwire::kAcceptHostMemberOffset, m_ownData,
                                      m_ownLength);
        m_state = kJoined;
    }
    while (m_state == kWaitingForHost && net->readP2PPacket(packet, sizeof packet, &length, &from, steamwire::kJoinReject)) {
        // A reject from another user or of another length is skipped without ending the wait.
        if (from != m_host || length != uint32_t(steamwire::kJoinRejectBytes))
            continue;
        m_rejectReason = int32_t(steamwire::get32(packet));
        // Any reason besides full or NAT, even an unknown one, becomes "not joinable"; the raw
        // number stays in m_rejectReason.
        const uint32_t code = m_rejectReason == PANetSession::kRejectFull  ? NET_JOIN_REJECTED_SESSION_FULL
                              : m_rejectReason == PANetSession::kRejectNat ? NET_JOIN_REJECTED_NAT_MISMATCH
                                                                            : NET_JOIN_REJECTED_NOT_JOINABLE;
        fail(CPANetErrorInfo::FromErrorCode(code));
    }
}

ETaskStatus PANetSteamJoinTask::getStatus()
{
    switch (m_state) {
    case kEntering:
    case kWaitingForHost: return kTaskBusy;
    case kJoined: return kTaskSuccess;
    case kFailed: return kTaskError;
    default: return kTaskIdle;
    }
}

// The caller takes ownership. The state stays kJoined, which is what stops the destructor from
// leaving the lobby under the session.
PANetSession* PANetSteamJoinTask::getResult()
{
    PANetSession* session = m_session;
    m_session = nullptr;
    return session;
}

// ---------------------------------------------------------------- finder

void PANetSteamSessionFinder::startSearch(int32_t protocol, uint32_t gameId, const PANetSteamAttribute* attributes,
                                          int32_t count)
{
    m_protocol = protocol;
    m_gameId = gameId;
    m_attributeCount = 0;
    // A null array gives no attributes whatever the count, and entries beyond kMaxAttributes are
    // dropped without an error.
    for (int32_t i = 0; attributes && i < count && i < kMaxAttributes; ++i)
        m_attributes[m_attributeCount++] = attributes[i];
    steam::Matchmaking* mm = steam::matchmaking();
    steam::Friends* friends = steam::friends();
    if (!mm || !friends) {
        m_error = {NET_API_CALL_FAILURE, kJoinOwnLobbyOrUnsent};
        m_state = kFailed;
        return;
    }
    char text[24];
    // Steam applies these filters to the next list request, so they all have to be added before
    // requestLobbyList. At most ten lobbies come back.
    mm->addRequestLobbyListResultCountFilter(10);
    decimal(text, protocol);
    mm->addRequestLobbyListStringFilter("proto", text, steam::kEqual);
    decimal(text, gameId);
    mm->addRequestLobbyListStringFilter("gameId", text, steam::kEqual);
    // Leaves out lobbies published under this user's current name. onLobbyList also compares host
    // ids, which catches one published under an earlier name.
    mm->addRequestLobbyListStringFilter("hostName", friends->personaName(), steam::kNotEqual);
    for (int32_t i = 0; i < m_attributeCount; ++i) {
        decimal(text, m_attributes[i].value);
        mm->addRequestLobbyListStringFilter(steamAttributeName(m_attributes[i].key), text,
                                            steamLobbyComparison(m_attributes[i].comparison));
    }
    m_listCall.set(mm->requestLobbyList(), this, &PANetSteamSessionFinder::onLobbyList);
    m_state = kSearchingLobbies;
}

// Stands in for a search when the lobby is already known. The running list call is dropped first,
// so its answer cannot add to the single result or change the state. The host is stored as 0,
// which getSessionInfo turns into a default UserId.
void PANetSteamSessionFinder::addLobbyResult(uint64_t lobbyId)
{
    m_listCall.clear();
    m_results.clear();
    if (Result* r = m_results.pushBack())
        *r = {lobbyId, 0, {}};
    m_state = kDone;
}

void PANetSteamSessionFinder::onLobbyList(const steam::LobbyMatchList& list, bool ioFailure)
{
    if (ioFailure) {
        m_error = {NET_API_CALL_FAILURE, kJoinOwnLobbyOrUnsent};
        m_state = kFailed;
        return;
    }
    steam::Matchmaking* mm = steam::matchmaking();
    steam::User* user = steam::user();
    if (!mm || !user) {
        m_error = {NET_API_CALL_FAILURE, kJoinOwnLobbyOrUnsent};
        m_state = kFailed;
        return;
    }
    char proto[24];
    char game[24];
    decimal(proto, m_protocol);
    decimal(game, m_gameId);
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint64_t lobby = mm->getLobbyByIndex(int(i));
        if (lobby == 0)
            continue;
        const char* hostName = mm->getLobbyData(lobby, "hostName");
        const uint64_t host = parseHostId(mm->getLobbyData(lobby, "hostId"));
        const char* info = mm->getLobbyData(lobby, "sessionInfo");
        // Skips the user's own lobbies, here by id, and lobbies that give no host name.
        if (host == user->steamId() || !*hostName)
            continue;
        // Checks the search's filters again on the data at hand. Text comparison is enough because
        // host and finder both write the numbers with decimal.
        if (strcmp(mm->getLobbyData(lobby, "proto"), proto) != 0 || strcmp(mm->getLobbyData(lobby, "gameId"), game) != 0)
            continue;
        bool keep = true;
        for (int32_t a = 0; a < m_attributeCount && keep; ++a) {
            // Equality is the one comparison repeated here; the others rest on Steam's filter
            // alone.
            if (m_attributes[a].comparison != PANetSteamAttribute::kEqual)
                continue;
            char value[24];
            decimal(value, m_attributes[a].value);
            keep = strcmp(mm->getLobbyData(lobby, steamAttributeName(m_attributes[a].key)), value) == 0;
        }
        // The length must be strictly below the array size, leaving a byte for the terminator that
        // the memset further down provides.
        if (!keep || strlen(info) >= sizeof(Result::info))
            continue;
        // The description must decode into settings the title accepts.
        uint8_t bytes[PANetSteamSessionInfo::kDataBytes];
        const int decoded = base64Decode(info, bytes, sizeof bytes);
        if (decoded < 0)
            continue;
        if (g_steamSettingsCheck && !g_steamSettingsCheck(bytes, decoded))
            continue;
        Result* r = m_results.pushBack();
        // No room for another result: those gathered so far stand, and the search still ends as
        // done.
        if (!r)
            break;
        r->lobby = lobby;
        r->host = host;
        memset(r->info, 0, sizeof r->info);
        memcpy(r->info, info, strlen(info));
    }
    m_state = kDone;
}

// Decodes the stored text on each call and returns a new object. No pointer to it is kept here, so
// the caller owns it.
PANetSessionInfo* PANetSteamSessionFinder::getSessionInfo(int32_t index)
{
    if (index < 0 || index >= m_results.getCount())
        return nullptr;
    const Result& r = m_results[index];
    uint8_t bytes[PANetSteamSessionInfo::kDataBytes];
    int decoded = base64Decode(r.info, bytes, sizeof bytes);
    // Results from onLobbyList have decoded once already, but one from addLobbyResult was not
    // checked. A failed decode still gives an info with lobby and host, just without data bytes.
    if (decoded < 0)
        decoded = 0;
    PANetSteamSessionInfo* info = new PANetSteamSessionInfo();
    if (!info)
        return nullptr;
    info->set(bytes, decoded, r.lobby, r.host ? UserId::fromPlatformId(r.host) : UserId());
    return info;
}

uint64_t PANetSteamSessionFinder::resultLobby(int32_t index) const
{
    // An index out of range gives 0, the id onLobbyList skips as no lobby.
    return index >= 0 && index < m_results.getCount() ? m_results[index].lobby : 0;
}

// A finished search reads as kIdle, so a caller waits while it sees kSearching and then tells
// success from kError.
int32_t PANetSteamSessionFinder::getStatus()
{
    switch (m_state) {
    case kNew: return kInitialising;
    case kSearchingLobbies: return kSearching;
    case kFailed: return kError;
    default: return kIdle;
    }
}

// ---------------------------------------------------------------- Lua class "CSteamSessionState"

paLuaClassInfo g_CSteamSessionStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSteamSessionState, g_CSteamSessionStateRegistration);

namespace {

// Nil when Steam has no state with that user.
paLuaOptional<CSteamSessionState> steamSessionStateGetCurrent(UserId user)
{
    paLuaOptional<CSteamSessionState> out;
    steam::Networking* net = steam::networking();
    steam::P2PSessionState state{};
    if (!net || !net->getP2PSessionState(user.platformId(), &state))
        return out;
    // The fields are copied one by one into a snapshot. Later changes to the connection do not
    // show in it, so a script calls GetCurrent again for fresh figures.
    out.present = true;
    out.value.connectionActive = state.connectionActive;
    out.value.connecting = state.connecting;
    out.value.P2PSessionError = state.sessionError;
    out.value.usingRelay = state.usingRelay;
    out.value.bytesQueuedForSend = state.bytesQueuedForSend;
    out.value.packetsQueuedForSend = state.packetsQueuedForSend;
    out.value.remoteIP = state.remoteIP;
    out.value.remotePort = state.remotePort;
    return out;
}

} // namespace

void luaRegisterCSteamSessionState(paLuaTableScope& scope)
{
    // Scripts use these exact strings, so renaming one breaks them even if the C++ member keeps
    // its name.
    luaBeginValueClass<CSteamSessionState>(scope, "CSteamSessionState", 0, nullptr, false)
        .function("GetCurrent", &steamSessionStateGetCurrent)
        .readOnlyField("connectionActive", &CSteamSessionState::connectionActive)
        .readOnlyField("connecting", &CSteamSessionState::connecting)
        .readOnlyField("P2PSessionError", &CSteamSessionState::P2PSessionError)
        .readOnlyField("usingRelay", &CSteamSessionState::usingRelay)
        .readOnlyField("bytesQueuedForSend", &CSteamSessionState::bytesQueuedForSend)
        .readOnlyField("packetsQueuedForSend", &CSteamSessionState::packetsQueuedForSend)
        .readOnlyField("remoteIP", &CSteamSessionState::remoteIP)
        .readOnlyField("remotePort", &CSteamSessionState::remotePort);
}
