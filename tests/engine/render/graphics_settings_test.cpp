// Graphics settings: where config.ini lives, the file a first start writes,
// how each key is read and clamped, the presets, the resolution rules and the
// filtering hand-off to shader parameters.
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/display/CResolution.h"
#include "engine/render/display/CResolutionChangeNotifier.h"
#include "engine/render/display/CDisplayInfo.h"
#include "engine/render/display/paDisplayModeList.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/win/display.h"
#include "tests/support/env.h"
#include "tests/support/fifo.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A home of its own for every test: Documents, config.ini and the XDG file
// live under it, and the process-wide config path points into it.
class SettingsHome : public ::testing::Test {
protected:
    // The member initialisers have already redirected HOME, so the stored path lands in this
    // test's folder. Taking the flag clears what a previous test may have left, since both the
    // path and the flag are shared by the whole process.
    void SetUp() override
    {
        CGraphicsSettings::setConfigIniTitle("Tervalon");
        CGraphicsSettings::takeStartedWithInvalidResolution();
    }
    // Spelled out by hand and not asked of the class, so that comparing it with the stored path
    // checks the class against an independent value.
    std::string configPath() const { return home / "Documents/My Games/Tervalon/config.ini"; }
    void writeConfig(const std::string& text) const { tvtest::writeText(configPath(), text); }

