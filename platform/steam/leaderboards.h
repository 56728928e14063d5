#pragma once
// Leaderboards of the Steam stand-in: boards found (made on first use) by
// name, scores uploaded with up to 64 details, and entries downloaded by an
// inclusive range of 1-based global ranks or for a list of users. Each board
// sorts by score, highest first; equal scores keep the order they arrived in.
//
// With a folder set, every board lives in <folder>/leaderboards/<name>.txt,
// one entry a line ("<user id> <score> <detail count> <details...>"), read
// afresh by each call and replaced whole (write-then-rename) by each upload,
// so several processes share it. A file that does not read cleanly fails the
// call that reads it; it is never half taken. Without a folder the boards
// live in memory. Main thread only.
#include "platform/steam/services.h"

#include <cstdint>

namespace plat::steam {

using LeaderboardHandle = uint64_t;        // 0 = none
using LeaderboardEntriesHandle = uint64_t; // 0 = none

constexpr int kLeaderboardMaxDetails = 64;

enum LeaderboardCallbackId : int {
    kLeaderboardFindResult = 1104,
    kLeaderboardScoresDownloaded = 1105,
    kLeaderboardScoreUploaded = 1106,
};

// Upload methods.
enum LeaderboardUploadMethod : int { kUploadKeepBest = 1, kUploadForceUpdate = 2 };
// Download requests.
enum LeaderboardDataRequest : int { kRequestGlobal = 0, kRequestAroundUser = 1, kRequestFriends = 2 };

struct LeaderboardFindResultPayload {
    LeaderboardHandle board;
    uint8_t found; // 0 when the board does not exist or could not be read
    uint8_t unused[7];
};
struct LeaderboardScoresDownloadedPayload {
    LeaderboardHandle board;
    LeaderboardEntriesHandle entries;
    int32_t count;
    uint32_t unused;
};
struct LeaderboardScoreUploadedPayload {
    uint8_t success;
    uint8_t changed;
    uint8_t unused[6];
    LeaderboardHandle board;
    int32_t score;
    int32_t newRank;
    int32_t previousRank; // 0 when the user had no entry
    uint32_t unused2;
};
struct LeaderboardEntry {
    SteamId user;
    int32_t globalRank;
    int32_t score;
    int32_t detailCount; // details the entry holds (may exceed what was copied)
    uint32_t unused;
};

class Leaderboards {
public:
    virtual ~Leaderboards() = default;
    // The call result kLeaderboardFindResult answers.
    virtual uint64_t findLeaderboard(const char* name) = 0;
    // The call result kLeaderboardScoreUploaded answers; at most 64 details.
    virtual uint64_t uploadLeaderboardScore(LeaderboardHandle board, int method, int32_t score,
                                            const int32_t* details, int detailCount) = 0;
    // Ranks first..last inclusive (global request); the call result
    // kLeaderboardScoresDownloaded answers.
    virtual uint64_t downloadLeaderboardEntries(LeaderboardHandle board, int request, int first, int last) = 0;
    virtual uint64_t downloadLeaderboardEntriesForUsers(LeaderboardHandle board, const SteamId* users,
                                                        int count) = 0;
    // Entry index of a download; copies up to capacity details. False for an
    // unknown download or index.
    virtual bool getDownloadedLeaderboardEntry(LeaderboardEntriesHandle entries, int index, LeaderboardEntry* entry,
                                               int32_t* details, int capacity) = 0;
};

// Null while the client is not running.
Leaderboards* leaderboards();

namespace testing {
// The boards' folder ("" keeps them in memory, as after reset).
void setLeaderboardFolder(const char* folder);
// Forgets the in-memory boards and downloads; the folder returns to memory.
void resetLeaderboards();
// Makes the next n leaderboard calls answer with an I/O failure.
void failLeaderboardCalls(int times);
} // namespace testing

} // namespace plat::steam
