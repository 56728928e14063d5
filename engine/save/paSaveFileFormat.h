#pragma once
// The ".SAV" file: a fixed little-endian header, then the payload.
//
//   offset size field
//   0      4    version       format version (25 written; 24 and up read)
//   4      4    crc           CRC-32 (zlib's) of the payload alone
//   8      64   subTitle      text, zero-terminated and zero-filled
//   72     128  description   text, likewise
//   200    4    privateData   text, likewise
//   204    8    saveTime      signed Unix seconds
//   212    ...  payload
//
// A version-24 file has one more word at 8, so every later field lies 4
// bytes further on, and its CRC is not checked. A reader takes a text up to
// its first zero and never beyond its field, so a field may be full.
#include <cstdint>

constexpr int32_t kSaveHeaderSize = 212;
constexpr int32_t kSaveHeaderSizeV24 = 216;
constexpr uint32_t kSaveVersionNoCrc = 24; // the oldest version read, without its CRC test
constexpr int32_t kSaveSubTitleSize = 64;
constexpr int32_t kSaveDescriptionSize = 128;
constexpr int32_t kSavePrivateDataSize = 4;
// The longest save name: the name, ".SAV" and the temporary file's ".tmp"
// stay within a file name of 255 bytes.
constexpr int32_t kMaxSaveNameLength = 247;

struct paSaveHeader {
    uint32_t version = 0;
    uint32_t crc = 0;
    char subTitle[kSaveSubTitleSize + 1] = {};
    char description[kSaveDescriptionSize + 1] = {};
    char privateData[kSavePrivateDataSize + 1] = {};
    int64_t saveTime = 0;
};

// The 212 header bytes of a file written now (the texts cut to their field
// less one, so each keeps its terminator).
void paEncodeSaveHeader(const paSaveHeader& header, uint8_t out[kSaveHeaderSize]);

enum class paSaveHeaderResult {
    kRead,        // the header is whole
    kTooShort,    // fewer bytes than the header of its version
    kOldVersion,  // a version below 24: version is set, nothing else
};
// Decodes the first `size` bytes of a file into header; *headerSize gets
// the header's length (212, or 216 for version 24).
paSaveHeaderResult paDecodeSaveHeader(const uint8_t* bytes, int32_t size, paSaveHeader* header, int32_t* headerSize);

// The IEEE 802.3 CRC-32 of the bytes (zlib's crc32 from its start value).
uint32_t paSaveCrc32(const void* data, int64_t size);

// A save name (or a listing's name prefix) that may become part of a file
// name: letters, digits, '_', '-' and '.', no leading '.', no "..", at most
// kMaxSaveNameLength characters. Only a prefix may be empty. Anything else
// could name a file outside the save folder.
bool paIsValidSaveName(const char* name, bool emptyAllowed);
