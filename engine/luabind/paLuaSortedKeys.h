#pragma once
// The keys of a Lua table in an order every machine agrees on. lua_next walks
// a table in the order of its hash part, which follows the state's string
// hashes and the table's history (what was inserted, deleted or resized), so
// two states holding equal tables walk them differently. A native that keeps
// what it reads from a keyed table, in state or in what it builds, walks the
// keys through luaPushSortedKeys (or takes an array).
#include <cstdint>

struct lua_State;

// luaPushSortedKeys' failure: a key neither number nor string.
constexpr int32_t kLuaKeysBadType = -1;

// What luaPushSortedKeys does with a key neither number nor string.
enum class paLuaOtherKeys { kFail, kSkip };

// Pushes an array of the keys of the table at `table`, sorted: numbers first,
// ascending, then strings in byte order (a prefix first). The array keeps the
// keys alive whatever script code does to the table meanwhile; the caller
// pops it. Answers the number of keys in it; a key of another type is left
// out (kSkip) or, pushing nothing, answers kLuaKeysBadType with *badType
// (when given) its type name (kFail). Raises no Lua error but "not enough
// memory".
int32_t luaPushSortedKeys(lua_State* L, int table, const char** badType = nullptr,
                          paLuaOtherKeys others = paLuaOtherKeys::kFail);
