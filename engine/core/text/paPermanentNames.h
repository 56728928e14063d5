#pragma once
// One process-wide table of permanent interned names, each with a 32-bit id,
// for records that are copied as bytes and read by jobs (flowchart
// predicates, action and controller names): an id is 4 bytes where a string
// handle is 8, and equal texts get equal ids, so comparing names is
// comparing ids. Names are never freed. Id 0 is no name.
#include <cstdint>

class paString;

namespace paPermanentNames {

// The id of the text (interned permanently on first use); 0 for null.
uint32_t idOf(const char* text, int32_t length);
uint32_t idOf(const char* text);
// The id of a name already in the table, or 0 when it is not there.
uint32_t findId(const char* text, int32_t length);
// The text of an id ("" for 0 or an id never handed out); it lives as long
// as the process.
const char* textOf(uint32_t id);
// The name as a handle (the empty string for 0).
paString stringOf(uint32_t id);

} // namespace paPermanentNames
