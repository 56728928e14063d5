#pragma once
// The game's language, the favourite team of the user's country, and the
// number formats of temperatures and speeds; with their Lua functions.
// The string table itself, with Localise, is engine/asset/content/paStringTable.h.
#include <cstdint>

class paCommandLine;
class paLuaTableScope;
struct paFixedString;

// "en" or "fr". With the option "language": "en" only for exactly "en" (so
// "EN" gives "fr"); without it, "fr" when the user's interface language is
// French.
const char* chooseLanguage(const paCommandLine* options);
// "ENGLAND", "SOUTH AFRICA", "INDIA", "NEW ZEALAND" for their countries,
// "AUSTRALIA" for any other (plat::userGeoId's ids).
const char* chooseFocusTeam(int32_t geoId);

// Celsius, or Fahrenheit when not metric: "%.1f", or with whole the value
// rounded half away from zero; then the degree sign and "C" or "F".
void formatTemperature(paFixedString* out, double celsius, bool metric, bool whole);
// The speed in the display unit: kilometres per hour, or miles per hour
// when not metric.
double getDisplaySpeed(double kilometresPerHour, bool metric);
// "%.1f" of the display speed, a blank when space, then "KPH" or "MPH".
void formatSpeed(paFixedString* out, double kilometresPerHour, bool metric, bool space);

// "getLanguage" and the field "focusTeam", fixed now from the options and
// the user's locale.
void luaRegisterLanguage(paLuaTableScope& scope, const paCommandLine* options);
// "Localise", "DumpUntranslatedStrings", "FormatTemperature", "FormatSpeed"
// and "GetDisplaySpeed".
void luaRegisterLocalise(paLuaTableScope& scope);
