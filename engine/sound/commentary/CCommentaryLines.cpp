/*
 * Checks a bank's bytes once, then answers every query by reading little-endian values straight
 * out of them, copying only the group names into a hash map. acceptBlob runs checkBank over all
 * offsets, counts and texts; initialiseFromBlob then keeps the buffer, and the readers after it
 * index without range checks of their own. A Line is just a pointer into that buffer, so lines and
 * choices last no longer than the bank's data. The Lua functions at the end turn tables into
 * arrays for selectLine and findLineByName, and turn the lines found back into tables.
 */
#include "engine/sound/commentary/CCommentaryLines.h"

#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/base/paLog.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/random/paRand15.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaSortedKeys.h"
#include "engine/sound/commentary/CCommentaryConditionIndexMap.h"
#include "engine/sound/commentary/CCommentaryConditionsMask.h"
#include "engine/sound/commentary/CCommentaryHistory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Built byte by byte because offsets in a bank need not be aligned. Each byte is widened to
// uint32_t before its shift, so a top byte of 0x80 or more never shifts into a sign bit: 78 56 34
// 12 reads as 0x12345678.
int32_t commentaryRead32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int16_t commentaryRead16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// True when [at, at + length) lies inside a blob of `size` bytes.
bool commentaryInside(int64_t at, int64_t length, uint32_t size)
{
    // The sums are done in 64 bits, so values taken from 32-bit fields cannot wrap round and pass.
    // With size 100, at 90 and length 10 fits exactly, and length 11 does not.
    return at >= 0 && length >= 0 && at + length <= int64_t(size);
}

// True when a zero ends the text at `at` inside the blob (and within
// `limit` bytes when limit > 0).
bool commentaryTerminated(const uint8_t* bytes, uint32_t size, int64_t at, int64_t limit)
{
    if (at < 0 || at >= int64_t(size))
        return false;
    // The search stops at the nearer of the blob's end and the limit. With size 100, at 95 and
    // limit 14, only the 5 remaining bytes are searched.
    int64_t room = int64_t(size) - at;
    if (limit > 0 && limit < room)
        room = limit;
    return memchr(bytes + at, 0, size_t(room)) != nullptr;
}

// A table of `count` name offsets counted from `base`: every name inside.
const char* commentaryCheckNames(const uint8_t* bytes, uint32_t size, int64_t base, int64_t table, int64_t count)
{
    // Reads the table itself unchecked, so the caller must first have shown that all 4 * count
    // bytes of it lie inside the blob.
    for (int64_t i = 0; i < count; ++i)
        if (!commentaryTerminated(bytes, size, base + commentaryRead32(bytes + table + 4 * i), 0))
            return "a name lies outside it or is not terminated";
    return nullptr;
}

} // namespace

int16_t CCommentaryLines::Line::historyTimeout() const { return commentaryRead16(bytes + 14); }

// The high word is stored after the low one. The inner uint32_t casts stop sign extension: without
// them a low word of 0x80000000 would set all 32 upper bits as well.
uint64_t CCommentaryLines::Line::mask() const
{
    return uint64_t(uint32_t(commentaryRead32(bytes + 20))) << 32 | uint32_t(commentaryRead32(bytes + 16));
}

int32_t CCommentaryLines::Line::fragmentCount() const { return commentaryRead16(bytes + 24); }

const char* CCommentaryLines::Line::fragmentId(int32_t k) const
{
    // Fragments follow the 26-byte header at a fixed 16-byte stride, so fragment 2 starts at 26 +
    // 32 = 58. k must be below fragmentCount.
    return reinterpret_cast<const char*>(bytes + kLineHeaderSize + kFragmentSize * k);
}

int16_t CCommentaryLines::Line::fragmentDelay(int32_t k) const
{
    return commentaryRead16(bytes + kLineHeaderSize + kFragmentSize * k + kIdSize);
}

CIBlob* CCommentaryLines::create(const paString& name)
{
    void* block = paAlloc(int32_t(sizeof(CCommentaryLines)));
    return block ? new (block) CCommentaryLines(name) : nullptr;
}

