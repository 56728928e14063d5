#include "platform/steam/callbacks.h"
#include "platform/steam/leaderboards.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"

#include "platform/net/socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace plat::steam {

namespace {

struct Registration {
    CallbackBase* listener;
    uint64_t apiCall; // 0 for a callback listener
    int client;       // the client active when it registered
};

struct Queued {
    int callbackId;
    uint64_t apiCall; // 0 for an event
    bool ioFailure;
    int client;       // the client it is for
    std::vector<unsigned char> payload;
};

struct Packet {
    SteamId from;
    std::vector<unsigned char> bytes;
};

struct Client {
    SteamId id = 0;
    std::string persona;
    std::vector<SteamId> friends;
    std::map<std::string, std::string> richPresence;
    std::deque<Packet> inbox[kP2PChannels];
    // Reliable-with-buffering packets held per receiver until a reliable send
    // to it pushes them out.
    std::map<SteamId, std::vector<std::pair<int, std::vector<unsigned char>>>> held;
    std::vector<SteamId> accepted;  // peers whose packets are handed out
    std::vector<SteamId> requested; // peers a session request was queued for
    std::string overlayDialog;
    SteamId overlayTarget = 0;
    SteamId playedWith = 0;
    struct Achievement {
        bool achieved = false;
        int64_t time = 0; // seconds since 1970 when achieved
    };
    std::map<std::string, Achievement> achievements;
    bool statsReceived = false;
    std::map<std::string, int> achievementSets;
    std::string lastProgress;
    int richPresenceSets = 0;
};

struct Lobby {
    SteamId id = 0;
    SteamId owner = 0;
    int type = kLobbyPrivate;
    int maxMembers = 0;
    std::vector<SteamId> members;
    std::map<std::string, std::string> data;
};

struct Filter {
    std::string key;
    std::string value;
    int comparison;
};

struct Loss {
    double share = 0;
    uint32_t state = 0;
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
constexpr SteamId kFirstLobbyId = 0x0186000000000001ull;

std::vector<Client> defaultClients()
{
    Client user;
    user.id = kDefaultUserId;
    user.persona = "player";
    return {user};
}

std::string envFolder()
{
    const char* dir = getenv("TV_STEAM_DIR");
    return dir ? dir : "";
}

uint32_t envAppId()
{
    const char* text = getenv("TV_STEAM_APPID");
    char* end = nullptr;
    const unsigned long id = text ? strtoul(text, &end, 10) : 0;
    return text && *text && end && *end == 0 && id > 0 && id <= 0xFFFFFFFFul ? uint32_t(id) : 2026110u;
}

// Where the clients' lobbies live and how their packets travel: the
// MemoryHub holds every client in this process; the FileHub shares lobbies
// through files in TV_STEAM_DIR with clients in other processes and sends
// packets to them as datagrams on 127.0.0.1.
class Hub {
public:
    virtual ~Hub() = default;
    // Brings the lobby list up to date with what other processes wrote.
    virtual void refresh() {}
    // Holds other processes' writes off between begin and end; end stores
    // the lobby (or removes it when it has no members).
    virtual void beginEdit() {}
    virtual void endEdit(const Lobby*) {}
    virtual SteamId newLobbyId() = 0;
    // Hands one packet on; false when the peer is not known.
    virtual bool transmit(SteamId to, int channel, const unsigned char* bytes, size_t length) = 0;
    // Takes what arrived for this process's client.
    virtual void poll() {}
    virtual bool knows(SteamId id) = 0;
    // "" when unknown.
    virtual std::string persona(SteamId id) = 0;
    virtual uint16_t peerPort(SteamId id) = 0;
};

struct State {
    std::unique_ptr<Hub> hub;
    int lost = 0;
    int repeated = 0;
    std::set<uint64_t> reliableSeen;
    std::string folder = envFolder();
    uint32_t appId = envAppId();
    int32_t statsResult = 1;
    int statsCalls = 0;
    bool running = false;
    bool loggedOn = true;
    bool overlayClosesAtOnce = true;
    int failInits = 0;
    int initCalls = 0;
    uint64_t lastApiCall = 0;
    std::vector<Registration> registrations;
    std::vector<Queued> queue;
    std::vector<Client> clients = defaultClients();
    int active = 0;
    std::vector<Lobby> lobbies;
    SteamId nextLobby = kFirstLobbyId;
    std::vector<Filter> filters;
    int resultCount = 50;
    std::vector<SteamId> lastList; // the active client's last lobby list
    Loss loss[kP2PChannels];
    int sent[kP2PChannels] = {};
};

State g;

Client& me() { return g.clients[size_t(g.active)]; }

// TV_STEAM_LOSS (a percentage) and TV_STEAM_LOSS_SEED: the FileHub's seeded
// loss on every channel, for a test of two processes.
void lossFromEnvironment()
{
    const char* text = getenv("TV_STEAM_LOSS");
    if (!text || !*text)
        return;
    char* end = nullptr;
    const double percent = strtod(text, &end);
    if (*end != 0 || percent < 0 || percent > 100) {
        fprintf(stderr, "steam: TV_STEAM_LOSS \"%.40s\" is not a percentage; no loss\n", text);
        return;
    }
    const char* seedText = getenv("TV_STEAM_LOSS_SEED");
    const uint32_t seed = seedText ? uint32_t(strtoul(seedText, nullptr, 10)) : 1u;
    for (int channel = 0; channel < kP2PChannels; ++channel)
        g.loss[channel] = {percent / 100.0, seed + uint32_t(channel) * 7919u};
}

Client* clientById(SteamId id)
{
    for (Client& c : g.clients)
        if (c.id == id)
            return &c;
    return nullptr;
}

int clientIndex(SteamId id)
{
    for (size_t i = 0; i < g.clients.size(); ++i)
        if (g.clients[i].id == id)
            return int(i);
    return -1;
}

Lobby* lobbyById(SteamId id)
{
    for (Lobby& l : g.lobbies)
        if (l.id == id)
            return &l;
    return nullptr;
}

bool contains(const std::vector<SteamId>& ids, SteamId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// ---- per-user files under the folder (none: memory only)

std::string userFolder(SteamId id)
{
    char name[32];
    snprintf(name, sizeof name, "%016" PRIx64, id);
    return g.folder + "/users/" + name;
}

bool makeFolder(const std::string& path)
{
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Whole or not at all: a reader never sees half a file.
bool writeWhole(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = fclose(f) == 0;
    if (!written || !closed || rename(temp.c_str(), path.c_str()) != 0) {
        remove(temp.c_str());
        fprintf(stderr, "steam: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool writeUserFile(SteamId id, const char* name, const std::string& text)
{
    if (g.folder.empty())
        return true;
    const std::string dir = userFolder(id);
    if (!makeFolder(g.folder) || !makeFolder(g.folder + "/users") || !makeFolder(dir)) {
        fprintf(stderr, "steam: cannot make %s\n", dir.c_str());
        return false;
    }
    return writeWhole(dir + "/" + name, text);
}

constexpr size_t kMaxStatsFile = 1 << 20;
constexpr size_t kMaxStatsName = 128;

// The user's stats.txt: "name=0|1 time" a line. The file is anybody's to
// edit, so a line that does not read is skipped.
void loadStats(Client& c)
{
    c.achievements.clear();
    if (g.folder.empty())
        return;
    const std::string path = userFolder(c.id) + "/stats.txt";
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return;
    std::string text;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < kMaxStatsFile)
        text.append(chunk, n);
    fclose(f);
    if (text.size() > kMaxStatsFile) {
        fprintf(stderr, "steam: %s is too long; ignored\n", path.c_str());
        return;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        if (line.empty())
            continue;
        if (equals == 0 || equals == std::string::npos || equals > kMaxStatsName || equals + 1 >= line.size() ||
            (line[equals + 1] != '0' && line[equals + 1] != '1')) {
            fprintf(stderr, "steam: %s: line \"%.40s\" skipped\n", path.c_str(), line.c_str());
            continue;
        }
        Client::Achievement a;
        a.achieved = line[equals + 1] == '1';
        if (equals + 2 < line.size() && line[equals + 2] == ' ')
            a.time = strtoll(line.c_str() + equals + 3, nullptr, 10);
        c.achievements[line.substr(0, equals)] = a;
    }
}

bool storeStatsFile(const Client& c)
{
    std::string text;
    for (const auto& [name, a] : c.achievements) {
        char tail[32];
        snprintf(tail, sizeof tail, "=%d %" PRId64 "\n", a.achieved ? 1 : 0, a.time);
        text += name + tail;
    }
    return writeUserFile(c.id, "stats.txt", text);
}

bool storeRichPresenceFile(const Client& c)
{
    std::string text;
    for (const auto& [key, value] : c.richPresence)
        text += key + "=" + value + "\n";
    return writeUserFile(c.id, "richpresence.txt", text);
}

void queueFor(int client, int callbackId, uint64_t apiCall, const void* payload, size_t size, bool ioFailure)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(payload);
    g.queue.push_back({callbackId, apiCall, ioFailure, client, std::vector<unsigned char>(bytes, bytes + size)});
}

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
        if (r.apiCall == 0 && r.client == q.client && r.listener->callbackId == q.callbackId)
            targets.push_back(r.listener);
    for (CallbackBase* listener : targets)
        if (isRegistered(listener, 0) && sizeFits(listener, q))
            listener->run(payload);
}

bool comparisonHolds(const std::string& have, const std::string& want, int comparison)
{
    // Ordered comparisons are numeric when both sides are integers.
    char* endHave = nullptr;
    char* endWant = nullptr;
    const long long a = strtoll(have.c_str(), &endHave, 10);
    const long long b = strtoll(want.c_str(), &endWant, 10);
    const bool numeric = !have.empty() && !want.empty() && *endHave == 0 && *endWant == 0;
    const int order = numeric ? (a < b ? -1 : a > b ? 1 : 0) : have.compare(want) < 0 ? -1 : have == want ? 0 : 1;
    switch (comparison) {
    case kLessOrEqual: return order <= 0;
    case kLess: return order < 0;
    case kGreater: return order > 0;
    case kGreaterOrEqual: return order >= 0;
    case kNotEqual: return order != 0;
    default: return order == 0;
    }
}

void chatUpdate(const Lobby& lobby, SteamId changed, uint32_t stateChange)
{
    const LobbyChatUpdate update{lobby.id, changed, changed, stateChange, 0};
    for (SteamId member : lobby.members) {
        const int index = clientIndex(member);
        if (index >= 0 && member != changed)
            queueFor(index, kLobbyChatUpdate, 0, &update, sizeof update, false);
    }
}

// A packet into a client's inbox; the first from a peer not yet accepted
// asks for a session.
void receivePacket(Client& to, SteamId from, int channel, const unsigned char* bytes, size_t length)
{
    to.inbox[channel].push_back({from, std::vector<unsigned char>(bytes, bytes + length)});
    if (!contains(to.accepted, from) && !contains(to.requested, from)) {
        to.requested.push_back(from);
        const P2PSessionRequest request{from};
        queueFor(clientIndex(to.id), kP2PSessionRequest, 0, &request, sizeof request, false);
    }
}

class MemoryHub final : public Hub {
public:
    SteamId newLobbyId() override { return g.nextLobby++; }
    bool transmit(SteamId to, int channel, const unsigned char* bytes, size_t length) override
    {
        Client* peer = clientById(to);
        if (!peer)
            return false;
        receivePacket(*peer, me().id, channel, bytes, length);
        return true;
    }
    bool knows(SteamId id) override { return clientById(id) != nullptr; }
    std::string persona(SteamId id) override
    {
        const Client* c = clientById(id);
        return c ? c->persona : "";
    }
    uint16_t peerPort(SteamId id) override { return uint16_t(27000 + clientIndex(id)); }
};

// ---- the FileHub: one client per process, sharing a folder
//
//   users/<id>/p2p.txt    "port N", "pid N", "persona TEXT"
//   lobbies/<id>.txt      "owner", "type", "max", "member" lines, "data key=value" lines
//
// Every change is written to a temporary file and renamed, under flock of
// <dir>/.lock. Everything read back is another process's writing: sizes,
// counts and numbers are checked, and what does not read is skipped.

constexpr size_t kMaxHubFile = 64 * 1024;
constexpr size_t kMaxHubLobbies = 64;
constexpr size_t kMaxLobbyMembers = 16;
constexpr size_t kMaxLobbyData = 64;
constexpr size_t kMaxLobbyKey = 255;
constexpr size_t kMaxLobbyValue = 8192;
constexpr uint32_t kDatagramMagic = 0x32505654u; // "TVP2"
constexpr size_t kDatagramHeader = 16;
constexpr size_t kMaxDatagramPayload = 60000;

bool readSmallFile(const std::string& path, std::string* text)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    text->clear();
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && text->size() <= kMaxHubFile)
        text->append(chunk, n);
    fclose(f);
    if (text->size() > kMaxHubFile) {
        fprintf(stderr, "steam: %s is too long; ignored\n", path.c_str());
        return false;
    }
    return true;
}

bool parseHex(const std::string& text, SteamId* out)
{
    if (text.empty() || text.size() > 16)
        return false;
    char* end = nullptr;
    *out = strtoull(text.c_str(), &end, 16);
    return *end == 0;
}

bool parseInt(const std::string& text, long lo, long hi, long* out)
{
    if (text.empty() || text.size() > 12)
        return false;
    char* end = nullptr;
    *out = strtol(text.c_str(), &end, 10);
    return *end == 0 && *out >= lo && *out <= hi;
}

std::string hexId(SteamId id)
{
    char text[32];
    snprintf(text, sizeof text, "%016" PRIx64, id);
    return text;
}

// Calls fn(line) for each line of text.
template <class Fn>
void eachLine(const std::string& text, Fn fn)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        fn(text.substr(start, end - start));
        start = end + 1;
    }
}

