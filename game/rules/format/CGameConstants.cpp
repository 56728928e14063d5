#include "game/rules/format/CGameConstants.h"

#include "engine/core/files/paFileSystem.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

namespace {

constexpr char kZeroGuid[] = "00000000-0000-0000-0000-000000000000";

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t hexValue(char c)
{
    return c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
}

// Digits only, no sign; false on anything else or beyond the limit.
bool parseUnsigned(const char* s, size_t n, uint64_t limit, uint64_t* out)
{
    uint32_t base = 10;
    if (n > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
        n -= 2;
    }
    if (n == 0)
        return false;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (base == 10 ? (c < '0' || c > '9') : !isHexDigit(c))
            return false;
        const uint64_t digit = base == 10 ? uint64_t(c - '0') : hexValue(c);
        if (value > (limit - digit) / base)
            return false;
        value = value * base + digit;
    }
    *out = value;
    return true;
}

bool isGuidText(const char* s, size_t n)
{
    if (n != size_t(CGameConstants::kGuidTextLength))
        return false;
    for (size_t i = 0; i < n; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? s[i] != '-' : !isHexDigit(s[i]))
            return false;
    }
    return true;
}

// The part without blanks at either end.
void trim(const char** s, size_t* n)
{
    while (*n > 0 && (**s == ' ' || **s == '\t'))
        ++*s, --*n;
    while (*n > 0 && ((*s)[*n - 1] == ' ' || (*s)[*n - 1] == '\t' || (*s)[*n - 1] == '\r'))
        --*n;
}

bool keyIs(const char* key, size_t n, const char* name)
{
    return strlen(name) == n && memcmp(key, name, n) == 0;
}

} // namespace

CGameConstants::CGameConstants(const paCommandLine* options) : m_options(options)
{
    memcpy(m_serviceConfigurationId, kZeroGuid, sizeof kZeroGuid);
}

bool CGameConstants::parseDeployment(const char* text, size_t length)
{
    bool ok = true;
    const char* end = text + length;
    for (const char* line = text; line < end;) {
        const char* next = static_cast<const char*>(memchr(line, '\n', size_t(end - line)));
        const char* lineEnd = next ? next : end;
        const char* s = line;
        size_t n = size_t(lineEnd - line);
        line = next ? next + 1 : end;
        trim(&s, &n);
        if (n == 0 || s[0] == '#')
            continue;
        const char* equals = static_cast<const char*>(memchr(s, '=', n));
        if (!equals) {
            ok = false;
            continue;
        }
        const char* key = s;
        size_t keyLength = size_t(equals - s);
        const char* value = equals + 1;
        size_t valueLength = n - keyLength - 1;
        trim(&key, &keyLength);
        trim(&value, &valueLength);
        uint64_t number = 0;
        if (keyIs(key, keyLength, "titleId")) {
            if (parseUnsigned(value, valueLength, UINT32_MAX, &number))
                m_titleId = uint32_t(number);
            else
                ok = false;
        } else if (keyIs(key, keyLength, "facebookApplicationId")) {
            if (parseUnsigned(value, valueLength, UINT64_MAX, &number))
                m_facebookApplicationId = number;
            else
                ok = false;
        } else if (keyIs(key, keyLength, "serviceConfigurationId")) {
            if (isGuidText(value, valueLength)) {
                memcpy(m_serviceConfigurationId, value, valueLength);
                m_serviceConfigurationId[kGuidTextLength] = 0;
            } else {
                ok = false;
            }
        }
    }
    return ok;
}

bool CGameConstants::readDeployment(paFileSystem* files)
{
    paFile* file = files ? files->open(kDeploymentFile, 0, paFileSystem::kModeRead) : nullptr;
    if (!file)
        return false;
    char buffer[kMaxDeploymentBytes + 1];
    // Through the file: it may belong to the file system below a memory-pack one.
    const uint32_t got = file->read(buffer, sizeof buffer);
    paFile::close(file);
    if (got > uint32_t(kMaxDeploymentBytes))
        return false;
    return parseDeployment(buffer, got);
}

// ---------------------------------------------------------------- Lua class "CGameConstants"

paLuaClassInfo g_CGameConstantsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGameConstants, g_CGameConstantsRegistration);

void luaRegisterCGameConstants(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIGameConstantsRegistration);
    luaBeginClass<CGameConstants, CIGameConstants>(scope, "CGameConstants")
        .registerVtable(CGameConstants(nullptr))
        .property("gameId", &CGameConstants::getGameId);
}
