#include "platform/steam/leaderboards.h"

#include "platform/steam/callbacks.h"
#include "platform/steam/steam.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace plat::steam {

namespace {

struct Entry {
    SteamId user = 0;
    int32_t score = 0;
    std::vector<int32_t> details;
};

struct Board {
    std::string name;
    std::vector<Entry> entries; // sorted: highest score first, stable
};

struct Download {
    LeaderboardEntriesHandle handle = 0;
    std::vector<LeaderboardEntry> entries;
    std::vector<std::vector<int32_t>> details;
};

// A board file line is short; anything longer is not ours.
constexpr size_t kMaxLine = 1024;
// More entries than this in one file is refused rather than read.
constexpr size_t kMaxEntries = 100000;
// Downloads a caller has not read are dropped oldest first beyond this many.
constexpr size_t kKeptDownloads = 64;

struct LeaderboardState {
    bool folderChosen = false;
    std::string folder; // "" = in memory
    std::vector<std::string> names; // handle = index + 1
    std::map<std::string, Board> memory;
    std::vector<Download> downloads;
    LeaderboardEntriesHandle nextEntries = 1;
    int failures = 0;
};

LeaderboardState s;

const std::string& folder()
{
    if (!s.folderChosen) {
        s.folderChosen = true;
        if (const char* dir = getenv("TV_STEAM_DIR"); dir && *dir)
            s.folder = dir;
        else if (const char* run = getenv("XDG_RUNTIME_DIR"); run && *run)
            s.folder = std::string(run) + "/tervalon-steam";
    }
    return s.folder;
}

// Board names become file names: letters, digits, '_', '-' and '.', not
// starting with '.', so no name reaches outside the boards' folder.
bool validName(const char* name)
{
    const size_t n = name ? strlen(name) : 0;
    if (n == 0 || n > 128 || name[0] == '.')
        return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            return false;
    }
    return true;
}

std::string boardPath(const std::string& name) { return folder() + "/leaderboards/" + name + ".txt"; }

bool parseInt64(const char*& p, long long lo, long long hi, long long* out)
{
    while (*p == ' ')
        ++p;
    if (!*p)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(p, &end, 10);
    if (end == p || errno != 0 || v < lo || v > hi || (*end != ' ' && *end != 0))
        return false;
    p = end;
    *out = v;
    return true;
}

bool parseLine(const char* line, Entry* entry)
{
    const char* p = line;
    char* end = nullptr;
    while (*p == ' ')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    errno = 0;
    const unsigned long long id = strtoull(p, &end, 10);
    if (end == p || errno != 0 || (*end != ' ' && *end != 0) || id == 0)
        return false;
    p = end;
    long long score = 0;
    long long count = 0;
    if (!parseInt64(p, INT32_MIN, INT32_MAX, &score) || !parseInt64(p, 0, kLeaderboardMaxDetails, &count))
        return false;
    entry->user = id;
    entry->score = int32_t(score);
    entry->details.clear();
    for (long long i = 0; i < count; ++i) {
        long long d = 0;
        if (!parseInt64(p, INT32_MIN, INT32_MAX, &d))
            return false;
        entry->details.push_back(int32_t(d));
    }
    while (*p == ' ')
        ++p;
    return *p == 0;
}

// Reads the board; a missing file is an empty board. False when the file
// cannot be read whole or holds anything but well-formed entries.
bool loadFile(const std::string& name, Board* board)
{
    board->name = name;
    board->entries.clear();
    FILE* f = fopen(boardPath(name).c_str(), "r");
    if (!f)
        return errno == ENOENT;
    char line[kMaxLine + 2];
    bool ok = true;
    while (ok && fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        if (n > 0 && line[n - 1] == '\n')
            line[--n] = 0;
        else if (!feof(f))
            ok = false; // longer than any line we write
        if (!ok || n == 0)
            continue;
        Entry e;
        if (!parseLine(line, &e) || board->entries.size() >= kMaxEntries ||
            std::any_of(board->entries.begin(), board->entries.end(), [&](const Entry& o) { return o.user == e.user; }))
            ok = false;
        else
            board->entries.push_back(std::move(e));
    }
    ok = ok && !ferror(f);
    fclose(f);
    if (ok)
        std::stable_sort(board->entries.begin(), board->entries.end(),
                         [](const Entry& a, const Entry& b) { return a.score > b.score; });
    return ok;
}

