#include "game/metagame/records/paJsonReaders.h"

#include "engine/core/text/paTextUtil.h"

#include <cJSON.h>

#include <cstdlib>
#include <cstring>

namespace {

// Texts the readers parse or unescape are cut to this many characters.
constexpr size_t kJsonTextMax = 259;

// cJSON_GetObjectItem matches names ignoring case.
const cJSON* jsonMember(const cJSON* object, const char* name)
{
    return object && name ? cJSON_GetObjectItem(object, name) : nullptr;
}

// The item's integer value as cJSON gives it (saturated to 32 bits).
int32_t jsonIntegerOf(const cJSON* item) { return int32_t(item->valueint); }

// The string's first kJsonTextMax bytes into out (kJsonTextMax + 1 bytes).
void jsonCutText(const cJSON* item, char* out)
{
    const char* text = cJSON_GetStringValue(item);
    const size_t length = text ? strnlen(text, kJsonTextMax) : 0;
    memcpy(out, text ? text : "", length);
    out[length] = 0;
}

} // namespace

int32_t jsonGetInt(const cJSON* object, const char* name, int32_t fallback)
{
    const cJSON* item = jsonMember(object, name);
    if (cJSON_IsNumber(item))
        return jsonIntegerOf(item);
    if (cJSON_IsString(item) && item->valuestring)
        return parseDecimalInt(item->valuestring);
    return fallback;
}

bool jsonGetBool(const cJSON* object, const char* name, bool fallback)
{
    const cJSON* item = jsonMember(object, name);
    if (cJSON_IsFalse(item))
        return false;
    if (cJSON_IsTrue(item))
        return true;
    if (cJSON_IsNumber(item))
        return jsonIntegerOf(item) > 0;
    return fallback;
}

float jsonGetFloat(const cJSON* object, const char* name, float fallback)
{
    const cJSON* item = jsonMember(object, name);
    if (cJSON_IsNumber(item))
        return float(item->valuedouble);
    if (cJSON_IsString(item) && item->valuestring) {
        char text[kJsonTextMax + 1];
        jsonCutText(item, text);
        return float(strtod(text, nullptr));
    }
    return fallback;
}

paString jsonGetString(const cJSON* object, const char* name, paString fallback)
{
    const cJSON* item = jsonMember(object, name);
    if (cJSON_IsString(item) && item->valuestring)
        return paString::fromCString(item->valuestring);
    return fallback;
}

paString jsonGetUnescapedString(const cJSON* object, const char* name, paString fallback)
{
    const cJSON* item = jsonMember(object, name);
    if (!cJSON_IsString(item) || !item->valuestring)
        return fallback;
    char text[kJsonTextMax + 1];
    jsonCutText(item, text);
    size_t out = 0;
    for (size_t in = 0; text[in]; ++in) {
        if (text[in] == '\\' && text[in + 1] == '\'')
            continue;
        text[out++] = text[in];
    }
    text[out] = 0;
    return paString::fromCString(text);
}

UserId jsonGetUserId(const cJSON* object, const char* name)
{
    (void)jsonMember(object, name);
    return UserId();
}