// Undoes create: the object was built in place in a paAlloc block, so it is destructed by hand and
// given back with paFree rather than deleted. The Lua side is told first, while the object still
// exists.
void CCommentaryLines::destroy()
{
    // Condition index maps watch the bank: their later uses are Lua errors.
    luaForgetObjectPointer(&g_CCommentaryLinesClassInfo, this);
    this->~CCommentaryLines();
    paFree(this);
}

// Every count is checked before the bytes it governs are read, so the order of the tests matters.
// The values are held as int64_t so that products such as 4 * mapCount cannot overflow.
const char* CCommentaryLines::checkBank(const uint8_t* bytes, uint32_t size)
{
    if (!bytes || size < 12)
        return "it is shorter than its header";
    const int64_t mapCount = commentaryRead32(bytes);
    if (mapCount > 0 && !commentaryInside(12, 4 * mapCount, size))
        return "its condition map offsets run past its end";
    for (int64_t m = 0; m < mapCount; ++m) {
        const int64_t map = commentaryRead32(bytes + 12 + 4 * m);
        if (!commentaryInside(map, 4, size))
            return "a condition map lies outside it";
        const int64_t conditions = commentaryRead32(bytes + map);
        if (conditions < 0 || conditions > kMaxConditions)
            return "a condition map has a count outside 0 to 64";
        // Each condition takes 8 bytes, a reserved word and a name offset. With 3 conditions the
        // reserved words fill map + 4 to map + 15 and the name offsets begin at map + 16.
        if (!commentaryInside(map + 4, 8 * conditions, size))
            return "a condition map's offsets run past its end";
        if (const char* why = commentaryCheckNames(bytes, size, map, map + 4 + 4 * conditions, conditions))
            return why;
    }
    const int64_t table = commentaryRead32(bytes + 4);
    if (!commentaryInside(table, 4, size))
        return "its group table lies outside it";
    const int64_t groups = commentaryRead32(bytes + table);
    if (groups < 0 || !commentaryInside(table + 4, 8 * groups, size))
        return "its group table runs past its end";
    if (const char* why = commentaryCheckNames(bytes, size, table, table + 4 + 4 * groups, groups))
        return why;
    const int64_t records = commentaryRead32(bytes + 8);
    // The records offset matters only when there are groups; with none, the loop below never reads
    // through it.
    if (groups > 0 && !commentaryInside(records, 12 * groups, size))
        return "its group records run past its end";
    for (int64_t g = 0; g < groups; ++g) {
        const uint8_t* record = bytes + records + 12 * g;
        const int64_t mapIndex = commentaryRead32(record + 8);
        // Without condition maps the index is not tested, because conditionMapOffset then answers
        // -1 before reading it.
        if (mapCount > 0 && (mapIndex < 0 || mapIndex >= mapCount))
            return "a group names a condition map it does not have";
        const int64_t lineCount = commentaryRead32(record + 4);
        if (lineCount < 0)
            return "a group has a negative line count";
        int64_t at = commentaryRead32(record);
        // Lines have no offset table: each starts where the previous one ends, so they must be
        // checked in sequence. Every pass moves on by at least 26 bytes, so a huge line count soon
        // runs into the end of the blob and is refused.
        for (int64_t i = 0; i < lineCount; ++i) {
            if (!commentaryInside(at, kLineHeaderSize, size))
                return "a line runs past its end";
            // The fragment count sits at byte 24 of the header, which is why the header's own
            // range is tested first. It is a signed 16-bit value, so a negative one has to be
            // refused before it is used as a size.
            const int64_t fragments = commentaryRead16(bytes + at + 24);
            if (fragments < 0 || !commentaryInside(at, kLineHeaderSize + kFragmentSize * fragments, size))
                return "a line's fragments run past its end";
            // The zero must fall within the 14-byte field, which leaves an id at most 13
            // characters. Later code hands these ids to strstr and Lua as plain C strings.
            if (!commentaryTerminated(bytes, size, at, kIdSize))
                return "a line's id is not terminated";
            for (int64_t k = 0; k < fragments; ++k)
                if (!commentaryTerminated(bytes, size, at + kLineHeaderSize + kFragmentSize * k, kIdSize))
                    return "a fragment's id is not terminated";
            at += kLineHeaderSize + kFragmentSize * fragments;
        }
    }
    return nullptr;
}

