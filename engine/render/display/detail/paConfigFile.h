#pragma once
// Key/value text files in the form of config.ini: "key=value" lines, ';'
// comments, blanks around '=' allowed, either line ending.
#include <cstdint>
#include <cstdio>

class paConfigKeyHandler {
public:
    virtual ~paConfigKeyHandler() = default;
    virtual void readConfigKey(const char* key, const char* value) = 0;
};

// Files above this size are not config files the program wrote: they count
// as unreadable rather than being read whole into memory.
constexpr int32_t kMaxConfigFileBytes = 1 << 20;

// Opens a config file as a stdio stream, for reading or (created or
// truncated) for writing; null when it cannot be opened. Only a regular file
// opens, and never waits: a FIFO in its place is refused.
FILE* openConfigFile(const char* path, bool write);

// Reads the file and hands each key and value to the handler, in file order.
// False when the file cannot be opened or read (or is too large).
bool readConfigFile(const char* path, paConfigKeyHandler* handler);

// The parse of readConfigFile over `length` bytes of text, which must be
// followed by a zero byte; keys and values are terminated in place.
void parseConfigText(char* text, int32_t length, paConfigKeyHandler* handler);
