// The appearance record: its byte layout (which its holders save and send),
// the defaults, the slider and hair encodings, copies, editability, and the
// script surface it binds itself.
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "tests/game/characters/characters_lua_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <type_traits>

namespace {

using Config = CCricketCharacterVisualConfig;
// The untouched record that later cases compare with byte by byte; being const, it cannot be
// altered by one case and mislead the next.
const Config kDefaults;

// Views the record in place, without a copy: the pointer sees later writes and is good only as
// long as the record lives.
const uint8_t* bytesOf(const Config& config) { return reinterpret_cast<const uint8_t*>(&config); }

// Restores the process-wide flag whatever a test leaves it at.
class BuiltInFlag {
public:
    // Reads the flag at construction, so an instance has to be declared before the test first
    // changes it.
    BuiltInFlag() : m_saved(Config::areBuiltInTypesEditable()) {}
    // Runs on every way out of the test body, including the early return of a failed ASSERT, so
    // later tests in the same process start from the old value.
    ~BuiltInFlag() { Config::setBuiltInTypesEditable(m_saved); }

private:
    bool m_saved;
};

// Pins positions as well as size: two fields of equal size could swap places without changing
// sizeof, yet records saved earlier would then be read wrongly.
TEST(VisualConfig, Layout)
{
    EXPECT_EQ(sizeof(Config), 236u);
    // This is what makes it valid to copy the record as plain bytes, and to fill it with memset as
    // done below.
    EXPECT_TRUE(std::is_trivially_copyable_v<Config>);
    // Each named field, found by writing a marker through it and looking for
    // it in the bytes: the offsets the save tables and holders rely on.
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each returns the
        // address of a single byte, hence the hair entry, two bytes wide, is listed by its low
        // byte.
        uint8_t* (*field)(Config&);
        size_t offset;
    };
    // Array entries also fix where their array begins: beard colour 2 at 4 puts colour 0 at 2, and
    // weights 0 and 63 at 130 and 193 confirm 64 weights without gaps.
    const Case cases[] = {
        {"ethnicity", [](Config& c) { return &c.common.ethnicity; }, 0},
        {"beard", [](Config& c) { return &c.common.beard.option; }, 1},
        {"beard colour 2", [](Config& c) { return &c.common.beard.colours[2]; }, 4},
        {"hair low byte", [](Config& c) { return &c.common.hair.stored[0]; }, 6},
        {"hair colour 0", [](Config& c) { return &c.common.hair.colours[0]; }, 8},
        {"shoes variant", [](Config& c) { return &c.common.shoes.variant; }, 13},
        {"hat", [](Config& c) { return &c.common.hat.option; }, 18},
        {"helmet colour 3", [](Config& c) { return &c.common.helmet.colours[3]; }, 29},
        {"arm guards", [](Config& c) { return &c.common.armGuards.option; }, 30},
        {"sweatbands", [](Config& c) { return &c.common.sweatbands.option; }, 36},
        {"chin", [](Config& c) { return &c.common.chin; }, 42},
        {"tache", [](Config& c) { return &c.common.tache; }, 43},
        {"chops", [](Config& c) { return &c.common.chops; }, 44},
        {"version", [](Config& c) { return &c.common.version; }, 45},
        {"hair preset", [](Config& c) { return &c.common.hairPreset.index; }, 46},
        {"beard preset", [](Config& c) { return &c.common.beardPreset.index; }, 47},
        {"upper arms", [](Config& c) { return &c.common.bodyShape.upperArms; }, 64},
        {"head", [](Config& c) { return &c.common.bodyShape.head; }, 74},
        {"hands", [](Config& c) { return &c.common.bodyShape.hands; }, 75},
        {"forehead width", [](Config& c) { return &c.common.bodyShape.foreheadWidth; }, 77},
        {"bat", [](Config& c) { return &c.battingKit.bat.option; }, 80},
        {"batting gloves", [](Config& c) { return &c.battingKit.gloves.option; }, 92},
        {"batting eyewear", [](Config& c) { return &c.battingKit.eyewear.option; }, 98},
        {"batting lens", [](Config& c) { return &c.battingKit.lensTransparency; }, 104},
        {"keeping pads", [](Config& c) { return &c.fieldingKit.pads.option; }, 105},
        {"fielding eyewear", [](Config& c) { return &c.fieldingKit.eyewear.option; }, 117},
        {"fielding lens", [](Config& c) { return &c.fieldingKit.lensTransparency; }, 123},
        {"keeper options", [](Config& c) { return &c.keeperOptions.bits; }, 124},
        {"batter options", [](Config& c) { return &c.batterOptions.bits; }, 127},
        {"team model", [](Config& c) { return &c.useTeamModel.bits; }, 128},
        {"team colour", [](Config& c) { return &c.useTeamColour.bits; }, 129},
        {"weight 0", [](Config& c) { return &c.headBlendShapes.weights[0]; }, 130},
        {"weight 63", [](Config& c) { return &c.headBlendShapes.weights[63]; }, 193},
        {"bat sponsor", [](Config& c) { return &c.sponsorshipOptions.bat; }, 194},
        {"equipment sponsor", [](Config& c) { return &c.sponsorshipOptions.equipment; }, 195},
        {"skin tone", [](Config& c) { return &c.skinOptions.skinTone; }, 196},
        {"skin bits", [](Config& c) { return &c.skinOptions.skinOptions; }, 200},
        {"gear colour 2", [](Config& c) { return &c.skinOptions.compressionGearColour[2]; }, 203},
        {"stubble colour", [](Config& c) { return &c.skinOptions.stubbleColour; }, 206},
        {"eyebrow height", [](Config& c) { return &c.skinOptions.eyebrowHeight; }, 208},
        {"iris", [](Config& c) { return &c.skinOptions.irisColour; }, 212},
        {"age", [](Config& c) { return &c.skinOptions.age; }, 213},
        {"periorbital type", [](Config& c) { return &c.skinOptions.periorbitalType; }, 223},
        {"periorbital", [](Config& c) { return &c.skinOptions.periorbital; }, 224},
        {"ruddy", [](Config& c) { return &c.skinOptions.ruddy; }, 227},
        {"pimples", [](Config& c) { return &c.skinOptions.pimples; }, 228},
        {"bristles", [](Config& c) { return &c.skinOptions.bristles; }, 230},
        {"eyelashes", [](Config& c) { return &c.skinOptions.eyelashes; }, 232},
        {"lips", [](Config& c) { return &c.skinOptions.lips; }, 233},
    };
    for (const Case& c : cases) {
        Config config;
        // The defaults hold bytes other than 0, which would hide where the marker went, so the
        // record is cleared first.
        std::memset(static_cast<void*>(&config), 0, sizeof config);
        *c.field(config) = 0xA5;
        const uint8_t* bytes = bytesOf(config);
        // Looking at all the bytes, not just the expected one, also shows that the write touched
        // nothing else.
        for (size_t i = 0; i < sizeof config; ++i)
            EXPECT_EQ(bytes[i], i == c.offset ? 0xA5 : 0) << c.name << " at byte " << i;
    }
}

