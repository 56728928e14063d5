/*
 * Reads the build's version text and derives a display line and 32-bit ids from such text; the
 * parsing functions need a non-null, terminated string.
 */
#include "game/app/program/detail/paVersionText.h"

#include "engine/core/files/paFileSystem.h"
#include "engine/core/text/paFixedString.h"

#include <cstring>

paString readVersionText(paFileSystem* files)
{
    paFile* file = files ? files->open("data/common/version.txt", 0, paFileSystem::kModeRead) : nullptr;
    if (!file)
        return paString::fromCString("Local");
    // Zero-filled and read one byte short, so the text stays terminated whether the file is
    // shorter or longer than the buffer.
    char buffer[kVersionTextBytes] = {};
    // Through the file: it may belong to the file system below a memory-pack one.
    file->read(buffer, kVersionTextBytes - 1);
    paFile::close(file);
    return paString::fromCString(buffer);
}

paString makeVersionLine(const char* versionText)
{
    static const char kPrefix[] = "QVVersion:";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    paFixedString260 line;
    const char* cursor = versionText;
    while (const char* found = strstr(cursor, kPrefix)) {
        line.appendChars(cursor, int32_t(found - cursor));
        cursor = found + kPrefixLength;
    }
    line.append(cursor);
    return paString::fromFixedString(line);
}

uint32_t gameIdFromVersionText(const char* versionText)
{
    uint32_t id = 0;
    // Digits are joined across whatever separates them: "1.2.34" goes 1, 12, 123, 1234.
    for (const char* c = versionText; *c; ++c)
        if (*c >= '0' && *c <= '9')
            id = id * 10u + uint32_t(*c - '0');
    return id;
}

uint32_t parseGameIdOption(const char* value)
{
    const bool negative = *value == '-';
    if (negative)
        ++value;
    uint32_t id = 0;
    for (; *value >= '0' && *value <= '9'; ++value)
        id = id * 10u + uint32_t(*value - '0');
    // The minus wraps in unsigned arithmetic: "-5" gives 4294967291, the same 32 bits as a signed
    // -5.
    return negative ? 0u - id : id;
}
