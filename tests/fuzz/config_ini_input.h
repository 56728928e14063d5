#pragma once
// One input of the config.ini fuzz target, shared with the test that replays
// its corpus: the whole input is the file's text. It goes through the parser
// alone, whose every key and value must lie inside the text, and through the
// graphics settings: they load it as config.ini, keep each field in its range,
// save, and loading what they saved saves the same file again.
//
// The caller points the settings' config.ini path (setConfigIniTitle) into a
// folder of its own and passes that path. Answers false when a contract
// failed; a crash or a sanitizer report is the other failure.
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/display/CResolution.h"
#include "engine/render/display/detail/paConfigFile.h"
#include "engine/render/display/paDisplayModeList.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace configfuzz {

// Checks what the parser hands over: each key and value starts after the
// previous pair, ends at a terminator written inside the text, and holds
// none of the characters that end it.
class ContractHandler : public paConfigKeyHandler {
public:
    ContractHandler(const char* text, int32_t length) : m_next(text), m_end(text + length) {}

    void readConfigKey(const char* key, const char* value) override
    {
        const size_t keyLength = key >= m_next && key < m_end ? strnlen(key, size_t(m_end - key)) : 0;
        if (key < m_next || key >= m_end || key + keyLength >= m_end || value <= key + keyLength || value >= m_end) {
            ok = false;
            return;
        }
        const size_t valueLength = strnlen(value, size_t(m_end - value) + 1);
        if (value + valueLength > m_end) {
            ok = false;
            return;
        }
        for (size_t i = 0; i < keyLength; ++i)
            ok = ok && !isBreak(key[i]) && key[i] != '=';
        for (size_t i = 0; i < valueLength; ++i)
            ok = ok && !isBreak(value[i]) && value[i] != ';';
        m_next = value + valueLength + 1;
        ++pairs;
    }

    bool ok = true;
    int32_t pairs = 0;

private:
    static bool isBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    const char* m_next;
    const char* m_end;
};

inline bool parserKeepsToTheText(const uint8_t* data, size_t size)
{
    // Exactly the text and its zero: a read past them meets the sanitizer.
    std::vector<char> text(size + 1);
    if (size > 0)
        memcpy(text.data(), data, size);
    text[size] = '\0';
    ContractHandler handler(text.data(), int32_t(size));
    parseConfigText(text.data(), int32_t(size), &handler);
    return handler.ok && text[size] == '\0';
}

// The integer fields, and the text a save writes.
struct Loaded {
    std::vector<int32_t> fields;
    std::string saved;
};

inline bool inRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

inline bool readFile(const char* path, std::string* out)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    char chunk[4096];
    size_t n;
    out->clear();
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        out->append(chunk, n);
    fclose(file);
    return true;
}

inline bool writeFile(const char* path, const void* data, size_t size)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return false;
    const bool written = size == 0 || fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && written;
}

// Loads config.ini into new settings, checks their ranges and saves them.
inline bool loadAndSave(const char* path, Loaded* out)
{
    CGraphicsSettings s(false);
    const CResolution shown = CResolution::make(s.width, s.height);
    const bool ranges = inRange(s.configuration, 0, 3) && inRange(s.shadows, 0, 2) && inRange(s.grass, 0, 1) &&
                        inRange(s.characters, 0, 2) && inRange(s.antialiasing, 0, 1) && inRange(s.crowd, 0, 2) &&
                        inRange(s.vsync, 0, 1) && inRange(s.ao, 0, 1) && inRange(s.dof, 0, 2) &&
                        inRange(s.bloom, 0, 2) && inRange(s.fog, 0, 1) && inRange(s.lightFlares, 0, 1) &&
                        inRange(s.filmgrain, 0, 1) && s.gamma >= 0.0f && s.gamma <= 1.0f &&
                        inRange(s.anisotropyLevel(), 0, 16) &&
                        paDisplayModeList::primary().contains(s.width, s.height) &&
                        strcmp(s.display.c_str(), shown.display) == 0;
    out->fields = {s.configuration, s.shadows, s.grass, s.characters, s.antialiasing, s.crowd, s.vsync, s.ao,
                   s.dof, s.bloom, s.filmgrain, s.anisotropy, s.fog, s.borderless, s.lightFlares,
                   s.environmentReflection, s.characterReflection, s.decals, s.width, s.height};
    s.save();
    return readFile(path, &out->saved) && ranges;
}

inline bool feedConfigInput(const char* path, const uint8_t* data, size_t size)
{
    if (!parserKeepsToTheText(data, size))
        return false;
    if (!writeFile(path, data, size))
        return false;
    Loaded first;
    Loaded second;
    // The second load reads the file the first one saved: the same fields,
    // and the same file saved again (the numbers with decimals are rounded
    // by the first save only).
    return loadAndSave(path, &first) && loadAndSave(path, &second) && first.fields == second.fields &&
           first.saved == second.saved;
}

} // namespace configfuzz
