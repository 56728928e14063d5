/*
 * Edits, saves and scripts a fixed array of one-byte club ids whose used part is set by a count.
 * The editing functions take the size from getCount, which turns a count outside 0 to 200 into 0,
 * so a damaged record cannot send an index past the array. The keyed functions keep the field
 * names and sizes in one table, while the count and the ids are written and read by hand. The Lua
 * wrappers at the end cut ids to a byte, shift positions from 1 to 0 and turn refusals into script
 * errors.
 */
#include "game/metagame/clubs/CClubList.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

namespace {

// The names "listCount" and "list" are repeated as strings in writeKeyed and readKeyed, so a
// renaming has to reach all three places.
const paSchemaField kClubListFields[] = {
    PA_SAVED_FIELD(CClubList, name, Text),
    paCountField("listCount"),
    paCustomField("list", CClubList::kCapacity),
};

} // namespace

bool CClubList::add(uint8_t id)
{
    const int32_t n = getCount();
    if (n >= kCapacity)
        return false;
    ids[n] = id;
    count = n + 1;
    return true;
}

bool CClubList::append(const CClubList& other)
{
    const int32_t n = getCount();
    const int32_t more = other.getCount();
    // Tested before anything is written: with 150 ids here, 50 more fit exactly and 51 are
    // refused.
    if (more > kCapacity - n)
        return false;
    // memmove: the other list may be this one.
    memmove(ids + n, other.ids, size_t(more));
    // more was read before the copy, so appending a list of 3 to itself gives 6 ids, the same
    // three twice.
    count = n + more;
    return true;
}

int32_t CClubList::indexOf(uint8_t id) const
{
    const int32_t n = getCount();
    // The search ends at the count: bytes that clear or remove left behind it are not matched.
    for (int32_t i = 0; i < n; ++i)
        if (ids[i] == id)
            return i;
    return -1;
}

void CClubList::remove(uint8_t id)
{
    const int32_t at = indexOf(id);
    if (at < 0)
        return;
    const int32_t n = getCount();
    // Removing position 1 of 4 moves 2 bytes, removing the last moves none. The freed byte keeps
    // its old value, hidden by the smaller count.
    memmove(ids + at, ids + at + 1, size_t(n - at - 1));
    count = n - 1;
}

int32_t CClubList::replace(uint8_t oldId, uint8_t newId)
{
    const int32_t at = indexOf(oldId);
    if (at >= 0)
        ids[at] = newId;
    return at;
}

void CClubList::setName(const char* text) { writeFixedText(name, text); }

void CClubList::addKeyedLayout(paKeyedBlob* blob) { addSchemaFields(*blob, kClubListFields); }

void CClubList::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kClubListFields);
    const int32_t n = getCount();
    // The bounded count goes out, so the stored number agrees with the bytes written after it.
    writeSchemaFieldBe16(blob, buffer, base, "listCount", uint16_t(n));
    blob.writeField(buffer, base, "list", ids, n);
}

bool CClubList::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    // Failures are gathered in sound instead of ending the read, so the fields after a bad one are
    // still tried.
    bool sound = readSchemaFields(blob, buffer, base, this, kClubListFields);
    // A stored name of 25 bytes may lack its terminator.
    name[NAME_MAX_LENGTH] = 0;
    uint16_t stored = 0;
    sound &= readSchemaCount(blob, buffer, base, "listCount", &stored);
    if (blob.findField("list")) {
        // A stored count of 250 is read as 200, which also keeps the read inside the local array.
        const int32_t n = stored < kCapacity ? stored : kCapacity;
        // Read aside, so that an error leaves both ids and count as they were.
        uint8_t read[kCapacity] = {};
        const int32_t got = blob.readField(buffer, base, "list", read, n);
        if (got == paKeyedBlob::kError) {
            sound = false;
        } else {
            // A stored list shorter than its count gives what it holds.
            sound &= got == n;
            memcpy(ids, read, size_t(got));
            count = got;
        }
    }
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CClubListClassInfo;
PA_LUA_REGISTRATION(luaRegisterCClubList, g_CClubListRegistration);

namespace {

// 257 becomes 1 and -1 becomes 255; going through unsigned keeps negative numbers well defined.
uint8_t clubListLowByte(paLuaInteger id) { return uint8_t(uint64_t(id.value) & 0xffu); }

void clubListSet(CClubList& list, const CClubList& other) { list = other; }
paLuaOwned<CClubList> clubListClone(const CClubList& list) { return {list}; }
void clubListAppend(CClubList& list, lua_State* L, const CClubList& other)
{
    if (!list.append(other))
        luaL_error(L, "CClubList.append: %d ids do not fit beside %d (at most %d)", other.getCount(),
                   list.getCount(), CClubList::kCapacity);
}
paString clubListName(const CClubList& list) { return readFixedText(list.name); }
void clubListSetName(CClubList& list, const char* text) { list.setName(text); }
void clubListAdd(CClubList& list, lua_State* L, paLuaInteger id)
{
    if (!list.add(clubListLowByte(id)))
        luaL_error(L, "CClubList.add: the list already holds %d ids", CClubList::kCapacity);
}
bool clubListContains(const CClubList& list, paLuaInteger id) { return list.contains(clubListLowByte(id)); }
void clubListDelete(CClubList& list, paLuaInteger id) { list.remove(clubListLowByte(id)); }
void clubListReplace(CClubList& list, paLuaInteger oldId, paLuaInteger newId)
{
    list.replace(clubListLowByte(oldId), clubListLowByte(newId));
}
int32_t clubListGetId(const CClubList& list, lua_State* L, paLuaInteger position)
{
    // luaL_error does not return, so the index below is reached only with a position inside the
    // list.
    if (position.value < 1 || position.value > list.getCount())
        luaL_error(L, "CClubList.getId: position %d is not 1 to %d", int(position.value), list.getCount());
    return list.ids[position.value - 1];
}
paLuaOptional<int32_t> clubListAt(const CClubList& list, paLuaInteger position)
{
    const bool inside = position.value >= 1 && position.value <= list.getCount();
    return {inside ? int32_t(list.ids[position.value - 1]) : 0, inside};
}
// Positions from 1; -1 ends the walk.
int32_t clubListNext(const CClubList& list, int32_t previous)
{
    // The count is read anew at each step. Deleting the current id during a walk moves its
    // successor into the visited place, and the walk skips it: from 7, 8, 9, deleting 7 at
    // position 1 leads on to 9.
    const int32_t next = previous < 0 ? 1 : previous + 1;
    return next <= list.getCount() ? next : -1;
}
// The walk's next step checked the position against the count.
int32_t clubListIdAt(const CClubList& list, int32_t position) { return list.ids[position - 1]; }

} // namespace

void luaRegisterCClubList(paLuaTableScope& scope)
{
    luaBeginClass<CClubList>(scope, "CClubList")
        .ownedCopies()
        .method("set", &clubListSet)
        .method("clone", &clubListClone)
        .method("append", &clubListAppend)
        .property("name", &clubListName, &clubListSetName)
        .property("count", &CClubList::getCount)
        .property("canAddCount", &CClubList::canAddCount)
        .method("clear", &CClubList::clear)
        .method("add", &clubListAdd)
        .method("contains", &clubListContains)
        .method("delete", &clubListDelete)
        .method("replace", &clubListReplace)
        .method("getId", &clubListGetId)
        .iterator("iterIds", clubListNext, clubListIdAt)
        .arrayGet(&clubListAt)
        .number("NAME_MAX_LENGTH", CClubList::NAME_MAX_LENGTH);
}
