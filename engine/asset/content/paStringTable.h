#pragma once
// The string table: every text the game shows, by key, for the whole process.
// The init thread loads it once ("strings/strings_en") before any script
// runs; lookups made before that, or of a key the table lacks, answer the
// key itself, so a missing translation shows its key rather than nothing.
//
// The image is little-endian: a u32 pair count, then per pair a u32 key
// length, the key bytes, a u32 text length and the UTF-8 text bytes.
#include <cstddef>
#include <cstdint>

class CBlobManager;
class paString;

// The text stored under key, or the key's own characters. A text stays valid
// until the table is released.
const char* Localise(const paString& key);
const char* Localise(const char* key);

// Reads the blob `path` of `source` whole (polling its read) and adds its
// pairs. False when the blob is missing, too large or its read failed (the
// table stays as it was), or when the image stopped at a pair that does not
// fit (the pairs before it stay).
bool loadStringTable(CBlobManager* source, const char* path);

// Adds the pairs of an image; a key met again takes the later text. Reading
// stops at the first pair whose lengths run past the data, keeping the pairs
// read before it. True when every counted pair was read.
bool addStringTableImage(const uint8_t* data, size_t size);

// Releases every key and text; lookups then answer their keys.
void releaseStringTable();

int32_t getStringTableCount();

// Images beyond this are refused: a real table is a few hundred kilobytes,
// and the bound keeps what a crafted image can make the table hold small.
constexpr size_t kMaxStringTableBytes = size_t(4) << 20;
