#pragma once
// A writer of the batting game's lookup blobs (game/bowling/CShotLookup.h):
// the shot lookup (each shot's 36 target areas of early, ideal and late
// direction windows, and per grid cell the shots valid there) and the value
// lookups (the shot quality and bowl grid assets: 36 numbers a record), from
// a readable description. The grid's cell g is row x 6 + column.
#include <cstdint>
#include <string>
#include <vector>

namespace lookupblob {

// The readable description: one statement a line, '#' to the end of a line
// is a comment. Its first statement names the kind:
//
//   shots                                          values
//   shot NAME                                      record NAME
//     area ROWS COLUMNS early A B ideal A B          row R V V V V V V
//          late A B
//
// ROWS and COLUMNS are one index (0 to 5) or a range "0-5"; a later area
// overrides an earlier one where they overlap. A window is two angles in
// degrees, -1 -1 for none; an area not given has no windows. A shot is valid
// in the cells where it has an ideal window. Rows not given are zeros.
struct Description {
    enum Kind { None, Shots, Values } kind = None;
    std::vector<std::string> names;
    std::vector<std::vector<int32_t>> shotAreas; // per shot, 36 x 6 angles
    std::vector<std::vector<float>> values;      // per record, 36 numbers
};

// False with the line and the reason for a description that is not one.
bool parseDescription(const std::string& text, Description* out, std::string* error);

// The payload as CShotLookup / CShotQualityLookup / CBowlGridLookup read it.
std::vector<uint8_t> writeDescription(const Description& description);

} // namespace lookupblob
