#pragma once
// The facts of the delivery in play that the rest of the simulation reads
// (who bats, bowls and keeps, which side fields, whether the ball is dead,
// who is out and how): a small dictionary of named, tagged values kept in
// one plain 1,540-byte record. The game state holds one as "ruleEntity";
// knowledge jobs read byte copies of it at its fetch size. Scripts write it;
// native code only reads it.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CGameEntityManager;
struct CGuid;
struct vec2;

// One value: 15 bytes of payload and the tag in the last byte.
struct CRuleValue {
    enum Tag : uint8_t { kNil = 0, kBool = 1, kNumber = 2, kString = 3, kVec2 = 4, kGuid = 5 };
    static constexpr int32_t kPayloadBytes = 15;

    uint8_t bytes[16];

    uint8_t tag() const { return bytes[15]; }

    static CRuleValue nil();
    static CRuleValue boolean(bool value);
    static CRuleValue number(double value);
    // False (out untouched) for more than 15 bytes: a value is an identifier
    // and is never cut.
    static bool string(const char* text, size_t length, CRuleValue* out);
    static CRuleValue point(const vec2& value);
    static CRuleValue guid(const CGuid& value);

    double asNumber() const;
};
static_assert(sizeof(CRuleValue) == 16 && std::is_trivially_copyable_v<CRuleValue>, "a rule value is 16 bytes");

class CRuleDict {
public:
    static constexpr int32_t kMaxEntries = 32;
    static constexpr int32_t kNameBytes = 32;  // a name holds at most 31 bytes and its zero
    static constexpr int32_t kFetchSize = 1552; // the size rounded up to 16
    static constexpr uint8_t kNoId = 128;
    // The member of the game state that holds the match's rules.
    static constexpr const char* kGameStateName = "ruleEntity";

    enum class SetResult { Stored, NameTooLong, NameHasZero, Full };

    CRuleDict() { reset(); }

    void reset();
    // Replaces the value of a name held, or inserts the name in byte order.
    // Anything but Stored leaves the dictionary unchanged.
    SetResult set(const char* name, size_t length, const CRuleValue& value);
    SetResult set(const char* name, const CRuleValue& value);

    // The first slot among the entries whose name is not below `name` (byte
    // order), and whether it is equal; an empty dictionary answers 0.
    int32_t findEntry(const char* name, bool* found) const;
    // The value held under the name with that tag, else null.
    const CRuleValue* findValue(const char* name, uint8_t tag) const;

    // Readers: false (out untouched) when the name is absent or holds
    // another tag, and for numbers that are not finite.
    bool tryGetBool(const char* name, bool* out) const;
    // False when absent; the stored flag when a bool; true for any other tag.
    bool getBool(const char* name) const;
    // Truncated toward zero; numbers beyond the 32-bit range saturate.
    bool getInt(const char* name, int32_t* out) const;
    bool getFloat(const char* name, float* out) const;
    // An 8-bit player id: the number truncated toward zero; a negative one,
    // or one beyond the 32-bit range, reads as 128 (no id); otherwise its
    // low 8 bits.
    bool getId(const char* name, uint8_t* out) const;

    // Entries held, 0 to 32, whatever the record's bytes say.
    int32_t size() const { return count < 0 ? 0 : count > kMaxEntries ? kMaxEntries : count; }
    // The name of slot i (zero-padded; 31 bytes at most are read).
    const char* nameAt(int32_t slot) const { return names[slot]; }
    const CRuleValue& valueAt(int32_t slot) const { return values[slot]; }

    // The game state's "ruleEntity" when it was built there as a CRuleDict,
    // else null.
    static const CRuleDict* findInGameState(const CGameEntityManager& state);
    // The number rule of the state's dictionary: the reader the program's
    // start-up hands the player simulation (game/players/records/paRuleLookup.h).
    static bool readNumberRule(const CGameEntityManager& state, const char* name, double* value);

    char names[kMaxEntries][kNameBytes];
    CRuleValue values[kMaxEntries];
    int32_t count;
};

static_assert(sizeof(CRuleDict) == 1540 && offsetof(CRuleDict, values) == 1024 && offsetof(CRuleDict, count) == 1536 &&
                  std::is_trivially_copyable_v<CRuleDict>,
              "the rule dictionary is a 1,540-byte record that jobs read by layout");
static_assert(CRuleDict::kFetchSize == (sizeof(CRuleDict) + 15) / 16 * 16, "fetch size is the size rounded up to 16");

PA_LUA_CLASS(CRuleDict, g_CRuleDictClassInfo);
extern int32_t g_CRuleDictRegistration;
// "CRuleDict" (constructible): set, get, iter, debugDict, copy, reset,
// dispose and getFetchSize. A name of 32 bytes or more, a 33rd name and a
// string of more than 15 bytes are Lua errors naming the limit.
void luaRegisterCRuleDict(paLuaTableScope& scope);
