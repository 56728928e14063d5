#include "game/app/options/paCommandLine.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paTextUtil.h"

#include <cstring>
#include <unistd.h>

namespace {
// The path strings go through a 128-byte bounded copy.
constexpr int32_t kPathBuffer = 128;
}

paCommandLine::paCommandLine() : m_programFileName(), m_programPath()
{
    m_options.resizeStringKeys(64);
    m_optical = static_cast<uint8_t*>(paAllocZeroed(1, 1));
}

paCommandLine::~paCommandLine()
{
    m_options.destroyStringToString();
    paFree(m_optical);
}

void paCommandLine::readCommandLine(const char* commandLine)
{
    const char* start = commandLine;
    const char* end;
    if (*start == '"') {
        ++start;
        end = strchr(start, '"');
    } else {
        end = strchr(start, ' ');
    }
    if (!end)
        end = start + strlen(start);
    const char* fileName = start;
    for (const char* p = start; p < end; ++p)
        if (*p == '\\' || *p == '/')
            fileName = p + 1;

    char buffer[kPathBuffer];
    copyStringN(buffer, kPathBuffer, start, size_t(end - start));
    m_programPath = paString::fromCString(buffer);
    copyStringN(buffer, kPathBuffer, fileName, size_t(end - fileName));
    m_programFileName = paString::fromCString(buffer);
}

void paCommandLine::readProgramCommandLine()
{
    // The program's path as the command line would start with it, quoted.
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path + 1, sizeof path - 3);
    if (n <= 0)
        return;
    path[0] = '"';
    path[n + 1] = '"';
    path[n + 2] = 0;
    readCommandLine(path);
}

const paOptionSlot* paCommandLine::findOption(const char* name) const
{
    const paString key = paString::fromCString(name);
    return m_options.find(key);
}

const char* paCommandLine::getOption(const char* name) const
{
    const paOptionSlot* slot = findOption(name);
    return slot ? slot->value.c_str() : nullptr;
}

bool paCommandLine::hasOption(const char* name) const
{
    return findOption(name) != nullptr;
}

bool paCommandLine::isRetailMode() const
{
    const char* mode = getOption("mode");
    return mode && strcmp(mode, "retail") == 0;
}

void paCommandLine::setOption(const char* name, const char* value)
{
    m_options.setStringValue(paString::fromCString(name), paString::fromCString(value ? value : ""));
}

void collectTestConfigOptions(paTestConfigOptionMap& map, const paTestConfiguration& config)
{
    if (config.parent)
        collectTestConfigOptions(map, *config.parent);
    if (map.getCapacity() == 0)
        map.resizeStringKeys(48); // 64 slots
    for (int32_t i = 0; i < config.optionCount; ++i) {
        bool found;
        const int32_t index = map.insertStringKey(paString::fromCString(config.options[i].name), &found);
        map.slotAt(index).value = config.options[i].value;
    }
}

void applyTestConfigOptions(paCommandLine& registry, const paTestConfigOptionMap& map)
{
    for (auto it = map.begin(); it != map.end(); ++it)
        if (!registry.hasOption(it->key.c_str()))
            registry.setOption(it->key.c_str(), it->value);
}

void releaseTestConfigOptions(paTestConfigOptionMap& map)
{
    map.clearStringKeys();
}
