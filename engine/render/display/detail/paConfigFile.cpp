/*
 * Reads a small text file of key=value lines and passes each pair to a handler. readConfigFile
 * loads the whole file into one buffer, and parseConfigText cuts that buffer into strings in
 * place.
 */
#include "engine/render/display/detail/paConfigFile.h"

#include "engine/core/malloc/paMemory.h"
#include "platform/fs/file.h"

#include <cstdio>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

// Writes terminators into the text, also at text[length] when a value runs to the end, so the
// buffer needs one writable byte more than length. Key and value point into it and last only as
// long as it does.
void parseConfigText(char* text, int32_t length, paConfigKeyHandler* handler)
{
    const char* const end = text + length;
    char* p = text;
    for (;;) {
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end)
            return;
        if (*p == ';') {
            while (p < end && *p != '\r' && *p != '\n')
                ++p;
            continue;
        }
        char* key = p;
        while (p < end && !isSpace(*p) && *p != '=')
            ++p;
        if (p >= end)
            return;
        char* keyEnd = p;
        // The search for '=' crosses line ends: a line without one takes the
        // value of the next line that has one, and its own key is lost.
        while (p < end && *p != '=')
            ++p;
        if (p >= end)
            return;
        ++p;
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end)
            return;
        char* value = p;
        while (p < end && !isSpace(*p) && *p != ';')
            ++p;
        char* valueEnd = p;
        // Finds the line end before the terminators are written, since one of them may replace
        // this very '\n'.
        while (p < end && *p != '\n')
            ++p;
        *keyEnd = '\0';
        *valueEnd = '\0';
        handler->readConfigKey(key, value);
        if (p >= end)
            return;
        ++p;
    }
}

FILE* openConfigFile(const char* path, bool write)
{
    const plat::FileHandle handle =
        write ? plat::createFile(path, plat::kFileWriteData, plat::kShareNone, plat::Disposition::CreateAlways, 0)
              : plat::createFile(path, plat::kFileReadData, plat::kShareRead, plat::Disposition::OpenExisting, 0);
    if (handle == plat::kInvalidFile)
        return nullptr;
    // On success the stream owns the handle and fclose closes it; on failure it must be closed
    // here.
    FILE* file = fdopen(handle, write ? "w" : "r");
    if (!file)
        plat::closeFile(handle);
    return file;
}

bool readConfigFile(const char* path, paConfigKeyHandler* handler)
{
    FILE* file = openConfigFile(path, false);
    if (!file)
        return false;
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    if (size < 0 || size > kMaxConfigFileBytes || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return false;
    }
    char* buffer = static_cast<char*>(paAlloc(int32_t(size) + 1));
    // The count read, not the file size, bounds the text, as a text-mode stream may deliver fewer
    // bytes.
    const size_t read = fread(buffer, 1, size_t(size), file);
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (!failed) {
        buffer[read] = '\0';
        parseConfigText(buffer, int32_t(read), handler);
    }
    paFree(buffer);
    return !failed;
}