TEST(VisualConfig, DefaultsTable)
{
    // Every byte of a new record: these, and 0 everywhere else.
    std::map<size_t, uint8_t> expected = {
        {1, 255},                       // beard none
        {18, 255}, {24, 255}, {30, 255}, // hat, helmet, arm guards none
        {42, 255}, {43, 255}, {44, 255}, // chin, tache, chops none
        {46, 255}, {47, 255},           // hair and beard presets none
        {98, 255}, {104, 128},          // batting eyewear none, lens
        {117, 255}, {123, 128},         // fielding eyewear none, lens
        {128, 255}, {129, 255},         // the team's model and colours for every item
        {192, 128}, {193, 255},         // head weights 62 and 63
        {208, 127}, {209, 255},         // eyebrow height, body-hair opacity
    };
    const Config config;
    const uint8_t* bytes = bytesOf(config);
    // A byte missing from the table must be 0, so a new field with another default fails here
    // until it is added. Weights start at byte 130, which makes 192 and 193 the weights 62 and 63.
    for (size_t i = 0; i < sizeof config; ++i) {
        const auto it = expected.find(i);
        EXPECT_EQ(bytes[i], it == expected.end() ? 0 : it->second) << "byte " << i;
    }
    // A new record is unversioned; a version appears when markCurrentVersion is called.
    EXPECT_EQ(config.common.version, 0);
    // No hair is stored as 0, not 255 as for the beard or hat, which is why hair is absent from
    // the table above.
    EXPECT_EQ(config.common.hair.entry(), CCricketCharacterHairOption::kNone);
}

TEST(VisualConfig, VersionMarkedOnlyWhenAsked)
{
    Config config;
    config.markCurrentVersion();
    // Byte 45 is common.version by the layout above, and 7 is the current version. Raising the
    // version means changing this number too.
    EXPECT_EQ(bytesOf(config)[45], 7);
    // Undoing the one expected change lets the whole record be compared with the defaults.
    config.common.version = 0;
    EXPECT_EQ(std::memcmp(&config, &kDefaults, sizeof config), 0) << "only the version byte changes";
}

