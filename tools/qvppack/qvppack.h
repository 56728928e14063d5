#pragma once
// The career's tuning files from readable text: "metagame/qvp_points" and
// "metagame/qvp_svr" (flat runs of little-endian 32-bit values) and
// "metagame/qvp_internationals" (a byte run of teams and series).
//
// Table text: the values in file order, whitespace between them and "#" to
// the end of a line a comment; a whole number where the file holds an
// unsigned value, any number where it holds a float.
// Internationals text: "team" opens the next team of the international
// club list; "series FORMAT OPPONENT MATCHES" adds a series to it, FORMAT
// being T20, ODI or TEST, OPPONENT a position in the list.
#include <cstdint>
#include <string>
#include <vector>

namespace qvppack {

enum class Kind { Points, Svr, Internationals };

// False with a message naming the token at fault.
bool pack(Kind kind, const std::string& text, std::vector<uint8_t>* out, std::string* error);

} // namespace qvppack
