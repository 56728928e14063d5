#pragma once
// The user's interface language and country, as the game asks for them.
//
// Headless runs (the default) answer alike on every machine: no particular
// language and no particular country. With $TV_LOCALE set to "system" the
// answers come from the environment: the language from LC_MESSAGES, else
// LANG ("fr..." is French), the country from the territory of LANG
// ("en_GB.UTF-8" is GB).
#include <cstdint>

namespace plat {

// Primary language ids; only French is told apart.
constexpr uint16_t kLanguageOther = 0;
constexpr uint16_t kLanguageFrench = 0x0C;

// Country ids; any country not listed here is kGeoOther.
constexpr int32_t kGeoOther = -1;
constexpr int32_t kGeoUnitedKingdom = 242;
constexpr int32_t kGeoSouthAfrica = 209;
constexpr int32_t kGeoIndia = 113;
constexpr int32_t kGeoNewZealand = 183;

uint16_t userInterfaceLanguage();
int32_t userGeoId();

// The same answers for given locale texts (null or empty: not set), for the
// system backend and its tests.
uint16_t languageFromLocale(const char* lcMessages, const char* lang);
int32_t geoIdFromLocale(const char* lang);

} // namespace plat
