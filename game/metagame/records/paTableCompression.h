#pragma once
// A record table kept as zlib bytes while its memory is given back. Both
// directions refuse rather than lose records: a table whose compressed form
// does not fit its buffer is not reported compressed (its owner keeps it),
// and a restore that does not give back the whole table is a failure.
#include <cstddef>
#include <cstdint>

// Compresses size bytes at table, at zlib's default level, into the buffer of
// capacity bytes in one call. The compressed size; 0 when it does not fit or
// zlib failed.
int32_t paCompressTable(const void* table, size_t size, uint8_t* buffer, int32_t capacity);

// Inflates compressedSize bytes into the table of size bytes. True only when
// the stream ends having produced exactly size bytes.
bool paRestoreTable(void* table, size_t size, const uint8_t* compressed, int32_t compressedSize);