class FileHub final : public Hub {
public:
    FileHub(std::string folder) : m_folder(std::move(folder)) {}
    ~FileHub() override
    {
        if (m_lockFd >= 0)
            close(m_lockFd);
    }

    bool open(SteamId id, const std::string& persona)
    {
        if (!makeFolder(m_folder) || !makeFolder(m_folder + "/users") || !makeFolder(m_folder + "/lobbies") ||
            !makeFolder(m_folder + "/users/" + hexId(id))) {
            fprintf(stderr, "steam: cannot make the hub folder %s\n", m_folder.c_str());
            return false;
        }
        m_lockFd = ::open((m_folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd < 0 || !m_socket.open(plat::net::SocketKind::Datagram) ||
            !m_socket.bind(plat::net::Addr4{plat::net::ipv4(127, 0, 0, 1), 0}) || !m_socket.setNonBlocking(true)) {
            fprintf(stderr, "steam: the hub's socket or lock could not be made\n");
            return false;
        }
        m_id = id;
        const std::string text = "port " + std::to_string(m_socket.localPort()) + "\npid " +
                                 std::to_string(getpid()) + "\npersona " + persona + "\n";
        return writeWhole(m_folder + "/users/" + hexId(id) + "/p2p.txt", text);
    }

    void refresh() override
    {
        lock();
        readLobbies();
        unlock();
    }
    void beginEdit() override
    {
        lock();
        readLobbies();
    }
    void endEdit(const Lobby* lobby) override
    {
        if (lobby)
            writeLobby(*lobby);
        unlock();
    }
    SteamId newLobbyId() override
    {
        // Unique across the processes sharing the folder: the pid and a count.
        return 0x0186000000000000ull | (uint64_t(uint32_t(getpid())) << 16) | uint64_t(++m_lobbyCount & 0xFFFF);
    }
    bool transmit(SteamId to, int channel, const unsigned char* bytes, size_t length) override
    {
        const Peer* peer = peerOf(to);
        if (!peer || length > kMaxDatagramPayload)
            return false;
        std::vector<unsigned char> datagram(kDatagramHeader + length);
        const uint32_t header[4] = {kDatagramMagic, uint32_t(m_id), uint32_t(m_id >> 32), uint32_t(channel)};
        memcpy(datagram.data(), header, sizeof header);
        if (length > 0)
            memcpy(datagram.data() + kDatagramHeader, bytes, length);
        return m_socket.sendTo(plat::net::Addr4{plat::net::ipv4(127, 0, 0, 1), peer->port}, datagram.data(),
                               int32_t(datagram.size())) >= 0;
    }
    void poll() override
    {
        std::vector<unsigned char> buffer(kDatagramHeader + kMaxDatagramPayload + 1);
        for (int i = 0; i < 4096; ++i) {
            plat::net::Addr4 from;
            const int32_t n = m_socket.recvFrom(buffer.data(), int32_t(buffer.size()), &from);
            if (n < 0)
                return;
            uint32_t header[4];
            if (size_t(n) < kDatagramHeader || size_t(n) > kDatagramHeader + kMaxDatagramPayload ||
                from.address != plat::net::ipv4(127, 0, 0, 1))
                continue;
            memcpy(header, buffer.data(), sizeof header);
            const SteamId sender = SteamId(header[1]) | (SteamId(header[2]) << 32);
            if (header[0] != kDatagramMagic || header[3] >= uint32_t(kP2PChannels) || sender == 0 || sender == m_id)
                continue;
            // The sender must be the hub's user that published that port.
            const Peer* peer = peerOf(sender);
            if (!peer || peer->port != from.port)
                continue;
            receivePacket(me(), sender, int(header[3]), buffer.data() + kDatagramHeader, size_t(n) - kDatagramHeader);
        }
    }
    bool knows(SteamId id) override { return id == m_id || peerOf(id) != nullptr; }
    std::string persona(SteamId id) override
    {
        const Peer* peer = peerOf(id);
        return peer ? peer->persona : "";
    }
    uint16_t peerPort(SteamId id) override
    {
        const Peer* peer = peerOf(id);
        return peer ? peer->port : 0;
    }

private:
    struct Peer {
        uint16_t port = 0;
        long pid = 0;
        std::string persona;
    };

    void lock()
    {
        if (m_lockDepth++ == 0 && m_lockFd >= 0)
            while (flock(m_lockFd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    void unlock()
    {
        if (m_lockDepth > 0 && --m_lockDepth == 0 && m_lockFd >= 0)
            flock(m_lockFd, LOCK_UN);
    }

    static bool alive(long pid) { return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM); }

    // The user's published port, read again each time: a restarted peer
    // publishes a new one.
    const Peer* peerOf(SteamId id)
    {
        std::string text;
        if (id == 0 || !readSmallFile(m_folder + "/users/" + hexId(id) + "/p2p.txt", &text))
            return nullptr;
        Peer peer;
        eachLine(text, [&](const std::string& line) {
            long value = 0;
            if (line.rfind("port ", 0) == 0 && parseInt(line.substr(5), 1, 65535, &value))
                peer.port = uint16_t(value);
            else if (line.rfind("pid ", 0) == 0 && parseInt(line.substr(4), 1, 0x7FFFFFFF, &value))
                peer.pid = value;
            else if (line.rfind("persona ", 0) == 0 && line.size() <= 8 + 64)
                peer.persona = line.substr(8);
        });
        if (peer.port == 0 || !alive(peer.pid))
            return nullptr;
        m_peer = peer;
        return &m_peer;
    }

    bool readLobby(const std::string& path, Lobby* lobby)
    {
        std::string text;
        if (!readSmallFile(path, &text))
            return false;
        bool ok = true;
        eachLine(text, [&](const std::string& line) {
            const size_t space = line.find(' ');
            const std::string word = line.substr(0, space);
            const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            long value = 0;
            SteamId id = 0;
            if (word == "owner" && parseHex(rest, &id)) {
                lobby->owner = id;
            } else if (word == "type" && parseInt(rest, 0, 3, &value)) {
                lobby->type = int(value);
            } else if (word == "max" && parseInt(rest, 1, long(kMaxLobbyMembers), &value)) {
                lobby->maxMembers = int(value);
            } else if (word == "member" && parseHex(rest, &id) && lobby->members.size() < kMaxLobbyMembers) {
                if (!contains(lobby->members, id))
                    lobby->members.push_back(id);
            } else if (word == "data") {
                const size_t equals = rest.find('=');
                if (equals == 0 || equals == std::string::npos || equals > kMaxLobbyKey ||
                    rest.size() - equals - 1 > kMaxLobbyValue || lobby->data.size() >= kMaxLobbyData)
                    ok = false;
                else
                    lobby->data[rest.substr(0, equals)] = rest.substr(equals + 1);
            } else if (!line.empty()) {
                ok = false;
            }
        });
        if (!ok || lobby->owner == 0 || lobby->maxMembers == 0 || !contains(lobby->members, lobby->owner)) {
            fprintf(stderr, "steam: hub lobby %s does not read; ignored\n", path.c_str());
            return false;
        }
        return true;
    }

    // The folder's lobbies with live owners replace the list; the members
    // coming and going of lobbies this client is in become chat updates.
    void readLobbies()
    {
        DIR* dir = opendir((m_folder + "/lobbies").c_str());
        if (!dir)
            return;
        std::vector<Lobby> read;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            SteamId id = 0;
            if (name.size() != 20 || name.compare(16, 4, ".txt") != 0 || !parseHex(name.substr(0, 16), &id))
                continue;
            if (read.size() >= kMaxHubLobbies)
                break;
            Lobby lobby;
            lobby.id = id;
            if (!readLobby(m_folder + "/lobbies/" + name, &lobby))
                continue;
            if (lobby.owner != m_id && !peerOf(lobby.owner))
                continue; // its owner is gone
            read.push_back(std::move(lobby));
        }
        closedir(dir);
        std::sort(read.begin(), read.end(), [](const Lobby& a, const Lobby& b) { return a.id < b.id; });
        for (const Lobby& old : g.lobbies) {
            if (!contains(old.members, m_id))
                continue;
            const Lobby* now = nullptr;
            for (const Lobby& l : read)
                if (l.id == old.id)
                    now = &l;
            for (SteamId member : old.members)
                if (member != m_id && (!now || !contains(now->members, member)))
                    queueChat(old.id, member, now ? kChatLeft : kChatDisconnected);
            if (now)
                for (SteamId member : now->members)
                    if (member != m_id && !contains(old.members, member))
                        queueChat(old.id, member, kChatEntered);
        }
        g.lobbies = std::move(read);
    }

    void queueChat(SteamId lobby, SteamId member, uint32_t change)
    {
        const LobbyChatUpdate update{lobby, member, member, change, 0};
        queueFor(g.active, kLobbyChatUpdate, 0, &update, sizeof update, false);
    }

    void writeLobby(const Lobby& lobby)
    {
        const std::string path = m_folder + "/lobbies/" + hexId(lobby.id) + ".txt";
        if (lobby.members.empty()) {
            remove(path.c_str());
            return;
        }
        std::string text = "owner " + hexId(lobby.owner) + "\ntype " + std::to_string(lobby.type) + "\nmax " +
                           std::to_string(lobby.maxMembers) + "\n";
        for (SteamId member : lobby.members)
            text += "member " + hexId(member) + "\n";
        for (const auto& [key, value] : lobby.data)
            text += "data " + key + "=" + value + "\n";
        writeWhole(path, text);
    }

    std::string m_folder;
    plat::net::Socket m_socket;
    SteamId m_id = 0;
    int m_lockFd = -1;
    int m_lockDepth = 0;
    uint32_t m_lobbyCount = 0;
    Peer m_peer;
};

Hub& hub()
{
    if (!g.hub)
        g.hub = std::make_unique<MemoryHub>();
    return *g.hub;
}

// One packet from the active client, through the seeded loss.
void deliverPacket(SteamId to, int channel, int sendType, const unsigned char* bytes, size_t length)
{
    ++g.sent[channel];
    if (sendType == kReliable || sendType == kReliableWithBuffering) {
        // The same bytes again to the same peer and channel: a resend.
        uint64_t key = 14695981039346656037ull;
        auto mix = [&](const void* data, size_t n) {
            for (size_t i = 0; i < n; ++i)
                key = (key ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
        };
        mix(&to, sizeof to);
        mix(&channel, sizeof channel);
        mix(bytes, length);
        if (!g.reliableSeen.insert(key).second)
            ++g.repeated;
        if (g.reliableSeen.size() > 8192)
            g.reliableSeen.clear();
    }
    Loss& loss = g.loss[channel];
    if (loss.share > 0) {
        loss.state = loss.state * 1664525u + 1013904223u;
        if (double(loss.state >> 8) / double(1u << 24) < loss.share) {
            ++g.lost;
            return;
        }
    }
    hub().transmit(to, channel, bytes, length);
}

class StandInUser final : public User {
public:
    bool loggedOn() override { return isLoggedOn(); }
    SteamId steamId() override { return me().id; }
    const char* personaName() override { return me().persona.c_str(); }
};

class StandInFriends final : public Friends {
public:
    const char* personaName() override { return me().persona.c_str(); }
    const char* friendPersonaName(SteamId id) override
    {
        m_persona = hub().persona(id);
        return m_persona.c_str();
    }
    int friendCount(int) override { return int(me().friends.size()); }
    SteamId friendByIndex(int index, int) override
    {
        return index >= 0 && size_t(index) < me().friends.size() ? me().friends[size_t(index)] : 0;
    }
    void activateGameOverlayToUser(const char* dialog, SteamId id) override
    {
        me().overlayDialog = dialog ? dialog : "";
        me().overlayTarget = id;
        openOverlay();
    }
    void activateGameOverlayInviteDialog(SteamId lobby) override
    {
        me().overlayDialog = "invite";
        me().overlayTarget = lobby;
        openOverlay();
    }
    void setPlayedWith(SteamId id) override { me().playedWith = id; }
    bool setRichPresence(const char* key, const char* value) override
    {
        if (!isLoggedOn() || !key || strlen(key) > 64 || (value && strlen(value) > 256))
            return false;
        if (!value || !*value)
            me().richPresence.erase(key);
        else
            me().richPresence[key] = value;
        ++me().richPresenceSets;
        storeRichPresenceFile(me());
        return true;
    }
    bool inviteUserToGame(SteamId id, const char* connect) override
    {
        const int index = clientIndex(id);
        if (index < 0 || !connect)
            return false;
        RichPresenceJoinRequested request{};
        request.friendId = me().id;
        snprintf(request.connect, sizeof request.connect, "%s", connect);
        queueFor(index, kRichPresenceJoinRequested, 0, &request, sizeof request, false);
        return true;
    }

private:
    std::string m_persona;
    // Headless: the overlay opens and, unless a test keeps it open, closes.
    static void openOverlay()
    {
        OverlayActivated open{1};
        queueFor(g.active, kOverlayActivated, 0, &open, sizeof open, false);
        if (g.overlayClosesAtOnce) {
            OverlayActivated closed{0};
            queueFor(g.active, kOverlayActivated, 0, &closed, sizeof closed, false);
        }
    }
};

class StandInMatchmaking final : public Matchmaking {
public:
    uint64_t createLobby(int type, int maxMembers) override
    {
        hub().beginEdit();
        Lobby lobby;
        lobby.id = hub().newLobbyId();
        lobby.owner = me().id;
        lobby.type = type;
        lobby.maxMembers = maxMembers;
        lobby.members.push_back(me().id);
        g.lobbies.push_back(lobby);
        hub().endEdit(&g.lobbies.back());
        const uint64_t call = newApiCall();
        const LobbyCreated created{1, 0, lobby.id};
        queueFor(g.active, kLobbyCreated, call, &created, sizeof created, false);
        return call;
    }
    bool setLobbyData(SteamId id, const char* key, const char* value) override
    {
        // Lines of the hub's files: no line breaks, bounded lengths.
        if (!key || !value || !*key || strchr(key, '=') || strpbrk(key, "\r\n") || strpbrk(value, "\r\n") ||
            strlen(key) > 255 || strlen(value) > 8192)
            return false;
        hub().beginEdit();
        Lobby* lobby = lobbyById(id);
        const bool owner = lobby && lobby->owner == me().id;
        if (owner)
            lobby->data[key] = value;
        hub().endEdit(owner ? lobby : nullptr);
        return owner;
    }
    const char* getLobbyData(SteamId id, const char* key) override
    {
        const Lobby* lobby = lobbyById(id);
        if (!lobby || !key)
            return "";
        const auto found = lobby->data.find(key);
        return found == lobby->data.end() ? "" : found->second.c_str();
    }
    bool setLobbyType(SteamId id, int type) override
    {
        hub().beginEdit();
        Lobby* lobby = lobbyById(id);
        const bool owner = lobby && lobby->owner == me().id;
        if (owner)
            lobby->type = type;
        hub().endEdit(owner ? lobby : nullptr);
        return owner;
    }
    void addRequestLobbyListStringFilter(const char* key, const char* value, int comparison) override
    {
        g.filters.push_back({key ? key : "", value ? value : "", comparison});
    }
    void addRequestLobbyListResultCountFilter(int count) override { g.resultCount = count; }
    uint64_t requestLobbyList() override
    {
        hub().refresh();
        g.lastList.clear();
        for (const Lobby& lobby : g.lobbies) {
            if (lobby.type != kLobbyPublic || int(g.lastList.size()) >= g.resultCount)
                continue;
            bool keep = true;
            for (const Filter& f : g.filters) {
                const auto found = lobby.data.find(f.key);
                keep = keep && comparisonHolds(found == lobby.data.end() ? "" : found->second, f.value, f.comparison);
            }
            if (keep)
                g.lastList.push_back(lobby.id);
        }
        g.filters.clear();
        g.resultCount = 50;
        const uint64_t call = newApiCall();
        const LobbyMatchList list{uint32_t(g.lastList.size())};
        queueFor(g.active, kLobbyMatchList, call, &list, sizeof list, false);
        return call;
    }
    SteamId getLobbyByIndex(int index) override
    {
        return index >= 0 && size_t(index) < g.lastList.size() ? g.lastList[size_t(index)] : 0;
    }
    uint64_t joinLobby(SteamId id) override
    {
        LobbyEnter enter{};
        enter.lobby = id;
        hub().beginEdit();
        Lobby* lobby = lobbyById(id);
        if (!lobby) {
            enter.response = kLobbyEnterDoesntExist;
        } else if (contains(lobby->members, me().id)) {
            enter.response = kLobbyEnterSuccess;
        } else if (int(lobby->members.size()) >= lobby->maxMembers) {
            enter.response = kLobbyEnterFull;
        } else {
            lobby->members.push_back(me().id);
            chatUpdate(*lobby, me().id, kChatEntered);
            enter.response = kLobbyEnterSuccess;
        }
        hub().endEdit(lobby && enter.response == kLobbyEnterSuccess ? lobby : nullptr);
        const uint64_t call = newApiCall();
        queueFor(g.active, kLobbyEnter, call, &enter, sizeof enter, false);
        return call;
    }
    SteamId getLobbyOwner(SteamId id) override
    {
        const Lobby* lobby = lobbyById(id);
        return lobby ? lobby->owner : 0;
    }
    void leaveLobby(SteamId id) override
    {
        hub().beginEdit();
        Lobby* lobby = lobbyById(id);
        if (!lobby || !contains(lobby->members, me().id)) {
            hub().endEdit(nullptr);
            return;
        }
        lobby->members.erase(std::find(lobby->members.begin(), lobby->members.end(), me().id));
        chatUpdate(*lobby, me().id, kChatLeft);
        if (!lobby->members.empty() && lobby->owner == me().id)
            lobby->owner = lobby->members.front();
        // With no members left the hub removes it.
        hub().endEdit(lobby);
        if (lobby->members.empty())
            g.lobbies.erase(g.lobbies.begin() + (lobby - g.lobbies.data()));
    }
    bool isLobbyMember(SteamId id, SteamId user) override
    {
        const Lobby* lobby = lobbyById(id);
        return lobby && contains(lobby->members, user);
    }
};

class StandInNetworking final : public Networking {
public:
    bool sendP2PPacket(SteamId to, const void* data, uint32_t length, int sendType, int channel) override
    {
        if (channel < 0 || channel >= kP2PChannels || length > kMaxP2PPacket || (length > 0 && !data))
            return false;
        if (!hub().knows(to) || to == me().id) {
            const P2PSessionConnectFail fail{to, 1, {}};
            queueFor(g.active, kP2PSessionConnectFail, 0, &fail, sizeof fail, false);
            return false;
        }
        // Sending to a peer accepts its session.
        if (!contains(me().accepted, to))
            me().accepted.push_back(to);
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        auto& held = me().held[to];
        if (sendType == kReliableWithBuffering) {
            held.push_back({channel, std::vector<unsigned char>(bytes, bytes + length)});
            return true;
        }
        if (sendType == kReliable) {
            for (auto& [heldChannel, heldBytes] : held)
                deliverPacket(to, heldChannel, kReliable, heldBytes.data(), heldBytes.size());
            held.clear();
            // The empty packet only pushes the buffered ones out.
            if (length == 0)
                return true;
        }
        deliverPacket(to, channel, sendType, bytes, length);
        return true;
    }
    bool readP2PPacket(void* buffer, uint32_t capacity, uint32_t* length, SteamId* from, int channel) override
    {
        if (channel < 0 || channel >= kP2PChannels)
            return false;
        auto& inbox = me().inbox[channel];
        for (auto it = inbox.begin(); it != inbox.end(); ++it) {
            if (!contains(me().accepted, it->from))
                continue;
            const uint32_t n = std::min<uint32_t>(capacity, uint32_t(it->bytes.size()));
            if (n > 0)
                memcpy(buffer, it->bytes.data(), n);
            *length = n;
            *from = it->from;
            inbox.erase(it);
            return true;
        }
        return false;
    }
    bool acceptP2PSessionWithUser(SteamId peer) override
    {
        if (!contains(me().accepted, peer))
            me().accepted.push_back(peer);
        return true;
    }
    bool closeP2PSessionWithUser(SteamId peer) override
    {
        Client& c = me();
        c.accepted.erase(std::remove(c.accepted.begin(), c.accepted.end(), peer), c.accepted.end());
        c.requested.erase(std::remove(c.requested.begin(), c.requested.end(), peer), c.requested.end());
        c.held.erase(peer);
        for (auto& inbox : c.inbox)
            inbox.erase(std::remove_if(inbox.begin(), inbox.end(), [&](const Packet& p) { return p.from == peer; }),
                        inbox.end());
        return true;
    }
    bool closeP2PChannelWithUser(SteamId peer, int channel) override
    {
        if (channel < 0 || channel >= kP2PChannels)
            return false;
        auto& inbox = me().inbox[channel];
        inbox.erase(std::remove_if(inbox.begin(), inbox.end(), [&](const Packet& p) { return p.from == peer; }),
                    inbox.end());
        return true;
    }
    bool getP2PSessionState(SteamId peer, P2PSessionState* state) override
    {
        if (!state || !contains(me().accepted, peer) || !hub().knows(peer))
            return false;
        *state = {};
        state->connectionActive = 1;
        const auto held = me().held.find(peer);
        if (held != me().held.end()) {
            state->packetsQueuedForSend = int32_t(held->second.size());
            for (const auto& packet : held->second)
                state->bytesQueuedForSend += int32_t(packet.second.size());
        }
        state->remoteIP = 0x7F000001u;
        state->remotePort = hub().peerPort(peer);
        return true;
    }
};

StandInUser g_user;
StandInFriends g_friends;
StandInMatchmaking g_matchmaking;
StandInNetworking g_networking;

class StandInUtils final : public Utils {
public:
    uint32_t appId() override { return g.appId; }
};

class StandInUserStats final : public UserStats {
public:
    bool requestCurrentStats() override
    {
        ++g.statsCalls;
        if (!isLoggedOn())
            return false;
        loadStats(me());
        me().statsReceived = false; // until the answer is delivered
        const UserStatsReceived answer{g.appId, g.statsResult, 0, me().id};
        queueFor(g.active, kUserStatsReceived, 0, &answer, sizeof answer, false);
        return true;
    }
    bool getAchievement(const char* name, bool* achieved) override
    {
        ++g.statsCalls;
        if (!me().statsReceived || !name || !*name || strlen(name) > kMaxStatsName)
            return false;
        const auto found = me().achievements.find(name);
        if (achieved)
            *achieved = found != me().achievements.end() && found->second.achieved;
        return true;
    }
    bool setAchievement(const char* name) override
    {
        ++g.statsCalls;
        if (!me().statsReceived || !name || !*name || strlen(name) > kMaxStatsName || strchr(name, '=') ||
            strchr(name, '\n'))
            return false;
        Client::Achievement& a = me().achievements[name];
        a.achieved = true;
        a.time = int64_t(::time(nullptr));
        ++me().achievementSets[name];
        return true;
    }
    bool indicateAchievementProgress(const char* name, uint32_t current, uint32_t maximum) override
    {
        ++g.statsCalls;
        if (!me().statsReceived || !name)
            return false;
        char note[200];
        snprintf(note, sizeof note, "%.128s %u/%u", name, current, maximum);
        me().lastProgress = note;
        fprintf(stderr, "steam: achievement progress %s\n", note);
        return true;
    }
    bool storeStats() override
    {
        ++g.statsCalls;
        return me().statsReceived && storeStatsFile(me());
    }
};

StandInUtils g_utils;
StandInUserStats g_userStats;

} // namespace

User* user() { return g.running ? &g_user : nullptr; }
Friends* friends() { return g.running ? &g_friends : nullptr; }
Matchmaking* matchmaking() { return g.running ? &g_matchmaking : nullptr; }
Networking* networking() { return g.running ? &g_networking : nullptr; }
Utils* utils() { return g.running ? &g_utils : nullptr; }
UserStats* userStats() { return g.running ? &g_userStats : nullptr; }

bool init()
{
    ++g.initCalls;
    if (g.failInits > 0) {
        --g.failInits;
        return false;
    }
    // Two processes sharing TV_STEAM_DIR, each its own TV_STEAM_USER, meet
    // through the FileHub.
    const char* persona = getenv("TV_STEAM_USER");
    if (persona && *persona && !g.folder.empty() && !g.hub) {
        if (strlen(persona) > 64 || strpbrk(persona, "\r\n")) {
            fprintf(stderr, "steam: TV_STEAM_USER is not a usable name\n");
            return false;
        }
        Client& c = g.clients.front();
        c.persona = persona;
        c.id = 0x0110000100000000ull | fnv1a(persona);
        auto file = std::make_unique<FileHub>(g.folder);
        if (!file->open(c.id, c.persona))
            return false;
        g.hub = std::move(file);
        lossFromEnvironment();
    }
    g.running = true;
    return true;
}

void runCallbacks()
{
    if (!g.running)
        return;
    hub().poll();
    hub().refresh();
    // Only what was queued for the active client before this call: answers
    // queued by handlers wait for the next frame.
    std::vector<Queued> batch;
    std::vector<Queued> others;
    for (Queued& q : g.queue)
        (q.client == g.active ? batch : others).push_back(std::move(q));
    g.queue.swap(others);
    for (const Queued& q : batch) {
        if (q.callbackId == kUserStatsReceived && q.apiCall == 0 && q.payload.size() == sizeof(UserStatsReceived)) {
            UserStatsReceived answer;
            memcpy(&answer, q.payload.data(), sizeof answer);
            if (answer.gameId == g.appId && answer.user == g.clients[size_t(q.client)].id)
                g.clients[size_t(q.client)].statsReceived = answer.result == 1 || answer.result == 2;
        }
        deliver(q);
    }
}

void shutdown()
{
    g.running = false;
    g.queue.clear();
}

bool isRunning() { return g.running; }

int hubLostPackets() { return g.lost; }
int hubRepeatedPackets() { return g.repeated; }
bool isLoggedOn() { return g.running && g.loggedOn; }

void registerCallback(CallbackBase* listener, int callbackId)
{
    removeRegistration(listener, 0);
    listener->callbackId = callbackId;
    listener->flags |= kCallbackRegistered;
    g.registrations.push_back({listener, 0, g.active});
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
    g.registrations.push_back({listener, apiCall, g.active});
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
    queueFor(g.active, callbackId, 0, payload, size, false);
}

void queueCallResult(uint64_t apiCall, int callbackId, const void* payload, size_t size, bool ioFailure)
{
    if (apiCall == 0)
        return;
    queueFor(g.active, callbackId, apiCall, payload, size, ioFailure);
}

namespace testing {

void failInit(int times) { g.failInits = times; }
void setLoggedOn(bool loggedOn) { g.loggedOn = loggedOn; }
void setUserId(SteamId id) { me().id = id; }
int initCalls() { return g.initCalls; }

int addClient(SteamId id, const char* persona)
{
    Client c;
    c.id = id;
    c.persona = persona ? persona : "";
    g.clients.push_back(c);
    return int(g.clients.size()) - 1;
}

void setActiveClient(int index)
{
    if (index >= 0 && size_t(index) < g.clients.size())
        g.active = index;
}

int activeClient() { return g.active; }

void setFriends(const SteamId* ids, int count) { me().friends.assign(ids, ids + (count > 0 ? count : 0)); }

const char* richPresence(const char* key)
{
    const auto found = me().richPresence.find(key);
    return found == me().richPresence.end() ? "" : found->second.c_str();
}

const char* lastOverlayDialog() { return me().overlayDialog.c_str(); }
SteamId lastOverlayTarget() { return me().overlayTarget; }
SteamId lastPlayedWith() { return me().playedWith; }

void setLoss(int channel, double share, uint32_t seed)
{
    if (channel >= 0 && channel < kP2PChannels)
        g.loss[channel] = {share, seed};
}

int packetsSent(int channel) { return channel >= 0 && channel < kP2PChannels ? g.sent[channel] : 0; }

void setOverlayClosesAtOnce(bool closes) { g.overlayClosesAtOnce = closes; }

void setFolder(const char* folder) { g.folder = folder ? folder : ""; }
void setStatsResult(int32_t result) { g.statsResult = result; }
int statsCalls() { return g.statsCalls; }

int achievementSets(const char* name)
{
    const auto found = me().achievementSets.find(name ? name : "");
    return found == me().achievementSets.end() ? 0 : found->second;
}

const char* lastAchievementProgress() { return me().lastProgress.c_str(); }
int richPresenceSets() { return me().richPresenceSets; }

void reset()
{
    g = State();
    resetLeaderboards();
}

} // namespace testing

} // namespace plat::steam
