#pragma once
// What the team and player calls share: the fields of one shared item as the
// service describes it, the censor flags as the game reads them, the base64
// record inside an item, the rating argument and the bare-number replies.
#include "engine/core/text/paString.h"

#include <cstdint>
#include <memory>

class CDataBuffer;
class CHTTPArgumentList;
class CSharingSearchCriteria;
struct cJSON;
struct lua_State;

// One item of a reply (a team or a player), with the defaults of a missing
// field.
struct paSharingItemInfo {
    int32_t id = -1;
    uint16_t sequenceNumber = 1;
    uint16_t onDiscId = 0xFFFF;
    int32_t user = -1;
    paString userName;
    int32_t author = -1;
    paString authorName;
    float ratingAverage = -1.0f;
    float ratingByUser = -1.0f;
    paString name;
    int32_t era = -1;
    int32_t playerAge = 21;
    // The service's content check as the game reads it: an item never
    // checked counts as checked and passed.
    bool censorRan = true;
    bool censorPassed = true;
    // The raw flags: a check that ran and failed is what censors a record.
    bool storedRan = false;
    bool storedPassed = false;
};

// Reads every field; nameKey is "name" or "player_name"; eraFallback is the
// era of an item without one.
void readSharingItem(const cJSON* item, const char* nameKey, int32_t eraFallback, paSharingItemInfo* out);

// The service sends the on-disc id one up so that 0 can mean none.
int32_t sharingDiscIdArgument(uint16_t onDiscId);

// The record in the item's "data" decoded; null when it yields no bytes.
std::unique_ptr<CDataBuffer> decodeSharingData(const cJSON* item);

// "rating" as stars (half-stars x 0.5), left out for 0 or less.
void addSharingRating(CHTTPArgumentList* list, int32_t halfStars);

// The fields of the criteria both list calls send after their own search
// arguments: "age", "disc_id" (from onDiscId), "cen_ran" and "cen_suc".
void addSharingCriteriaTail(CHTTPArgumentList* list, const CSharingSearchCriteria& criteria, uint16_t onDiscId);
// "sort" from the criteria; nothing for a sort outside the known ones.
void addSharingSort(CHTTPArgumentList* list, const CSharingSearchCriteria& criteria);

// A reply that is a bare JSON number: its integer value (cut to 32 bits);
// fallback for any other reply.
int32_t sharingBareInteger(const char* reply, int32_t fallback);

// An owned parse of a reply; null when it is not JSON.
struct paJsonDelete {
    void operator()(cJSON* tree) const;
};
using paJsonTree = std::unique_ptr<cJSON, paJsonDelete>;
paJsonTree parseSharingReply(const char* reply);

// The item at a 0-based index of an array; null outside it or when the
// array is not one.
const cJSON* sharingArrayItem(const cJSON* array, int32_t index);
int32_t sharingArraySize(const cJSON* array);

// Script helpers: a 32-bit integer argument (a Lua error outside the range),
// an optional string (nil: null), and a 1-based item index checked against
// count (a Lua error outside it), answered 0-based.
int32_t luaCheckSharingInt(lua_State* L, int index, const char* what);
const char* luaOptSharingString(lua_State* L, int index);
int32_t luaCheckSharingItemIndex(lua_State* L, int index, int32_t count);
// Pushes the fields common to the info readers (id to the user's rating);
// answers the count pushed.
int luaPushSharingItemHead(lua_State* L, const paSharingItemInfo& info, bool withNetworkIds);
