// The user's language and country from the locale texts, and the headless
// answers that do not depend on the machine.
#include <gtest/gtest.h>

#include "platform/sys/locale.h"
#include "tests/support/env.h"

namespace {

TEST(PlatformLocale, LanguageFromMessagesThenLang)
{
    // The messages text decides unless it is null or empty, and then lang does: "" with "fr_CA"
    // gives French, while "en_US.UTF-8" with "fr_FR.UTF-8" gives Other. A lone "f" is too short to
    // count as "fr".
    const struct {
        const char* messages;
        const char* lang;
        uint16_t language;
    } cases[] = {
        {nullptr, "fr_FR.UTF-8", plat::kLanguageFrench},
        {nullptr, "fr", plat::kLanguageFrench},
        {"", "fr_CA", plat::kLanguageFrench},
        {"fr_BE.UTF-8", "en_GB.UTF-8", plat::kLanguageFrench},
        {"en_US.UTF-8", "fr_FR.UTF-8", plat::kLanguageOther},
        {nullptr, "C.UTF-8", plat::kLanguageOther},
        {nullptr, "f", plat::kLanguageOther},
        {nullptr, nullptr, plat::kLanguageOther},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::languageFromLocale(c.messages, c.lang), c.language)
            << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(PlatformLocale, CountryFromTheTerritoryOfLang)
{
    // The territory must be exactly two letters after the underscore: "en_GBR" and "en_G" both
    // give Other. A following ".UTF-8" or "@euro" is ignored.
    const std::pair<const char*, int32_t> cases[] = {
        {"en_GB.UTF-8", plat::kGeoUnitedKingdom}, {"en_ZA", plat::kGeoSouthAfrica},
        {"hi_IN.UTF-8@devanagari", plat::kGeoIndia}, {"en_NZ@euro", plat::kGeoNewZealand},
        {"en_AU.UTF-8", plat::kGeoOther},          {"en_GBR", plat::kGeoOther},
        {"en_G", plat::kGeoOther},                 {"en", plat::kGeoOther},
        {"C", plat::kGeoOther},                    {"", plat::kGeoOther},
        {nullptr, plat::kGeoOther},
    };
    for (const auto& [lang, geo] : cases)
        EXPECT_EQ(plat::geoIdFromLocale(lang), geo) << (lang ? lang : "(null)");
}

TEST(PlatformLocale, HeadlessUnlessTheSystemIsAskedFor)
{
    // LC_MESSAGES would win over LANG, so it is unset to let LANG decide below.
    tvtest::ScopedEnv messages("LC_MESSAGES", nullptr);
    tvtest::ScopedEnv lang("LANG", "fr_FR.UTF-8");
    {
        // LANG already says French here, so the Other answers can only come from the missing
        // TV_LOCALE.
        tvtest::ScopedEnv mode("TV_LOCALE", nullptr);
        EXPECT_EQ(plat::userInterfaceLanguage(), plat::kLanguageOther);
        EXPECT_EQ(plat::userGeoId(), plat::kGeoOther);
    }
    tvtest::ScopedEnv mode("TV_LOCALE", "system");
    EXPECT_EQ(plat::userInterfaceLanguage(), plat::kLanguageFrench);
    // The country must come from LANG as it stands now, not as it was when the language was asked
    // for.
    setenv("LANG", "en_IN.UTF-8", 1);
    EXPECT_EQ(plat::userGeoId(), plat::kGeoIndia);
}

} // namespace