bool CCommentaryLines::acceptBlob(const void* buffer, uint32_t size)
{
    if (const char* why = checkBank(static_cast<const uint8_t*>(buffer), size)) {
        paLogLine("commentary bank \"%s\": %s", m_name.c_str(), why);
        return false;
    }
    return true;
}

// Expects bytes that acceptBlob has passed, since nothing is tested again here. The buffer is
// kept, not copied, and a non-null m_data is what marks the bank as loaded.
void CCommentaryLines::initialiseFromBlob(void* buffer, uint32_t size)
{
    m_data = static_cast<const uint8_t*>(buffer);
    m_size = size;
    // The pointer stays null when the bank has no maps, and conditionMapOffset relies on that to
    // answer -1.
    if (commentaryRead32(m_data) > 0)
        m_conditionMapOffsets = m_data + 12;
    const int32_t table = commentaryRead32(m_data + 4);
    const int32_t count = commentaryRead32(m_data + table);
    m_groups.resizeStringKeys(count);
    for (int32_t i = 0; i < count; ++i) {
        // The name offsets come after the count and one reserved word per group: with 5 groups
        // they start at table + 24. Each offset counts from the table, not from the start of the
        // blob.
        const int32_t nameAt = table + commentaryRead32(m_data + table + 4 + 4 * count + 4 * i);
        bool found;
        const int32_t slot =
            m_groups.insertStringKey(paString::fromCString(reinterpret_cast<const char*>(m_data + nameAt)), &found);
        // A name given twice keeps the later group.
        if (slot >= 0)
            m_groups.slotAt(slot).index = i;
    }
    m_groupRecords = m_data + commentaryRead32(m_data + 8);
}

int32_t CCommentaryLines::findGroup(const paString& group) const
{
    if (!m_data || group.isNull())
        return -1;
    const GroupSlot* slot = m_groups.find(group);
    return slot ? slot->index : -1;
}

// This is the count stored in the bytes. forEachGroup can visit fewer, because groups sharing a
// name take a single slot in the map.
int32_t CCommentaryLines::getGroupCount() const
{
    return m_data ? commentaryRead32(m_data + commentaryRead32(m_data + 4)) : 0;
}

int32_t CCommentaryLines::getLineCount(int32_t group) const
{
    return m_data ? commentaryRead32(m_groupRecords + 12 * group + 4) : 0;
}

CCommentaryLines::Line CCommentaryLines::getLine(int32_t group, int32_t index) const
{
    Line line{m_data + commentaryRead32(m_groupRecords + 12 * group)};
    for (int32_t i = 0; i < index; ++i)
        line.bytes += line.size();
    return line;
}

int32_t CCommentaryLines::conditionMapOffset(int32_t group) const
{
    if (!m_data || !m_conditionMapOffsets)
        return -1;
    return commentaryRead32(m_conditionMapOffsets + 4 * commentaryRead32(m_groupRecords + 12 * group + 8));
}

// A negative offset counts as no conditions, so the result of conditionMapOffset can be passed in
// without a test.
int32_t CCommentaryLines::conditionCount(int32_t mapOffset) const
{
    return m_data && mapOffset >= 0 ? commentaryRead32(m_data + mapOffset) : 0;
}

// Needs a valid map offset and a condition from 0 to conditionCount - 1. The name offset is
// relative to the map, hence mapOffset is added again.
const char* CCommentaryLines::conditionName(int32_t mapOffset, int32_t condition) const
{
    const int32_t count = conditionCount(mapOffset);
    const uint8_t* names = m_data + mapOffset + 4 + 4 * count;
    return reinterpret_cast<const char*>(m_data + mapOffset + commentaryRead32(names + 4 * condition));
}

