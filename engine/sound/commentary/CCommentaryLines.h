#pragma once
// A commentary bank: read-only line groups read in place from one blob of
// the "CommentaryManager" blob manager (little-endian, unaligned):
//   0: condition map count M (i32; none when 0 or negative)
//   4: group table offset, 8: group records offset, 12: M condition map offsets
//   group table: count N, N reserved words, N name offsets (from the table)
//   group records: N x {lines offset, line count, condition map index}
//   condition map: count Q (at most 64), Q reserved words, Q name offsets
//   (from the map)
//   line: 14-byte id text, i16 history timeout, u32 mask low, u32 mask high,
//   i16 fragment count E, then E x {14-byte id text, i16 delay}
// A line's id is the decimal text of the MurmurHash2 of its name.
//
// The bytes come from the blob packages, so the bank refuses a blob whose
// offsets, counts or texts do not fit inside it: the load fails (logged)
// and the bank answers as an empty one, as it does before its data arrive.
#include "engine/asset/blob/CIBlob.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CCommentaryHistory;

class CCommentaryLines final : public CIBlob {
public:
    static constexpr int32_t kMaxConditions = 64;
    static constexpr int32_t kLineHeaderSize = 26;
    static constexpr int32_t kFragmentSize = 16;
    static constexpr int32_t kIdSize = 14;

    // One line inside the bank's bytes.
    struct Line {
        const uint8_t* bytes;
        const char* id() const { return reinterpret_cast<const char*>(bytes); }
        int16_t historyTimeout() const;
        uint64_t mask() const;
        int32_t fragmentCount() const;
        const char* fragmentId(int32_t k) const;
        int16_t fragmentDelay(int32_t k) const;
        int32_t size() const { return kLineHeaderSize + kFragmentSize * fragmentCount(); }
    };
    // What selectLine chose.
    struct Choice {
        Line line;
        float weight;           // after the history's scaling
        float timeUntilTimeout; // 0 for a line not remembered
    };

    // The object the commentary manager makes for each bank.
    static CIBlob* create(const paString& name);

    bool isLoaded() override { return m_data != nullptr; }
    const char* getName() override { return m_name.c_str(); }
    void destroy() override;
    bool acceptBlob(const void* buffer, uint32_t size) override;
    void initialiseFromBlob(void* buffer, uint32_t size) override;

    // Why the bytes cannot be a bank, or null when they can.
    static const char* checkBank(const uint8_t* bytes, uint32_t size);

    // The group's index, or -1 (and -1 before the data arrive).
    int32_t findGroup(const paString& group) const;
    int32_t getGroupCount() const;
    int32_t getLineCount(int32_t group) const;
    Line getLine(int32_t group, int32_t index) const;
    // Where the group's condition map starts in the bytes, or -1 when the
    // bank has no condition maps.
    int32_t conditionMapOffset(int32_t group) const;
    int32_t conditionCount(int32_t mapOffset) const;
    const char* conditionName(int32_t mapOffset, int32_t condition) const;

    // The last line of the group whose id text occurs in the decimal text of
    // the name's hash; false when the group or such a line is missing.
    bool findLineByName(const paString& group, const char* name, int32_t length, Line* line) const;
    // One line chosen at random among those of the given groups whose
    // conditions all hold (masks[i] for groups[i]; groups the bank lacks are
    // skipped), weighted by shared conditions and the history: lines not
    // remembered first. Draws from the process-wide 15-bit generator on
    // every call. False when no line qualifies.
    bool selectLine(CCommentaryHistory& history, float now, const paString* groups, const uint64_t* masks,
                    int32_t count, Choice* choice);

    // The group map's entries in slot order: the group's name and index.
    template <class F>
    void forEachGroup(F&& f) const
    {
        for (const GroupSlot& slot : m_groups)
            f(slot.name, slot.index);
    }

private:
    struct GroupSlot {
        paString name;
        int32_t index;
    };

    explicit CCommentaryLines(const paString& name) : m_name(name) {}
    ~CCommentaryLines() = default;

    paHashMap<GroupSlot, paStringKey> m_groups;
    const uint8_t* m_groupRecords = nullptr;       // lifetime: inside m_data
    const uint8_t* m_conditionMapOffsets = nullptr; // lifetime: inside m_data
    const uint8_t* m_data = nullptr;               // lifetime: the loader's buffer, freed after destroy
    uint32_t m_size = 0;
    paString m_name;
};

PA_LUA_CLASS(CCommentaryLines, g_CCommentaryLinesClassInfo);
extern int32_t g_CCommentaryLinesRegistration;
// CCommentaryLines (the blob base's members too), with the mask, history
// and condition index map classes: getAllExistingConditions(),
// getConditionIndexMap(group), getLine(group, name), selectLines(history,
// now, {group = mask}).
void luaRegisterCCommentaryLines(paLuaTableScope& scope);