TEST(VisualConfig, SliderEncodings)
{
    // The number is scaled by 255, rounded to nearest with halves going up, and kept within
    // 0..255. So 0.5 becomes 127.5 and is stored as 128, while 127.4 / 255 is stored as 127.
    // Infinities go to the nearer end and NaN gives 0.
    const struct {
        double written;
        uint8_t stored;
    } cases[] = {
        {1.0, 255},
        {0.5, 128},
        {-1.0, 0},
        {0.0, 0},
        {2.0, 255},
        {127.4 / 255.0, 127},
        {127.5 / 255.0, 128},
        {0.2, 51},
        {std::numeric_limits<double>::infinity(), 255},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(characterSliderFromNumber(c.written), c.stored) << c.written;
    // Reading back divides by 255, so a written 0.5 returns as 128 / 255, about 0.502: the number
    // can shift slightly on its first trip.
    EXPECT_EQ(characterSliderToNumber(128), 128.0 / 255.0);
    EXPECT_EQ(characterSliderToNumber(255), 1.0);
    // Stored bytes, in contrast, survive the trip exactly, so reading and rewriting a slider never
    // makes it drift. The counter is wider than a byte because a uint8_t could not reach 256 and
    // the loop would not end.
    for (int32_t stored = 0; stored < 256; ++stored)
        EXPECT_EQ(characterSliderFromNumber(characterSliderToNumber(uint8_t(stored))), stored);
}

TEST(VisualConfig, HairOptionEncoding)
{
    // One object serves all the rows, so setEntry has to replace both bytes: the none row after
    // 299 would fail if the high byte 0x01 were left behind.
    CCricketCharacterHairOption hair;
    EXPECT_EQ(hair.entry(), CCricketCharacterHairOption::kNone);
    // An entry is stored plus one, low byte first, with 0 kept for none: 299 becomes 300, or
    // 0x012C, stored as 0x2C, 0x01. Negative entries collapse to none, and 70000 is limited to the
    // largest entry, whose stored form 0xFFFF makes it 65534.
    const struct {
        int32_t entry;
        uint8_t low, high;
        int32_t readBack;
    } cases[] = {
        {0, 1, 0, 0},
        {4, 5, 0, 4},
        {299, 0x2C, 0x01, 299}, // stored 300, little-endian
        {CCricketCharacterHairOption::kNone, 0, 0, CCricketCharacterHairOption::kNone},
        {-7, 0, 0, CCricketCharacterHairOption::kNone},
        {70000, 0xFF, 0xFF, CCricketCharacterHairOption::kMaxEntry},
    };
    for (const auto& c : cases) {
        hair.setEntry(c.entry);
        EXPECT_EQ(hair.stored[0], c.low) << c.entry;
        EXPECT_EQ(hair.stored[1], c.high) << c.entry;
        EXPECT_EQ(hair.entry(), c.readBack) << c.entry;
    }
}

TEST(VisualConfig, BuiltInEthnicitiesEditableOnlyWithTheFlag)
{
    BuiltInFlag restore;
    Config config;
    // The limit lies between 6 and 7: from 7 up a type counts as built in, and 200 shows that this
    // holds for high values too. The flag lifts the refusal for 7 and leaves 6 editable as before.
    const struct {
        uint8_t ethnicity;
        bool flag, editable;
    } cases[] = {
        {0, false, true}, {6, false, true}, {7, false, false}, {200, false, false},
        {7, true, true},  {6, true, true},
    };
    for (const auto& c : cases) {
        Config::setBuiltInTypesEditable(c.flag);
        EXPECT_EQ(Config::areBuiltInTypesEditable(), c.flag);
        config.common.ethnicity = c.ethnicity;
        // The cast to int makes a failure print the number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(config.isVisualConfigEditable(), c.editable) << int(c.ethnicity) << " flag " << c.flag;
    }
}

TEST(VisualConfig, CopiesAreIndependent)
{
    Config a;
    Config b;
    // The changes are spread over several nested parts, so a copy that skipped one of them would
    // be noticed.
    b.common.ethnicity = 3;
    b.common.hair.setEntry(11);
    b.common.hair.colours[1] = 9;
    b.common.hairPreset.index = 2;
    b.headBlendShapes.weights[5] = 77;
    b.skinOptions.scar = 40;
    b.markCurrentVersion();
    a.set(b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);

    // Changing the source after the copy shows that the two records share no storage.
    b.common.hair.colours[1] = 1;
    b.common.hairPreset.index = 4;
    b.headBlendShapes.weights[5] = 0;
    EXPECT_EQ(a.common.hair.colours[1], 9);
    EXPECT_EQ(a.common.hairPreset.index, 2);
    EXPECT_EQ(a.headBlendShapes.weights[5], 77);
    // Each record's presets govern its own colours.
    EXPECT_EQ(a.hairPresetColours(), a.common.hair.colours);
    EXPECT_EQ(a.beardPresetColours(), a.common.beard.colours);
    // The pointer leads into the record itself, at hair colour 0; the beard's leads to byte 2 in
    // the same way.
    EXPECT_EQ(a.hairPresetColours() - bytesOf(a), 8);
    EXPECT_EQ(a.beardPresetColours() - bytesOf(a), 2);
    // Writes through the pointer into a; b's colour 0 was never set and must keep its default 0.
    a.hairPresetColours()[0] = 3;
    EXPECT_EQ(b.common.hair.colours[0], 0);
}

// Adds a way to reach records made by scripts, so that their bytes can be checked directly from
// C++.
class VisualConfigLua : public tvtest::CharactersLuaTest {
protected:
    // Returns the script's own object, not a copy, so writes through it are visible to Lua. The
    // result is null if the lookup fails, which callers must check before use.
    Config* global(const char* name)
    {
        Config* config = nullptr;
        // The type check can raise a Lua error, which has to be caught by a protected call; the
        // failure is then reported and config stays null.
        EXPECT_EQ(tvtest::runProtected(L,
                                       [&] {
                                           lua_getglobal(L, name);
                                           config = static_cast<Config*>(luaCheckBoundArg(
                                               L, &g_CCricketCharacterVisualConfigClassInfo, -1, nullptr));
                                       }),
                  "");
        return config;
    }
};

TEST_F(VisualConfigLua, ConstructCopyAndFlag)
{
    BuiltInFlag restore;
    // Sets a known start, because the script's first assertion expects false whatever ran before.
    Config::setBuiltInTypesEditable(false);
    // Passing 1 and comparing with true checks that the setter takes any Lua truth value and the
    // getter answers with a real boolean.
    ASSERT_EQ(tvtest::runLua(L, R"(
        a, b, c = CCricketCharacterVisualConfig(), CCricketCharacterVisualConfig(), CCricketCharacterVisualConfig()
        assert(CCricketCharacterVisualConfig.areBuiltInTypesEditable() == false)
        CCricketCharacterVisualConfig.setBuiltInTypesEditable(1)
        assert(CCricketCharacterVisualConfig.areBuiltInTypesEditable() == true)
    )"),
              "");
    // Script and C++ share one flag, so the script's change is visible here.
    EXPECT_TRUE(Config::areBuiltInTypesEditable());

    Config* a = global("a");
    Config* b = global("b");
    Config* c = global("c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(std::memcmp(a, &kDefaults, sizeof *a), 0);
    b->common.ethnicity = 9;
    b->skinOptions.age = 30;
    // Resetting b last matters: a and c can keep 9 and 30 only if set and copy both took the
    // values, not a reference to b.
    ASSERT_EQ(tvtest::runLua(L, "a:set(b); c:copy(b); b:set(CCricketCharacterVisualConfig())"), "");
    EXPECT_EQ(a->common.ethnicity, 9);
    EXPECT_EQ(c->skinOptions.age, 30);
    EXPECT_EQ(b->common.ethnicity, 0);
    // nil counts as false here and is no error, unlike a nil record passed to set.
    ASSERT_EQ(tvtest::runLua(L, "CCricketCharacterVisualConfig.setBuiltInTypesEditable(nil)"), "");
    EXPECT_FALSE(Config::areBuiltInTypesEditable());
}

TEST_F(VisualConfigLua, MisuseIsALuaError)
{
    ASSERT_EQ(tvtest::runLua(L, "a = CCricketCharacterVisualConfig()"), "");
    // Covers a missing argument, values of the wrong Lua type, an object of another bound class,
    // and a wrong self, which the dot syntax allows to be passed.
    const char* misuses[] = {
        "a:set()",
        "a:set(nil)",
        "a:copy(5)",
        "a:set('text')",
        "a:set({})",
        "a:set(CCricketUniformVisualConfig())",
        "CCricketCharacterVisualConfig.set(5, a)",
        "CCricketCharacterVisualConfig.copy(CCricketUniformVisualConfig(), a)",
    };
    // runLua returns the error text, empty on success, so each snippet must give some message; the
    // wording is left open.
    for (const char* misuse : misuses)
        EXPECT_NE(tvtest::runLua(L, misuse), "") << misuse;
    // The record survived every refused call unchanged.
    Config* a = global("a");
    ASSERT_TRUE(a);
    // Comparing with the defaults works because the script changed nothing after constructing the
    // record, so a partly performed copy would show.
    EXPECT_EQ(std::memcmp(a, &kDefaults, sizeof *a), 0);
}

} // namespace
