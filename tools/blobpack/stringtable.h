#pragma once
// The string-table writer: turns the readable source of the game's texts
// into the engine's string-table image.
//
// The source is UTF-8 text, one pair a line (LF or CR LF):
//
//     # a comment
//     Key = the text
//
// Blank lines and lines whose first character is '#' are skipped. The key is
// what comes before the first '=', the text what follows it, both without
// surrounding blanks (spaces and tabs). In the text, "\n" is a line break,
// "\t" a tab, "\s" a space (for a text that starts or ends with one) and
// "\\" a backslash; any other backslash is an error. A key met again is kept
// as written: the engine takes the later text.
#include "tools/blobpack/blobpack.h"

#include <string>
#include <utility>
#include <vector>

namespace blobpack {

using StringPairs = std::vector<std::pair<std::string, std::string>>;

// False with an error naming the line for a line without '=', an empty key
// or an unknown escape.
bool parseStringSource(const std::string& source, StringPairs* pairs, std::string* error);

// The image: a u32 pair count, then per pair the u32 key length, the key, the
// u32 text length and the text, all little-endian.
std::vector<uint8_t> encodeStringTable(const StringPairs& pairs);

// Reads the source file and writes the image as the loose blob `name` under
// root (root + "/data/blobs/" + name + ".pc").
bool writeStringTable(const std::string& sourcePath, const std::string& name, const std::string& root,
                      const Options& options, std::string* error);

// The image of the readable source as a plain file, for a folder that is
// packed into a blob set.
bool writeStringTableImage(const std::string& sourcePath, const std::string& outputPath, std::string* error);

} // namespace blobpack
