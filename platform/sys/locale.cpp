#include "platform/sys/locale.h"

#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

bool systemBackend()
{
    const char* mode = getenv("TV_LOCALE");
    return mode && strcmp(mode, "system") == 0;
}

bool isSet(const char* text) { return text && *text; }

} // namespace

uint16_t languageFromLocale(const char* lcMessages, const char* lang)
{
    const char* locale = isSet(lcMessages) ? lcMessages : lang;
    return isSet(locale) && strncmp(locale, "fr", 2) == 0 ? kLanguageFrench : kLanguageOther;
}

int32_t geoIdFromLocale(const char* lang)
{
    if (!isSet(lang))
        return kGeoOther;
    // language[_TERRITORY][.codeset][@modifier]
    const char* underscore = strchr(lang, '_');
    if (!underscore)
        return kGeoOther;
    const char* territory = underscore + 1;
    const size_t length = strcspn(territory, ".@");
    static const struct {
        const char* code;
        int32_t geoId;
    } kTerritories[] = {
        {"GB", kGeoUnitedKingdom},
        {"ZA", kGeoSouthAfrica},
        {"IN", kGeoIndia},
        {"NZ", kGeoNewZealand},
    };
    for (const auto& entry : kTerritories)
        if (length == strlen(entry.code) && strncmp(territory, entry.code, length) == 0)
            return entry.geoId;
    return kGeoOther;
}

uint16_t userInterfaceLanguage()
{
    return systemBackend() ? languageFromLocale(getenv("LC_MESSAGES"), getenv("LANG")) : kLanguageOther;
}

int32_t userGeoId()
{
    return systemBackend() ? geoIdFromLocale(getenv("LANG")) : kGeoOther;
}

} // namespace plat
