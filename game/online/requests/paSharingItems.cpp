/*
 * Turns the sharing service's JSON into item structs and decoded records, builds the search
 * arguments of outgoing requests, and checks the integers and indices that scripts pass in. A
 * reply goes through parseSharingReply into an owned tree, sharingArrayItem hands out pointers
 * into it, and readSharingItem and decodeSharingData read through such pointers, so the tree must
 * outlive them. No state is kept between calls.
 */
#include "game/online/requests/paSharingItems.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/text/paBase64.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/UserId.h"
#include "game/metagame/records/paJsonReaders.h"
#include "game/online/CSharingSearchCriteria.h"
#include "game/online/http/paSharingEncoding.h"

#include <cJSON.h>
#include <climits>
#include <cstring>

namespace {
constexpr int32_t kNoDiscId = 0xFFFF;
// A criteria flag of 255 leaves its argument out; 1 sends true and other values send false.
constexpr uint8_t kAnyFlag = 255;
} // namespace

void readSharingItem(const cJSON* item, const char* nameKey, int32_t eraFallback, paSharingItemInfo* out)
{
    out->id = jsonGetInt(item, "id", -1);
    out->sequenceNumber = uint16_t(jsonGetInt(item, "sequence_id", 1));
    const int32_t disc = jsonGetInt(item, "disc_id", kNoDiscId);
    // Undoes the one-up of the wire: disc_id 5 becomes 4, and 0 wraps to 0xFFFF, which is none. A
    // missing field skips the subtraction, which would turn it into 0xFFFE, an ordinary id.
    out->onDiscId = disc == kNoDiscId ? uint16_t(kNoDiscId) : uint16_t(disc - 1);
    out->user = jsonGetInt(item, "user", -1);
    out->userName = jsonGetString(item, "user_name", paString());
    out->author = jsonGetInt(item, "author", -1);
    out->authorName = jsonGetString(item, "author_name", paString());
    out->ratingAverage = jsonGetFloat(item, "rating_ave", -1.0f);
    out->ratingByUser = jsonGetFloat(item, "rating_usr", -1.0f);
    out->name = jsonGetUnescapedString(item, nameKey, paString::fromCString("NO NAME"));
    out->era = jsonGetInt(item, "team_era", eraFallback);
    out->playerAge = jsonGetInt(item, "player_age", 21);
    out->storedRan = jsonGetBool(item, "cen_ran", false);
    out->storedPassed = jsonGetBool(item, "cen_suc", false);
    // Either it ran, or it did not and counts as run.
    out->censorRan = true;
    out->censorPassed = !out->storedRan || out->storedPassed;
}

int32_t sharingDiscIdArgument(uint16_t onDiscId) { return int32_t(onDiscId) + 1; }

std::unique_ptr<CDataBuffer> decodeSharingData(const cJSON* item)
{
    const paString text = jsonGetString(item, "data", paString());
    const size_t length = strlen(text.c_str());
    if (length == 0 || length > size_t(INT32_MAX))
        return nullptr;
    // Base64 text is longer than the bytes it encodes, so a buffer of the text's length has room:
    // 8 characters give at most 6 bytes. setSize then cuts it to the decoded count.
    auto buffer = std::make_unique<CDataBuffer>(int32_t(length));
    const int decoded = base64Decode(text.c_str(), buffer->data, length);
    if (decoded <= 0)
        return nullptr;
    buffer->setSize(decoded);
    return buffer;
}

void addSharingRating(CHTTPArgumentList* list, int32_t halfStars)
{
    if (halfStars > 0)
        list->addFloat("rating", float(halfStars) * 0.5f);
}

void addSharingCriteriaTail(CHTTPArgumentList* list, const CSharingSearchCriteria& criteria, uint16_t onDiscId)
{
    if (criteria.hoursPriorToNow != 0)
        list->addInt("age", criteria.hoursPriorToNow);
    // Tested before the one-up, which would otherwise send none as 65536.
    if (onDiscId != kNoDiscId)
        list->addInt("disc_id", sharingDiscIdArgument(onDiscId));
    if (criteria.censorRan != kAnyFlag)
        list->addBool("cen_ran", criteria.censorRan == 1);
    if (criteria.censorSuccessful != kAnyFlag)
        list->addBool("cen_suc", criteria.censorSuccessful == 1);
}

void addSharingSort(CHTTPArgumentList* list, const CSharingSearchCriteria& criteria)
{
    if (const char* key = sharingSortKey(criteria.sortBy))
        list->addString("sort", key);
}

int32_t sharingBareInteger(const char* reply, int32_t fallback)
{
    const paJsonTree tree = parseSharingReply(reply);
    // A failed parse leaves a null tree, for which cJSON_IsNumber is false, so valueint is read
    // only from a real number. A reply of 3.7 gives 3.
    return cJSON_IsNumber(tree.get()) ? int32_t(tree->valueint) : fallback;
}

void paJsonDelete::operator()(cJSON* tree) const { cJSON_Delete(tree); }

paJsonTree parseSharingReply(const char* reply) { return paJsonTree(cJSON_Parse(reply ? reply : "")); }

const cJSON* sharingArrayItem(const cJSON* array, int32_t index)
{
    // cJSON_GetArrayItem walks a linked list from the front, so high indices cost more.
    return cJSON_IsArray(array) && index >= 0 ? cJSON_GetArrayItem(array, index) : nullptr;
}

int32_t sharingArraySize(const cJSON* array) { return cJSON_IsArray(array) ? cJSON_GetArraySize(array) : 0; }

int32_t luaCheckSharingInt(lua_State* L, int index, const char* what)
{
    const lua_Integer value = luaL_checkinteger(L, index);
    // Comparing the argument with its integer form refuses a fraction: if 2.5 was cut to 2, the
    // two differ. luaL_error does not return, so the cast below sees only values that fit.
    if (lua_tonumber(L, index) != lua_Number(value) || value < INT32_MIN || value > INT32_MAX)
        luaL_error(L, "%s must be a 32-bit integer, not %s", what, lua_tostring(L, index));
    return int32_t(value);
}

const char* luaOptSharingString(lua_State* L, int index)
{
    return lua_isnoneornil(L, index) ? nullptr : luaL_checkstring(L, index);
}

int32_t luaCheckSharingItemIndex(lua_State* L, int index, int32_t count)
{
    const int32_t at = luaCheckSharingInt(L, index, "the item index");
    if (at < 1 || at > count)
        luaL_error(L, "item %d is outside the %d items of the reply", at, count);
    // With 3 items, 1 to 3 become 0 to 2, while 0 and 4 have already raised the error.
    return at - 1;
}

int luaPushSharingItemHead(lua_State* L, const paSharingItemInfo& info, bool withNetworkIds)
{
    const int top = lua_gettop(L);
    lua_pushinteger(L, info.id);
    lua_pushinteger(L, info.sequenceNumber);
    // Scripts get the in-memory id, 0xFFFF for none, not the one-up form.
    lua_pushinteger(L, info.onDiscId);
    lua_pushinteger(L, info.user);
    luaPushString(L, info.userName);
    // The item holds no network ids, so a default UserId keeps the place of each.
    if (withNetworkIds)
        luaPushValue(L, UserId());
    lua_pushinteger(L, info.author);
    luaPushString(L, info.authorName);
    if (withNetworkIds)
        luaPushValue(L, UserId());
    lua_pushnumber(L, info.ratingAverage);
    lua_pushnumber(L, info.ratingByUser);
    // Measured from the stack height, so it stays right with or without the network ids.
    return lua_gettop(L) - top;
}