bool CCommentaryLines::findLineByName(const paString& group, const char* name, int32_t length, Line* line) const
{
    const int32_t index = findGroup(group);
    if (index < 0)
        return false;
    // A 32-bit value has at most 10 decimal digits, so 16 bytes hold the text and its zero.
    char decimal[16];
    snprintf(decimal, sizeof decimal, "%u", unsigned(murmurHash2(name, length)));
    bool matched = false;
    const int32_t count = getLineCount(index);
    Line at = getLine(index, 0);
    for (int32_t i = 0; i < count; ++i, at.bytes += at.size()) {
        // The id may match any part of the decimal text: for a hash of 1234567, both "1234567" and
        // "345" match. The loop goes on after a match, so a later line replaces an earlier one.
        if (strstr(decimal, at.id())) {
            *line = at;
            matched = true;
        }
    }
    return matched;
}

bool CCommentaryLines::selectLine(CCommentaryHistory& history, float now, const paString* groups, const uint64_t* masks,
                                  int32_t count, Choice* choice)
{
    // The groups asked for, walked in the slot order of a map of them.
    struct Asked {
        paString name;
        int32_t at;
    };
    // A group given twice takes one slot and keeps the index, and so the mask, of its last
    // mention. The slot order also fixes the candidates' order, which decides the line a given
    // draw lands on.
    paHashMap<Asked, paStringKey> asked;
    for (int32_t i = 0; i < count; ++i) {
        bool found;
        const int32_t slot = asked.insertStringKey(groups[i], &found);
        if (slot >= 0)
            asked.slotAt(slot).at = i;
    }
    paGrowArray<Choice> fresh;
    paGrowArray<Choice> remembered;
    float longest = 0.0f;
    for (const Asked& entry : asked) {
        const int32_t group = findGroup(entry.name);
        if (group < 0)
            continue;
        const uint64_t present = masks[entry.at];
        const int32_t lines = getLineCount(group);
        Line line = getLine(group, 0);
        for (int32_t i = 0; i < lines; ++i, line.bytes += line.size()) {
            const uint64_t needs = line.mask();
            // Every bit the line needs must be present; extra bits do no harm. Needs 101 passes
            // with present 111 and fails with 100, and a line that needs nothing always passes.
            if ((present & needs) != needs)
                continue;
            const float weight = float(CCommentaryConditionsMask::weight(present, needs));
            // Asking also drops an entry whose deadline has passed, so this loop alters the
            // history. Only lines whose conditions hold are looked up.
            const float left = history.getTimeoutInfo(paString::fromCString(line.id()), now);
            // pushBack can yield null, and the line is then left out of the draw.
            Choice* slot = left > 0.0f ? remembered.pushBack() : fresh.pushBack();
            if (slot)
                *slot = Choice{line, weight, left};
            if (left > longest)
                longest = left;
        }
    }
    // Remembered lines compete only when there is no fresh line at all; the two lists are never
    // mixed.
    paGrowArray<Choice>& from = fresh.getCount() > 0 ? fresh : remembered;
    float total = 0.0f;
    for (Choice& candidate : from) {
        // Scales a remembered line by its share of the longest time left: with 10 the longest, a
        // line with 5 left keeps half its weight. Fresh lines carry 0 here and are not scaled.
        if (candidate.timeUntilTimeout != 0.0f)
            candidate.weight *= longest != 0.0f ? candidate.timeUntilTimeout / longest : 0.0f;
        total += candidate.weight;
    }
    // Drawn even when there are no candidates, so each call advances the shared generator by one
    // step whatever the outcome. Moving it into a branch would change later draws elsewhere.
    const int32_t draw = processRand15().next();
    // The factor is about 1/32767, which maps a 15-bit draw onto 0 to total. With weights 2 and 6
    // and a draw of 16384 the threshold is just over 4: the running sum 2 falls short, 8 reaches
    // it, and the second line is chosen.
    const float threshold = float(draw) * 3.0518509e-5f * total;
    float running = 0.0f;
    for (const Choice& candidate : from) {
        running += candidate.weight;
        if (running >= threshold) {
            *choice = candidate;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- Lua class "CCommentaryLines"

paLuaClassInfo g_CCommentaryLinesClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCommentaryLines, g_CCommentaryLinesRegistration);

namespace {

// Far more than any bank has; keeps the temporary arrays' sizes sane.
constexpr int32_t kCommentaryMaxAskedGroups = 1 << 16;

// An array of {id = text, delay = number} for the line's fragments, in the
// table at `table` from index 1.
void commentaryPushFragments(lua_State* L, int table, const CCommentaryLines::Line& line)
{
    const int32_t count = line.fragmentCount();
    for (int32_t k = 0; k < count; ++k) {
        lua_createtable(L, 0, 2);
        lua_pushstring(L, line.fragmentId(k));
        lua_setfield(L, -2, "id");
        lua_pushnumber(L, lua_Number(line.fragmentDelay(k)));
        lua_setfield(L, -2, "delay");
        lua_rawseti(L, table, k + 1);
    }
}

// getAllExistingConditions() -> {group = {condition names}}
paLuaPushed commentaryAllConditions(CCommentaryLines& bank, lua_State* L)
{
    lua_newtable(L);
    const int table = lua_gettop(L);
    bank.forEachGroup([&](const paString& name, int32_t group) {
        const int32_t map = bank.conditionMapOffset(group);
        const int32_t count = bank.conditionCount(map);
        // Leaves only the lambda, so a group without conditions gets no entry and the walk goes
        // on.
        if (count < 1)
            return;
        lua_createtable(L, count, 0);
        for (int32_t j = 0; j < count; ++j) {
            lua_pushstring(L, bank.conditionName(map, j));
            lua_rawseti(L, -2, j + 1);
        }
        lua_setfield(L, table, name.c_str());
    });
    return {1};
}

// getConditionIndexMap(group) -> the group's map, or nothing
paLuaPushed commentaryConditionIndexMap(CCommentaryLines& bank, lua_State* L, paString group)
{
    const int32_t index = bank.findGroup(group);
    const int32_t map = index >= 0 ? bank.conditionMapOffset(index) : -1;
    if (map < 0)
        return {0};
    // The map object keeps a pointer to this bank, which is why destroy has Lua forget the bank's
    // address.
    luaPushValue(L, paLuaOwned<CCommentaryConditionIndexMap>{CCommentaryConditionIndexMap(&bank, map)});
    return {1};
}

// getLine(group, name) -> the line's fragments, or nothing
paLuaPushed commentaryGetLine(CCommentaryLines& bank, lua_State* L, paString group, paString name)
{
    CCommentaryLines::Line line{};
    if (!bank.findLineByName(group, name.c_str(), name.length(), &line))
        return {0};
    lua_createtable(L, line.fragmentCount(), 0);
    commentaryPushFragments(L, lua_gettop(L), line);
    return {1};
}

// selectLines(history, now, {group = CCommentaryConditionsMask}) -> the
// chosen line's table, or nothing. The groups are read in sorted order, so
// the same table chooses the same way on every machine.
paLuaPushed commentarySelectLines(CCommentaryLines& bank, lua_State* L, CCommentaryHistory& history, double now,
                                  paLuaTable masks)
{
    const char* badType = nullptr;
    const int32_t count = luaPushSortedKeys(L, masks.index(), &badType);
    if (count == kLuaKeysBadType)
        luaL_error(L, "selectLines: the masks table's keys must be group names, not a %s", badType);
    const int keys = lua_gettop(L);
    // The cap also keeps the byte counts below within int32_t: 65536 masks of 8 bytes come to
    // 524288.
    if (count > kCommentaryMaxAskedGroups)
        luaL_error(L, "selectLines: %d groups asked for, at most %d", int(count), int(kCommentaryMaxAskedGroups));
    // Every key and value checked before anything is kept (an error skips destructors).
    for (int32_t i = 0; i < count; ++i) {
        lua_rawgeti(L, keys, i + 1);
        if (lua_type(L, -1) != LUA_TSTRING)
            luaL_error(L, "selectLines: the masks table's keys must be group names, not a %s", luaL_typename(L, -1));
        lua_rawget(L, masks.index());
        if (!luaToClassInstance(L, &g_CCommentaryConditionsMaskClassInfo, -1))
            luaL_error(L, "selectLines: the mask of group %d (in name order) is a %s, not a CCommentaryConditionsMask",
                       int(i + 1), luaL_typename(L, -1));
        lua_settop(L, keys);
    }
    paString* groups = count > 0 ? static_cast<paString*>(paAlloc(int32_t(sizeof(paString)) * count)) : nullptr;
    uint64_t* bits = count > 0 ? static_cast<uint64_t*>(paAlloc(int32_t(sizeof(uint64_t)) * count)) : nullptr;
    // Either allocation may have succeeded alone, so both are released before the error leaves the
    // function.
    if (count > 0 && (!groups || !bits)) {
        paFree(groups);
        paFree(bits);
        luaL_error(L, "selectLines: not enough memory for %d groups", int(count));
    }
    for (int32_t i = 0; i < count; ++i) {
        lua_rawgeti(L, keys, i + 1);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        // The array is raw memory, so each string is constructed in place. The first pass has
        // already shown the key to be a string, so lua_tolstring converts nothing.
        new (&groups[i]) paString(paString::fromChars(text, int32_t(length)));
        lua_rawget(L, masks.index());
        bits[i] = static_cast<const CCommentaryConditionsMask*>(
                      luaToClassInstance(L, &g_CCommentaryConditionsMaskClassInfo, -1))
                      ->bits();
        lua_settop(L, keys);
    }
    lua_settop(L, keys - 1);
    CCommentaryLines::Choice choice{};
    // Called even for an empty masks table, where both arrays are null; it then chooses nothing
    // but still uses up a draw.
    const bool chosen = bank.selectLine(history, float(now), groups, bits, count, &choice);
    // The strings are destructed by hand before their block is freed. All of this comes before the
    // result table is built, since a Lua error there would skip the cleanup.
    for (int32_t i = 0; i < count; ++i)
        groups[i].~paString();
    paFree(groups);
    paFree(bits);
    if (!chosen)
        return {0};
    // One table holds both parts: the fragments at indexes 1 and up, and four named fields beside
    // them.
    lua_createtable(L, choice.line.fragmentCount(), 4);
    const int table = lua_gettop(L);
    lua_pushstring(L, choice.line.id());
    lua_setfield(L, table, "id");
    lua_pushnumber(L, lua_Number(choice.line.historyTimeout()));
    lua_setfield(L, table, "historyTimeout");
    lua_pushnumber(L, lua_Number(choice.weight));
    lua_setfield(L, table, "weight");
    lua_pushnumber(L, lua_Number(choice.timeUntilTimeout));
    lua_setfield(L, table, "timeUntilTimeout");
    commentaryPushFragments(L, table, choice.line);
    return {1};
}

} // namespace

// The classes that the methods take or return, and the blob base's manager, are registered before
// the bank's own class.
void luaRegisterCCommentaryLines(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBlobManagerRegistration);
    luaRunClassRegistration(scope, g_CCommentaryConditionsMaskRegistration);
    luaRunClassRegistration(scope, g_CCommentaryHistoryRegistration);
    luaRunClassRegistration(scope, g_CCommentaryConditionIndexMapRegistration);
    // A nameless bank made only so that registerVtable has a live object to work from; it is
    // destroyed once the class is set up.
    CIBlob* sample = CCommentaryLines::create(paString());
    luaBeginClass<CCommentaryLines, CIBlob>(scope, "CCommentaryLines")
        .registerVtable(*static_cast<CCommentaryLines*>(sample))
        .method("getAllExistingConditions", &commentaryAllConditions)
        .method("getConditionIndexMap", &commentaryConditionIndexMap)
        .method("getLine", &commentaryGetLine)
        .method("selectLines", &commentarySelectLines);
    sample->destroy();
}
