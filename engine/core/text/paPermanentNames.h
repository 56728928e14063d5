#pragma once
// One process-wide table of permanent interned names, each with a 32-bit id,
// for records that are copied as bytes, hashed, sent, saved and read by jobs
// (flowchart predicates, action and controller names, the per-player
// records' joints): an id is 4 bytes where a string handle is 8, and equal
// texts get equal ids, so comparing names is comparing ids.
//
// A name's id is a function of its text alone (murmurHash2 of all its
// bytes, 1 where that is 0), so it is the same in every process whatever
// that process interned before, in whatever order. Two different texts with
// one id (a collision) cannot both be names: the second to be interned is
// refused, naming both. Names are never freed. Id 0 is no name.
#include <cstdint>

class paString;
struct lua_State;

namespace paPermanentNames {

// The id the text has (or would have), without interning it.
uint32_t idFor(const char* text, int32_t length);
// The id of the text, interned permanently on first use; 0 for null. For
// names the program itself holds: a collision with a name already interned
// stops the program, naming both.
uint32_t idOf(const char* text, int32_t length);
uint32_t idOf(const char* text);
// As idOf, for names from scripts and data: false on a collision, leaving
// *id the id the other text holds (textOf names it); true with the id else.
// Null gives true and 0.
bool tryIdOf(const char* text, int32_t length, uint32_t* id);
// As idOf, for a name a script hands in: a collision raises a Lua error
// naming both texts.
uint32_t luaIdOf(lua_State* L, const char* text, int32_t length);
uint32_t luaIdOf(lua_State* L, const char* text);
// The id of a name already in the table, or 0 when it is not there.
uint32_t findId(const char* text, int32_t length);
// The text of an id ("" for 0 or an id never handed out); it lives as long
// as the process.
const char* textOf(uint32_t id);
// The name as a handle (the empty string for 0).
paString stringOf(uint32_t id);

// A test hook of the determinism checks, not a feature: interns `count`
// unrelated names "extra_name_<n>" in an order scrambled by `seed`, as a
// process whose menus or options ran first would have.
void internUnrelatedNames(int32_t count, uint32_t seed);

} // namespace paPermanentNames
