/*
 * Picks the language and focus team from the options and the platform's locale, and turns
 * temperatures and speeds into display text. The plain functions write into a caller's
 * paFixedString; thin Lua wrappers call them with a local buffer and return the result as a
 * paString. The language is held in a file-level variable that luaRegisterLanguage sets, so
 * scripts see the choice made at registration.
 */
#include "game/app/shell/paLocalisation.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "game/app/options/paCommandLine.h"
#include "platform/sys/locale.h"

#include <cmath>
#include <cstring>
#include <lua.hpp>

namespace {

// The degree sign as its two UTF-8 bytes.
constexpr const char* kDegreeSign = "\xC2\xB0";

// Fixed when getLanguage is registered.
const char* s_language = "en";

} // namespace

const char* chooseLanguage(const paCommandLine* options)
{
    if (const char* value = options ? options->getOption("language") : nullptr)
        return strcmp(value, "en") == 0 ? "en" : "fr";
    return plat::userInterfaceLanguage() == plat::kLanguageFrench ? "fr" : "en";
}

const char* chooseFocusTeam(int32_t geoId)
{
    switch (geoId) {
    case plat::kGeoUnitedKingdom: return "ENGLAND";
    case plat::kGeoSouthAfrica: return "SOUTH AFRICA";
    case plat::kGeoIndia: return "INDIA";
    case plat::kGeoNewZealand: return "NEW ZEALAND";
    default: return "AUSTRALIA";
    }
}

void formatTemperature(paFixedString* out, double celsius, bool metric, bool whole)
{
    // For example, 20 Celsius becomes 20 * 1.8 + 32 = 68 Fahrenheit. Rounding comes after the
    // conversion, so it applies to the displayed unit.
    const double value = metric ? celsius : celsius * 1.8 + 32.0;
    if (!whole) {
        out->format("%.1f", value);
    } else {
        // Half away from zero on both sides (-3.6 gives -4, -3.2 gives -3);
        // a value too large for an integer keeps its digits.
        const double rounded = std::round(value);
        // The limit lies below the largest long long (about 9.22e18), which keeps the cast
        // defined; NaN fails the comparison and takes the other branch. The integer form also
        // drops the sign of a negative zero, so -0.4 prints as "0", not "-0".
        if (std::fabs(rounded) < 9.0e18)
            out->format("%lld", static_cast<long long>(rounded));
        else
            out->format("%.0f", rounded);
    }
    out->append(kDegreeSign);
    out->append(metric ? "C" : "F");
}

double getDisplaySpeed(double kilometresPerHour, bool metric)
{
    // For example, 100 KPH gives 62.13, which formatSpeed prints as "62.1MPH" or "62.1 MPH".
    return metric ? kilometresPerHour : kilometresPerHour * 0.6213;
}

void formatSpeed(paFixedString* out, double kilometresPerHour, bool metric, bool space)
{
    out->format("%.1f", getDisplaySpeed(kilometresPerHour, metric));
    if (space)
        out->append(" ");
    out->append(metric ? "KPH" : "MPH");
}

namespace {

paString localiseLua(paString key)
{
    return paString::fromCString(Localise(key));
}

paString formatTemperatureLua(double celsius, bool metric, paLuaOptional<bool> whole)
{
    paFixedString260 text;
    // When the script leaves out the third argument, it counts as false and one decimal is shown.
    formatTemperature(&text, celsius, metric, whole.present && whole.value);
    return paString::fromFixedString(text);
}

paString formatSpeedLua(double kilometresPerHour, bool metric, bool space)
{
    paFixedString260 text;
    formatSpeed(&text, kilometresPerHour, metric, space);
    return paString::fromFixedString(text);
}

} // namespace

void luaRegisterLanguage(paLuaTableScope& scope, const paCommandLine* options)
{
    s_language = chooseLanguage(options);
    // The lambda captures nothing, which lets the unary plus turn it into a plain function
    // pointer; that is why the language lives in a static variable.
    luaAddFunction(scope, "getLanguage", +[] { return s_language; });
    lua_State* L = scope.state();
    lua_pushstring(L, chooseFocusTeam(plat::userGeoId()));
    luaRawSetFieldFromTop(L, -2, "focusTeam");
}

void luaRegisterLocalise(paLuaTableScope& scope)
{
    const paLuaFunctionEntry functions[] = {
        luaFunctionEntry("Localise", &localiseLua),
        luaFunctionEntry("DumpUntranslatedStrings", +[] {}),
        luaFunctionEntry("FormatTemperature", &formatTemperatureLua),
        luaFunctionEntry("FormatSpeed", &formatSpeedLua),
        luaFunctionEntry("GetDisplaySpeed", &getDisplaySpeed),
    };
    luaAddFunctions(scope, functions);
}