bool saveFile(const Board& board)
{
    const std::string dir = folder() + "/leaderboards";
    mkdir(folder().c_str(), 0700);
    mkdir(dir.c_str(), 0700);
    const std::string path = boardPath(board.name);
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    FILE* f = fopen(temp.c_str(), "w");
    if (!f)
        return false;
    bool ok = true;
    for (const Entry& e : board.entries) {
        ok = ok && fprintf(f, "%llu %d %d", (unsigned long long)e.user, e.score, int(e.details.size())) > 0;
        for (int32_t d : e.details)
            ok = ok && fprintf(f, " %d", d) > 0;
        ok = ok && fputc('\n', f) != EOF;
    }
    ok = fclose(f) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

bool load(const std::string& name, Board* board)
{
    if (folder().empty()) {
        auto found = s.memory.find(name);
        *board = found == s.memory.end() ? Board{name, {}} : found->second;
        return true;
    }
    return loadFile(name, board);
}

bool save(const Board& board)
{
    if (folder().empty()) {
        s.memory[board.name] = board;
        return true;
    }
    return saveFile(board);
}

const std::string* nameOf(LeaderboardHandle handle)
{
    return handle >= 1 && handle <= s.names.size() ? &s.names[size_t(handle - 1)] : nullptr;
}

bool takeFailure()
{
    if (s.failures <= 0)
        return false;
    --s.failures;
    return true;
}

void addEntry(Download& d, const Entry& e, int rank)
{
    d.entries.push_back({e.user, rank, e.score, int32_t(e.details.size()), 0});
    d.details.push_back(e.details);
}

uint64_t answerDownload(LeaderboardHandle handle, Download d, bool ioFailure)
{
    const uint64_t call = newApiCall();
    LeaderboardScoresDownloadedPayload payload{handle, 0, 0, 0};
    if (!ioFailure) {
        d.handle = s.nextEntries++;
        payload.entries = d.handle;
        payload.count = int32_t(d.entries.size());
        if (s.downloads.size() >= kKeptDownloads)
            s.downloads.erase(s.downloads.begin());
        s.downloads.push_back(std::move(d));
    }
    queueCallResult(call, kLeaderboardScoresDownloaded, &payload, sizeof payload, ioFailure);
    return call;
}

class StandInLeaderboards final : public Leaderboards {
public:
    uint64_t findLeaderboard(const char* name) override
    {
        const uint64_t call = newApiCall();
        LeaderboardFindResultPayload result{};
        const bool failed = takeFailure();
        Board board;
        if (!failed && validName(name) && load(name, &board)) {
            auto it = std::find(s.names.begin(), s.names.end(), std::string(name));
            if (it == s.names.end()) {
                s.names.push_back(name);
                it = s.names.end() - 1;
            }
            result.board = LeaderboardHandle(it - s.names.begin()) + 1;
            result.found = 1;
        }
        queueCallResult(call, kLeaderboardFindResult, &result, sizeof result, failed);
        return call;
    }

    uint64_t uploadLeaderboardScore(LeaderboardHandle handle, int method, int32_t score, const int32_t* details,
                                    int detailCount) override
    {
        const uint64_t call = newApiCall();
        LeaderboardScoreUploadedPayload result{};
        result.board = handle;
        result.score = score;
        const bool failed = takeFailure();
        const std::string* name = nameOf(handle);
        Board board;
        User* u = user();
        if (!failed && name && u && detailCount >= 0 && detailCount <= kLeaderboardMaxDetails &&
            (detailCount == 0 || details) && load(*name, &board)) {
            const SteamId me = u->steamId();
            auto mine = std::find_if(board.entries.begin(), board.entries.end(),
                                     [&](const Entry& e) { return e.user == me; });
            result.previousRank = mine == board.entries.end() ? 0 : int32_t(mine - board.entries.begin()) + 1;
            const bool replace = mine == board.entries.end() || method == kUploadForceUpdate || score > mine->score;
            bool stored = true;
            if (replace) {
                if (mine != board.entries.end())
                    board.entries.erase(mine);
                Entry e{me, score, std::vector<int32_t>(details, details + detailCount)};
                // After every entry with an equal or higher score.
                auto at = std::find_if(board.entries.begin(), board.entries.end(),
                                       [&](const Entry& o) { return o.score < score; });
                board.entries.insert(at, std::move(e));
                stored = save(board);
            }
            if (stored) {
                result.success = 1;
                result.changed = replace ? 1 : 0;
                for (size_t i = 0; i < board.entries.size(); ++i)
                    if (board.entries[i].user == me)
                        result.newRank = int32_t(i) + 1;
            }
        }
        queueCallResult(call, kLeaderboardScoreUploaded, &result, sizeof result, failed);
        return call;
    }

    uint64_t downloadLeaderboardEntries(LeaderboardHandle handle, int request, int first, int last) override
    {
        const bool failed = takeFailure();
        const std::string* name = nameOf(handle);
        Board board;
        if (failed || !name || !load(*name, &board))
            return answerDownload(handle, {}, true);
        Download d;
        // Only global ranges are asked for; other requests find nothing.
        if (request == kRequestGlobal) {
            const long long from = std::max(first, 1);
            const long long to = std::min<long long>(last, (long long)board.entries.size());
            for (long long r = from; r <= to; ++r)
                addEntry(d, board.entries[size_t(r - 1)], int(r));
        }
        return answerDownload(handle, std::move(d), false);
    }

    uint64_t downloadLeaderboardEntriesForUsers(LeaderboardHandle handle, const SteamId* users, int count) override
    {
        const bool failed = takeFailure();
        const std::string* name = nameOf(handle);
        Board board;
        if (failed || !name || count < 0 || (count > 0 && !users) || !load(*name, &board))
            return answerDownload(handle, {}, true);
        Download d;
        // In rank order, as the service answers.
        for (size_t i = 0; i < board.entries.size(); ++i)
            if (std::find(users, users + count, board.entries[i].user) != users + count)
                addEntry(d, board.entries[i], int(i) + 1);
        return answerDownload(handle, std::move(d), false);
    }

    bool getDownloadedLeaderboardEntry(LeaderboardEntriesHandle entries, int index, LeaderboardEntry* entry,
                                       int32_t* details, int capacity) override
    {
        for (const Download& d : s.downloads) {
            if (d.handle != entries)
                continue;
            if (index < 0 || size_t(index) >= d.entries.size() || !entry)
                return false;
            *entry = d.entries[size_t(index)];
            const std::vector<int32_t>& from = d.details[size_t(index)];
            const int n = std::min(capacity, int(from.size()));
            if (n > 0 && details)
                memcpy(details, from.data(), sizeof(int32_t) * size_t(n));
            return true;
        }
        return false;
    }
};

StandInLeaderboards g_leaderboards;

} // namespace

Leaderboards* leaderboards() { return isRunning() ? &g_leaderboards : nullptr; }

namespace testing {

void setLeaderboardFolder(const char* dir)
{
    s.folderChosen = true;
    s.folder = dir ? dir : "";
}

void resetLeaderboards()
{
    s = LeaderboardState();
    s.folderChosen = true;
}

void failLeaderboardCalls(int times) { s.failures = times; }

} // namespace testing

} // namespace plat::steam