    // Keep this order: homeEnv reads home when it is initialised, and reverse destruction restores
    // the environment before the folder is deleted.
    tvtest::TempDir home{"tv_settings"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    tvtest::ScopedEnv configHomeEnv{"XDG_CONFIG_HOME", nullptr};
};

// The three empty classes share one fixture and exist to give the tests separate suite names, as
// TEST_F takes the suite name from the class.
class ConfigIni : public SettingsHome {};
class Presets : public SettingsHome {};
class GraphicsSettings : public SettingsHome {};

// Counts line ends, not lines: "a\nb" gives 1, because the last piece has no newline.
int32_t lineCount(const std::string& text)
{
    int32_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

TEST_F(ConfigIni, FirstStartGolden)
{
    // SetUp may have made the folders but must not have made the file, or the constructor would be
    // reading and not doing a first start.
    ASSERT_FALSE(fs::exists(configPath()));
    {
        CGraphicsSettings settings(false);
        EXPECT_EQ(CGraphicsSettings::getStoredConfigIniPath().c_str(), configPath());
        const std::string written = tvtest::readText(configPath());
        EXPECT_EQ(written, tvtest::readText(TV_GOLDEN_DIR "/config_default.ini"));
        EXPECT_EQ(lineCount(written), 26);
        // Falling back to the defaults because there is no file does not count as a bad saved
        // resolution.
        EXPECT_FALSE(CGraphicsSettings::takeStartedWithInvalidResolution());
        // With the file deleted, whatever is read after the block can only have been written by
        // the destructor.
        fs::remove(configPath());
    }
    // The destructor saves the same file again.
    EXPECT_EQ(tvtest::readText(configPath()), tvtest::readText(TV_GOLDEN_DIR "/config_default.ini"));
}

// The named value of a field, so that the parsing table can say which field
// a row checks.
double fieldOf(const CGraphicsSettings& s, const std::string& name)
{
    // Built anew on each call from the object passed in. Integers, bools and floats all widen to
    // double without loss, so one table type can hold the expected value of any field.
    const std::pair<const char*, double> fields[] = {
        {"configuration", s.configuration}, {"shadows", s.shadows}, {"grass", s.grass},
        {"characters", s.characters}, {"antialiasing", s.antialiasing}, {"crowd", s.crowd},
        {"vsync", s.vsync}, {"ao", s.ao}, {"dof", s.dof}, {"bloom", s.bloom}, {"filmgrain", s.filmgrain},
        {"anisotropy", s.anisotropy}, {"anisotropyLevel", s.anisotropyLevel()}, {"fog", s.fog},
        {"borderless", s.borderless}, {"lightFlares", s.lightFlares}, {"decals", s.decals},
        {"environmentReflection", s.environmentReflection}, {"characterReflection", s.characterReflection},
        {"mipBias", s.mipBias}, {"gamma", s.gamma}, {"width", s.width}, {"height", s.height},
    };
    for (const auto& [field, value] : fields) {
        if (name == field)
            return value;
    }
    // A misspelt name in a table must not pass quietly. This reports it, and the NAN returned next
    // equals nothing, so the comparison of that row fails as well.
    ADD_FAILURE() << "no field " << name;
    return NAN;
}

// One config.ini text and the fields it should lead to. Fields that are not listed are not
// checked, so a row names just the ones it is about.
struct ParseCase {
    std::string text;
    std::vector<std::pair<const char*, double>> expected;
};

TEST_F(ConfigIni, KeysAreReadAndClamped)
{
    // A key of 100000 characters, to show that an overlong unknown key is skipped whole and the
    // line after it is still read.
    const std::string longKey(100000, 'x');
    // A choice key that changes its field turns the configuration to custom (3), and changing it
    // back does not undo that: vsync=1 then vsync=7 ends at 0 with 3. crowd=5 becomes 2, the value
    // it already had, so the preset stays 2. A later preset line overrides the mark, which is why
    // crowd=1 followed by preset=1 gives 1. The last row passes its length, 12, so that the bytes
    // after the NUL reach the file; reading stops at the NUL and fog keeps its default.
    const ParseCase cases[] = {
        // vsync takes 1 or 0; anything else is the last of its table, 0.
        {"vsync=7\n", {{"vsync", 0}, {"configuration", 2}}},
        {"vsync=1\n", {{"vsync", 1}, {"configuration", 3}}},
        {"vsync=1\nvsync=7\n", {{"vsync", 0}, {"configuration", 3}}},
        {"preset=9\n", {{"configuration", 3}}},
        {"preset=-1\n", {{"configuration", 3}}},
        // A stored preset is not applied: the fields keep the high preset.
        {"preset=0\n", {{"configuration", 0}, {"crowd", 2}, {"shadows", 2}}},
        {"crowd=1\npreset=1\n", {{"crowd", 1}, {"configuration", 1}}},
        {"brightness=1.5\n", {{"gamma", 1}}},
        {"brightness=-2\n", {{"gamma", 0}}},
        {"brightness=0.25\n", {{"gamma", 0.25}}},
        {"brightness=nan\n", {{"gamma", 0}}},
        {"dof=-3\n", {{"dof", 0}}},
        {"dof=5\n", {{"dof", 2}}},
        {"bloom=9\n", {{"bloom", 2}}},
        {"fog=4\nlight_flares=-1\nfilm_grain=3\n", {{"fog", 1}, {"lightFlares", 0}, {"filmgrain", 1}}},
        {"anisotropy=5\n", {{"anisotropy", 5}, {"anisotropyLevel", 4}}},
        {"anisotropy=-7\nenvironmentSkyReflection=9\n", {{"anisotropy", -7}, {"environmentReflection", 9}}},
        {"characterGlossyReflection=0\ncharacterDecalLayers=0\n", {{"characterReflection", 0}, {"decals", 0}}},
        {"crowd=1 ; a comment after the value\n", {{"crowd", 1}, {"configuration", 3}}},
        {"crowd=5\n", {{"crowd", 2}, {"configuration", 2}}},
        {"grass=0\nshadows=7\nao=0\n", {{"grass", 0}, {"shadows", 2}, {"ao", 0}, {"configuration", 3}}},
        {"characters=-1\nantialiasing=0\n", {{"characters", 2}, {"antialiasing", 0}, {"configuration", 3}}},
        {"borderless=3\n", {{"borderless", 1}}},
        {"mipBias=1.25\n", {{"mipBias", 1.25}}},
        // Keys are matched exactly and unknown ones ignored.
        {"Width=1920\nheight=1080\n", {{"width", 1280}, {"height", 720}}},
        {"DOF=0\nunknown=1\n", {{"dof", 2}}},
        {"width = 1920\t\nheight=\t1080\n", {{"width", 1920}, {"height", 1080}}},
        // Either line ending, and a last line without one.
        {"dof=1\r\nbloom=0\r\nfog=0", {{"dof", 1}, {"bloom", 0}, {"fog", 0}}},
        // A line without '=' takes the next line's value, and that line's key is lost.
        {"lonely\nfog=0\ndof=1\n", {{"fog", 1}, {"dof", 1}}},
        // The value may start on a later line.
        {"dof=\n\n0\nbloom=1\n", {{"dof", 0}, {"bloom", 1}}},
        {"=1\n;dof=0\n   ; fog=0\n", {{"dof", 2}, {"fog", 1}}},
        // Text that is not a number reads as 0.
        {"dof=abc\nanisotropy=x7\n", {{"dof", 0}, {"anisotropy", 0}}},
        {"anisotropy=99999999999999\n", {{"anisotropy", 2147483647}, {"anisotropyLevel", 16}}},
        {longKey + "=1\ndof=0\n", {{"dof", 0}}},
        {"dof=1" + std::string(5000, '7') + "\nfog=0\n", {{"dof", 2}, {"fog", 0}}},
        {"", {{"configuration", 2}, {"dof", 2}}},
        {std::string("dof=0\0fog=0\n", 12), {{"dof", 0}, {"fog", 1}}},
    };
    for (const ParseCase& c : cases) {
        // Cut to 60 characters so that a failure in the long-key row does not print 100000 of
        // them.
        SCOPED_TRACE(c.text.substr(0, 60));
        // The previous round's object saved its own values to this path when it was destroyed, so
        // the text has to be written again before each construction.
        writeConfig(c.text);
        CGraphicsSettings settings(false);
        for (const auto& [field, value] : c.expected)
            EXPECT_DOUBLE_EQ(fieldOf(settings, field), value) << field;
    }
}

TEST_F(ConfigIni, WrittenFileReadsBack)
{
    {
        CGraphicsSettings settings(false);
        // The preset comes first because it sets crowd, anisotropy and dof and clears borderless;
        // applied later, it would wipe the values given below.
        settings.applyPreset(1);
        settings.crowd = 1;
        // Writing a field from C++ does not mark the settings as custom the way a script
        // assignment does, so the test sets 3 itself.
        settings.configuration = 3;
        settings.vsync = 1;
        settings.mipBias = 0.25f;
        settings.gamma = 0.75f;
        settings.borderless = true;
        settings.anisotropy = 5;
        settings.dof = 0;
        settings.setResolution(CResolution::make(1600, 900), nullptr);
    }
    // Leaving the block destroyed the object, and its destructor wrote this file.
    const std::string text = tvtest::readText(configPath());
    EXPECT_NE(text.find("mipBias=0.2 ;"), std::string::npos) << text; // one decimal
    EXPECT_NE(text.find("brightness=0.75 ;"), std::string::npos) << text;
    CGraphicsSettings settings(false);
    // shadows and characters were not set one by one. Their value 1 comes from preset 1 and shows
    // that fields are saved singly, not rebuilt from the configuration number, which is 3 here.
    const std::pair<const char*, double> expected[] = {
        {"configuration", 3}, {"crowd", 1}, {"vsync", 1}, {"gamma", 0.75}, {"borderless", 1}, {"anisotropy", 5},
        {"dof", 0}, {"shadows", 1}, {"characters", 1}, {"width", 1600}, {"height", 900},
    };
    for (const auto& [field, value] : expected)
        EXPECT_DOUBLE_EQ(fieldOf(settings, field), value) << field;
    // The file keeps one decimal of mipBias, so 0.25 was written as 0.2 and the rest is lost on
    // the way back. Brightness is written as 0.75 and returns unchanged.
    EXPECT_FLOAT_EQ(settings.mipBias, 0.2f);
    EXPECT_STREQ(settings.display.c_str(), "1600x900");
}

// A preset name written last restores its preset even after lines that made it custom.
TEST_F(ConfigIni, PresetLineComesLast)
{
    // With preset first, crowd=1 changes the default 2 afterwards and turns the configuration from
    // 0 to custom.
    writeConfig("preset=0\ncrowd=1\n");
    {
        CGraphicsSettings settings(false);
        EXPECT_EQ(settings.configuration, 3);
        // The destructor saves this value together with crowd=1, a pair that matches no preset,
        // since preset 1 has crowd 2.
        settings.configuration = 1;
    }
    // On this load the crowd line still marks the settings as custom, and the preset line after it
    // sets 1 again. Were save to write the preset earlier, this would read 3. crowd staying at 1
    // shows that the stored preset is not applied to the fields.
    CGraphicsSettings settings(false);
    EXPECT_EQ(settings.configuration, 1);
    EXPECT_EQ(settings.crowd, 1);
}

TEST_F(ConfigIni, UnusableFilesAndFolders)
{
    // Each row spoils the location in its own way before the settings are built. The defaults must
    // hold in every case; what differs is whether config.ini can be written afterwards.
    const struct {
        const char* name;
        void (*prepare)(const std::string& home, const std::string& config);
        bool rewritten; // the defaults reach config.ini
    } cases[] = {
        {"missing file", [](const std::string&, const std::string&) {}, true},
        {"config.ini is a folder", [](const std::string&, const std::string& config) { fs::create_directories(config); },
         false},
        {"My Games is a file",
         [](const std::string& home, const std::string&) {
             fs::create_directories(home + "/Documents");
             tvtest::writeText(home + "/Documents/My Games", "x");
         },
         false},
        {"file above the size limit",
         [](const std::string&, const std::string& config) {
             // Six bytes over the limit: the "dof=0" line plus kMaxConfigFileBytes spaces. The
             // expected dof of 2 proves that such a file is ignored as a whole and not read up to
             // the limit, after which the defaults replace it.
             tvtest::writeText(config, "dof=0\n" + std::string(kMaxConfigFileBytes, ' '));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tvtest::TempDir caseHome("tv_settings_case");
        // Hides the fixture's HOME for this round and puts it back at the end of the loop body, so
        // the cases cannot see each other's files.
        tvtest::ScopedEnv env("HOME", caseHome.path());
        const std::string config = caseHome / "Documents/My Games/Tervalon/config.ini";
        c.prepare(caseHome.path(), config);
        // Must follow both prepare and the new HOME. The path is worked out here and stored, so an
        // earlier call would leave the settings pointing at another folder.
        CGraphicsSettings::setConfigIniTitle("Tervalon"); // makes the folders it can
        {
            CGraphicsSettings settings(false);
            EXPECT_EQ(settings.configuration, 2);
            EXPECT_EQ(settings.dof, 2);
            EXPECT_EQ(settings.width, 1280);
        }
        // False for a folder as well as for a missing path, which covers both rows where nothing
        // can be written.
        const bool isFile = fs::is_regular_file(config);
        EXPECT_EQ(isFile, c.rewritten);
        if (isFile) {
            EXPECT_EQ(tvtest::readText(config), tvtest::readText(TV_GOLDEN_DIR "/config_default.ini"));
        }
    }
}

// A FIFO in place of config.ini or of the user-dirs file would hold the
// start in its open for ever: each reads as missing, the defaults apply,
// and the write at the end leaves the FIFO alone.
TEST_F(ConfigIni, FifosBlockNothing)
{
    // The two files are opened at different moments: user-dirs.dirs when the Documents folder is
    // looked up, config.ini when the settings load.
    const struct {
        const char* name;
        const char* fifo; // under the home
    } cases[] = {
        {"config.ini", "Documents/My Games/Tervalon/config.ini"},
        {"user-dirs.dirs", ".config/user-dirs.dirs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tvtest::TempDir caseHome("tv_settings_fifo");
        tvtest::ScopedEnv env("HOME", caseHome.path());
        const std::string fifo = caseHome / c.fifo;
        fs::create_directories(fs::path(fifo).parent_path());
        ASSERT_TRUE(tvtest::makeFifo(fifo));
        // A loaded dof lies in 0..2, so -1 would show that the body never got as far as the
        // assignment.
        int32_t dof = -1;
        // Both the title call and the construction run inside the timed body, because either one
        // could be the call that blocks.
        EXPECT_TRUE(tvtest::returnsWithin(
            [&] {
                CGraphicsSettings::setConfigIniTitle("Tervalon");
                CGraphicsSettings settings(false);
                dof = settings.dof;
            },
            {fifo}));
        EXPECT_EQ(dof, 2);
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

// Restores the current directory when a case moved it.
class ScopedCwd {
public:
    // The old folder is stored by the initialiser before the body changes it, and the destructor
    // goes back there even when an ASSERT leaves the test early.
    explicit ScopedCwd(const std::string& path) : m_old(fs::current_path()) { fs::current_path(path); }
    ~ScopedCwd() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

TEST_F(ConfigIni, DocumentsFolder)
{
    // Each row gives the text of user-dirs.dirs and the folder that should come out. A value
    // counts if it is absolute or starts with $HOME as a whole name, so $HOMEX and a bare "Docs"
    // both fall back to Documents. The trailing slash of "$HOME/Papers/" does not show up in the
    // result.
    const struct {
        const char* name;
        const char* dirsFile; // under the home; null: none
        const char* dirsText;
        bool configHomeElsewhere; // XDG_CONFIG_HOME names <home>/xdg
        bool homeSet;
        const char* documents; // relative to the home, or "<cwd>"
    } cases[] = {
        {"no user-dirs file", nullptr, nullptr, false, true, "Documents"},
        {"$HOME form", ".config/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", false, true, "Docs"},
        {"CR LF lines", ".config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/M\"\r\nXDG_DOCUMENTS_DIR=\"$HOME/Papers/\"\r\n",
         false, true, "Papers"},
        {"absolute path", ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"<home>/abs\"\n", false, true, "abs"},
        {"XDG_CONFIG_HOME", "xdg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/FromXdg\"\n", true, true, "FromXdg"},
        {"relative value ignored", ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"Docs\"\n", false, true, "Documents"},
        {"other variable ignored", ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOMEX/Docs\"\n", false, true,
         "Documents"},
        {"no home", nullptr, nullptr, false, false, "<cwd>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tvtest::TempDir caseHome("tv_documents");
        tvtest::TempDir cwd("tv_cwd");
        // Declared after cwd so that it is destroyed first: the process leaves the folder before
        // the folder is deleted.
        ScopedCwd inCwd(cwd.path());
        if (c.dirsFile) {
            std::string text = c.dirsText;
            // The absolute path cannot be known when the table is written, so the row carries the
            // six-character mark <home>, which is replaced here. The other texts pass through
            // unchanged.
            const size_t at = text.find("<home>");
            if (at != std::string::npos)
                text.replace(at, 6, caseHome.path());
            tvtest::writeText(caseHome / c.dirsFile, text);
        }
        tvtest::ScopedEnv homeEnv("HOME", c.homeSet ? caseHome.path().c_str() : nullptr);
        tvtest::ScopedEnv xdgEnv("XDG_CONFIG_HOME", c.configHomeElsewhere ? (caseHome / "xdg").c_str() : nullptr);
        // A data folder in the caller's environment would stand in for a missing home.
        tvtest::ScopedEnv dataHomeEnv("XDG_DATA_HOME", nullptr);
        // The no-home row asks the system for the current folder and does not use cwd.path(),
        // since the two can be spelled differently when the temp folder is reached through a
        // symbolic link.
        const std::string expected = (std::string(c.documents) == "<cwd>" ? fs::current_path().string()
                                                                          : caseHome / c.documents) +
                                     "/My Games/Tervalon/config.ini";
        EXPECT_EQ(CGraphicsSettings::getConfigIniPath("Tervalon").c_str(), expected);
        // Asking for the path also creates the folders that lead to it; the test itself makes none
        // of them in the new home.
        EXPECT_TRUE(fs::is_directory(fs::path(expected).parent_path()));
    }
}

TEST_F(ConfigIni, PathTooLongIsNotCut)
{
    // 200 characters are still a valid folder name, but with "/Documents/My
    // Games/Tervalon/config.ini" behind it the path has 240 characters on top of the temp folder.
    // The result must then be empty, because a shortened path would name some other file.
    const std::string deep = home / std::string(200, 'd');
    fs::create_directories(deep);
    tvtest::ScopedEnv env("HOME", deep);
    EXPECT_STREQ(CGraphicsSettings::getConfigIniPath("Tervalon").c_str(), "");
    CGraphicsSettings::setConfigIniTitle("Tervalon");
    CGraphicsSettings settings(false); // neither reads nor writes anything
    // With an empty stored path the object still starts from the built-in high preset.
    EXPECT_EQ(settings.configuration, 2);
}

// One preset number, the standalone option and the fifteen values expected. Their order has to
// match qualityFields, as the comparison goes by position.
struct PresetCase {
    int32_t preset;
    bool standalone;
    // shadows, ao, grass, crowd, characters, antialiasing, anisotropy, dof,
    // bloom, fog, lightFlares, environmentReflection, characterReflection,
    // decals, filmgrain
    int32_t fields[15];
};

// Gathers the fields a preset controls into one list, so a whole preset is compared at once. Keep
// the order in step with PresetCase, or numbers will be checked against the wrong fields.
std::vector<int32_t> qualityFields(const CGraphicsSettings& s)
{
    return {s.shadows, s.ao,  s.grass, s.crowd, s.characters, s.antialiasing, s.anisotropy, s.dof,
            s.bloom,   s.fog, s.lightFlares, s.environmentReflection, s.characterReflection, s.decals, s.filmgrain};
}

TEST_F(Presets, EachPresetSetsItsFields)
{
    // The standalone option matters for preset 2 alone: shadows drop from 2 to 1 and ao from 1 to
    // 0. Decals stay at 1 even in the lowest preset.
    const PresetCase cases[] = {
        {0, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {1, false, {1, 0, 1, 2, 1, 0, 4, 1, 1, 1, 0, 0, 1, 1, 0}},
        {2, false, {2, 1, 1, 2, 2, 1, 16, 2, 2, 1, 1, 1, 1, 1, 0}},
        {0, true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {1, true, {1, 0, 1, 2, 1, 0, 4, 1, 1, 1, 0, 0, 1, 1, 0}},
        {2, true, {1, 0, 1, 2, 2, 1, 16, 2, 2, 1, 1, 1, 1, 1, 0}},
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << (c.standalone ? " standalone" : ""));
        // Every value here differs from the default. crowd and borderless must be replaced by the
        // preset, while the other five keys must come through it untouched.
        writeConfig("crowd=1\nvsync=1\nmipBias=1.5\nbrightness=0.3\nwidth=1920\nheight=1080\nborderless=1\n");
        CGraphicsSettings settings(c.standalone);
        settings.applyPreset(c.preset);
        EXPECT_EQ(qualityFields(settings), std::vector<int32_t>(std::begin(c.fields), std::end(c.fields)));
        EXPECT_EQ(settings.configuration, c.preset);
        EXPECT_FALSE(settings.borderless);
        // Never touched by a preset.
        EXPECT_EQ(settings.vsync, 1);
        EXPECT_FLOAT_EQ(settings.mipBias, 1.5f);
        EXPECT_FLOAT_EQ(settings.gamma, 0.3f);
        EXPECT_EQ(settings.width, 1920);
        EXPECT_EQ(settings.height, 1080);
    }
}

// What load resets before it reads: the standalone option lowers shadows and
// ambient occlusion (the golden file covers the other case).
TEST_F(Presets, StandaloneLoadDefaults)
{
    // An empty file is still a file, so nothing overrides the values that load has just reset.
    writeConfig("");
    CGraphicsSettings settings(true);
    EXPECT_EQ(qualityFields(settings), (std::vector<int32_t>{1, 0, 1, 2, 2, 1, 16, 2, 2, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(settings.configuration, 2);
    EXPECT_FALSE(settings.borderless);
}

TEST_F(Presets, CustomChangesOnlyBorderless)
{
    // No preset has crowd 1 or anisotropy 3, so if preset 3 changed the quality fields by mistake,
    // the comparison would catch it.
    writeConfig("crowd=1\nborderless=1\nanisotropy=3\n");
    CGraphicsSettings settings(false);
    const std::vector<int32_t> before = qualityFields(settings);
    settings.applyPreset(3);
    EXPECT_EQ(qualityFields(settings), before);
    EXPECT_EQ(settings.configuration, 3);
    EXPECT_FALSE(settings.borderless);
}

TEST_F(GraphicsSettings, InvalidSavedResolutionBecomesTheFirstModeOnce)
{
    // A saved size must be one of the modes offered. Otherwise both numbers are replaced by the
    // first mode, 1280x720, and the flag is raised; 1000x700 is simply not in the list.
    const struct {
        const char* text;
        int32_t width, height;
        bool flagged;
    } cases[] = {
        {"width=1000\nheight=700\n", 1280, 720, true},
        {"width=1920\nheight=1080\n", 1920, 1080, false},
        {"width=640\nheight=480\n", 1280, 720, true}, // offered by the display, but too small
        {"width=-5\nheight=0\n", 1280, 720, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeConfig(c.text);
        CGraphicsSettings settings(false);
        EXPECT_EQ(settings.width, c.width);
        EXPECT_EQ(settings.height, c.height);
        EXPECT_EQ(settings.display.c_str(), std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(CGraphicsSettings::takeStartedWithInvalidResolution(), c.flagged);
        // The line before took the flag, and taking clears it, so a second call gives false even
        // in the flagged rows.
        EXPECT_FALSE(CGraphicsSettings::takeStartedWithInvalidResolution());
    }
}

// Keeps the sizes it is offered, in order, and gives the same answer to each of them.
class RecordingNotifier : public CResolutionChangeNotifier {
public:
    explicit RecordingNotifier(bool accept) : m_accept(accept) {}
    bool onResolutionChanged(int32_t width, int32_t height) override
    {
        calls.push_back({width, height});
        return m_accept;
    }
    std::vector<std::pair<int32_t, int32_t>> calls;

private:
    bool m_accept;
};

TEST_F(GraphicsSettings, RefusedResolutionRestoresTheOldMode)
{
    CGraphicsSettings settings(false);
    RecordingNotifier refusing(false);
    // The notifier is asked first about 1920x1080 and, after its refusal, about the old 1280x720.
    // It says false to that as well, but the second answer changes nothing: the old size stays and
    // the call returns false.
    EXPECT_FALSE(settings.setResolution(CResolution::make(1920, 1080), &refusing));
    const std::vector<std::pair<int32_t, int32_t>> restored = {{1920, 1080}, {1280, 720}};
    EXPECT_EQ(refusing.calls, restored);
    EXPECT_EQ(settings.width, 1280);
    EXPECT_EQ(settings.height, 720);
    EXPECT_STREQ(settings.display.c_str(), "1280x720");

    RecordingNotifier accepting(true);
    EXPECT_TRUE(settings.setResolution(CResolution::make(1600, 900), &accepting));
    // Acceptance ends the exchange after a single call, with no second one to confirm it.
    EXPECT_EQ(accepting.calls, (std::vector<std::pair<int32_t, int32_t>>{{1600, 900}}));
    EXPECT_STREQ(settings.display.c_str(), "1600x900");
    // Not checked against the display and not saved until save or the end.
    EXPECT_TRUE(settings.setResolution(CResolution::make(1000, 700), nullptr));
    EXPECT_EQ(settings.getResolution(), CResolution::make(1000, 700));
    // The first start wrote 1280 to the file. Two changes later it still says so, because
    // setResolution alters the object and not the file.
    EXPECT_NE(tvtest::readText(configPath()).find("width=1280\n"), std::string::npos);
}

// Follows the contract of a mode source: called with rising indices from 0, it fills the entry and
// returns true, and returns false past the end, which stops the list.
bool fakeModes(int index, plat::win::DisplayModeInfo* mode)
{
    static const plat::win::DisplayModeInfo kModes[] = {
        {640, 480, 32, 60},   // too low
        {1024, 768, 32, 60},  {1024, 768, 16, 60}, // the same size twice
        {3200, 1800, 32, 60}, // too wide
        {3000, 4096, 32, 60}, // both limits are allowed
        {2000, 4097, 32, 60}, // too high
        {800, 600, 32, 75},
    };
    if (index >= int(std::size(kModes)))
        return false;
    *mode = kModes[index];
    return true;
}

bool noModes(int, plat::win::DisplayModeInfo*) { return false; }

TEST_F(GraphicsSettings, DisplayModeListFiltersAndClamps)
{
    const paDisplayModeList list(fakeModes);
    // Three of the seven entries survive: 1024x768 once, 3000x4096 and 800x600. Colour depth does
    // not make a size distinct, and the source's order is kept, so 800x600 comes last although it
    // is the smallest.
    ASSERT_EQ(list.getCount(), 3);
    // An index outside 0..2 is clamped to the nearest end: 1000 gives the last entry and -1 the
    // first.
    const struct {
        int32_t index, width, height;
    } cases[] = {{0, 1024, 768}, {1, 3000, 4096}, {2, 800, 600}, {3, 800, 600}, {1000, 800, 600}, {-1, 1024, 768}};
    for (const auto& c : cases) {
        const paDisplaySize size = list.get(c.index);
        EXPECT_EQ(size.width, c.width) << c.index;
        EXPECT_EQ(size.height, c.height) << c.index;
    }
    // A list without entries still answers get with 1280x720, so callers receive a usable size,
    // but contains stays false because that size was not offered.
    const paDisplayModeList empty(noModes);
    EXPECT_EQ(empty.getCount(), 0);
    EXPECT_EQ(empty.get(0).width, 1280);
    EXPECT_EQ(empty.get(0).height, 720);
    EXPECT_FALSE(empty.contains(1280, 720));

    // The headless display: 1280x720 first, the same as the screen.
    const paDisplayModeList& primary = paDisplayModeList::primary();
    EXPECT_EQ(primary.get(0).width, 1280);
    EXPECT_EQ(primary.get(0).height, 720);
    int width = 0, height = 0;
    plat::win::screenSize(&width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
}

TEST_F(GraphicsSettings, AnisotropyRoundsDownToAPowerOfTwo)
{
    CGraphicsSettings settings(false);
    // The field keeps whatever it is given, and the level is worked out on each call: 7 gives 4,
    // 15 gives 8, anything above 16 gives 16, and zero or less gives 0.
    const std::pair<int32_t, int32_t> cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2},  {3, 2},  {4, 4},
                                                 {7, 4},  {8, 8}, {15, 8}, {16, 16}, {17, 16}, {1000, 16}};
    for (const auto& [anisotropy, level] : cases) {
        settings.anisotropy = anisotropy;
        EXPECT_EQ(settings.anisotropyLevel(), level) << anisotropy;
    }
}

TEST_F(GraphicsSettings, VsyncAndCharacterChoices)
{
    CGraphicsSettings settings(false);
    // The same object goes through both calls, so the second check shows that applyVsync also
    // clears a flag it set before. The sense is inverted: 0 in the settings means waiting for the
    // retrace.
    CDisplayInfo mode(1280, 720);
    settings.vsync = 0;
    settings.applyVsync(&mode);
    EXPECT_TRUE(mode.vsync);
    settings.vsync = 1;
    settings.applyVsync(&mode);
    EXPECT_FALSE(mode.vsync);

    settings.applyPreset(0);
    EXPECT_FALSE(settings.glossyCharacter());
    // Decal layers do not follow the other two: the lowest preset turns both reflections off but
    // keeps decals at 1.
    EXPECT_TRUE(settings.hasDecalLayers());
    EXPECT_FALSE(settings.reflectiveEnvironment());
    settings.applyPreset(2);
    EXPECT_TRUE(settings.glossyCharacter());
    EXPECT_TRUE(settings.reflectiveEnvironment());
}

// A group of the five parameters below, made in a database of its own.
PShaderGroup* makeFilteringGroup(PDatabase* database, const char* id)
{
    struct Definition {
        const char* name;
        int32_t type;
    };
    // The first two names differ only in case, and so does their type, to test that a name matched
    // without regard to case is still filtered by type. detailMap is in none of the requested
    // names.
    const Definition definitions[] = {
        {"DiffuseMap", 3}, {"diffusemap", 2}, {"NormalMap", 8}, {"Gloss", 9}, {"detailMap", 5},
    };
    PResult result = kPOk;
    auto* group = static_cast<PShaderGroup*>(database->createAndAdd(&PTypes::SHADERGROUP, id, &result));
    // The parameter count has to be set before the definitions, which are addressed by index. Null
    // tells the caller that either step failed.
    if (!group || group->setParameterCount(5) != kPOk)
        return nullptr;
    for (int32_t i = 0; i < 5; ++i)
        group->setParameterDefinition(i, definitions[i].name, definitions[i].type, 37);
    return group;
}

PShaderInstance* makeFilteringInstance(PDatabase* database, const char* id, PShaderGroup* group)
{
    PResult result = kPOk;
    auto* instance = static_cast<PShaderInstance*>(database->createAndAdd(&PTypes::SHADERINSTANCE, id, &result));
    // A failed creation is passed on as null for the test's own assertion to report.
    if (instance)
        instance->setShaderGroup(group, plainCloneContext());
    return instance;
}

TEST_F(GraphicsSettings, FilteringReachesRegisteredTextureParameters)
{
    ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    // 5 is not a power of two on purpose: the samplers should receive the rounded level 4, not the
    // number in the file.
    writeConfig("anisotropy=5\nmipBias=-1.5\n");
    CGraphicsSettings settings(false);
    PDatabase* database = PDatabase::find(PDatabase::create("filtering", nullptr));
    ASSERT_NE(database, nullptr);
    PShaderGroup* group = makeFilteringGroup(database, "group");
    PShaderGroup* otherGroup = makeFilteringGroup(database, "otherGroup");
    ASSERT_TRUE(group && otherGroup);
    // The group's own filtering of NormalMap: the instance's record starts from it.
    PSamplerState clamped;
    // A wrap mode unlike the default 1, so the check at the end can tell whether the instance's
    // record was copied from the group or made from nothing.
    clamped.wrapS = 3;
    ASSERT_EQ(group->getDefaultValues().setTextureValue(2, nullptr, &clamped, 0), kPOk);
    const char* const names[] = {"diffusemap", "NORMALMAP", "DiffuseMap", "Gloss"};
    settings.registerMipSharpenShaders(*group, names, 4);
    // Texture types only, once per matching name: DiffuseMap twice, NormalMap once.
    const auto& registry = settings.getMipSharpenRegistry();
    // The entries come out as 0, 0, 2, in the order of the parameters; the order of the names
    // would give 0, 2, 0. Parameter 1 matches by name but has type 2, and Gloss has type 9, so
    // neither is registered.
    ASSERT_EQ(registry.getCount(), 3);
    EXPECT_EQ(registry[0].parameterIndex, 0);
    EXPECT_EQ(registry[1].parameterIndex, 0);
    EXPECT_EQ(registry[2].parameterIndex, 2);

    // Made after the registration, which belongs to the group, so instances created later are
    // covered too.
    PShaderInstance* instance = makeFilteringInstance(database, "instance", group);
    ASSERT_NE(instance, nullptr);
    settings.applySamplerSettings(instance);
    for (int i = 0; i < 5; ++i) {
        const bool registered = i == 0 || i == 2;
        const PShaderParameterValue* own = instance->getValues().getValue(i);
        // An instance gets a record of its own just for the registered parameters, 0 and 2. The
        // others stay null and go on using the group's values.
        ASSERT_EQ(own != nullptr, registered) << i;
        if (!own)
            continue;
        EXPECT_EQ(own->value.texture.sampler.maxAnisotropy, 4) << i;
        EXPECT_FLOAT_EQ(own->value.texture.sampler.lodBias, -1.5f) << i;
        // NormalMap carries over the 3 set on the group, while DiffuseMap has the default 1.
        // Anisotropy and bias are changed on top of that copy.
        EXPECT_EQ(own->value.texture.sampler.wrapS, i == 2 ? 3 : 1) << "made from the value in effect";
    }
    // The change went to the instance's copy. Had it reached the group's value, every instance
    // without a record of its own would have changed too.
    EXPECT_EQ(group->getDefaultValues().getValue(2)->value.texture.sampler.maxAnisotropy, 0)
        << "the group's default stays as it was";
    PShaderInstance* otherInstance = makeFilteringInstance(database, "otherInstance", otherGroup);
    ASSERT_NE(otherInstance, nullptr);
    settings.applySamplerSettings(otherInstance);
    // otherGroup has the same names and types but was not registered. Entries are matched by group
    // and not by parameter name, so its instance gets no values.
    EXPECT_EQ(otherInstance->getValues().countValues(), 0);
    PSceneLibrary::shutdown();
}

} // namespace
