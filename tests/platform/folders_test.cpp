// The Documents and Pictures folders when the desktop's user-dirs.dirs names
// one that cannot be made: the user's home stands in, never the folder the
// program was started from.
#include "platform/sys/folders.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The file user-dirs.dirs names unmakeable folders in each case, so the result depends only on
// which of the two fallbacks is there.
struct UnmakeableFolderCase {
    const char* name;
    bool homeExists;  // else $HOME names a missing folder
    bool dataHomeSet; // $XDG_DATA_HOME names <temp>/data
    bool pictures;    // ask for Pictures instead of Documents
    const char* expected; // "home", "data", or null: no folder
};

// googletest finds this through the argument's namespace and prints the case name on failure;
// without it the struct would be shown as raw bytes.
void PrintTo(const UnmakeableFolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlatformUnmakeableUserFolder : public ::testing::TestWithParam<UnmakeableFolderCase> {};

TEST_P(PlatformUnmakeableUserFolder, FallsBackToTheUsersHome)
{
    const UnmakeableFolderCase& c = GetParam();
    tvtest::TempDir temp("tv_folders");
    // Without a home, HOME is still set, but to a path that is never created.
    const std::string home = c.homeExists ? temp / "home" : temp / "gone";
    if (c.homeExists)
        fs::create_directories(home);
    // Made in each case, so whether it is used depends on XDG_DATA_HOME alone and not on the
    // folder being absent.
    fs::create_directories(temp / "data");
    // Folders under a parent that does not exist cannot be made.
    tvtest::writeText(temp / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + temp / "missing/Documents" +
                                                          "\"\nXDG_PICTURES_DIR=\"$HOME/missing/Pictures\"\n");
    tvtest::ScopedEnv homeEnv("HOME", home);
    // Points the lookup at the file written above, so the desktop settings of the user running the
    // test play no part.
    tvtest::ScopedEnv configEnv("XDG_CONFIG_HOME", temp / "config");
    tvtest::ScopedEnv dataEnv("XDG_DATA_HOME", c.dataHomeSet ? (temp / "data").c_str() : nullptr);

    char out[4096] = {};
    const bool found = c.pictures ? plat::picturesFolder(out, sizeof out) : plat::documentsFolder(out, sizeof out);
    if (!c.expected) {
        EXPECT_FALSE(found);
    } else {
        ASSERT_TRUE(found);
        // The fallback is the bare folder itself, with no Documents or Pictures added below it.
        EXPECT_EQ(std::string(out), std::string(c.expected) == "home" ? home : temp / "data");
    }
    // The failed attempt must not leave the missing parent behind.
    EXPECT_FALSE(fs::exists(temp / "missing"));
}

// The first row has both a home and a data folder and expects the home, which fixes their order.
// In the third the home is missing, so the data folder is used, and in the last neither is
// available and the call returns false.
const UnmakeableFolderCase kUnmakeableFolderCases[] = {
    {"DocumentsGoToHome", true, true, false, "home"},
    {"PicturesGoToHome", true, false, true, "home"},
    {"WithoutAHomeTheDataFolder", false, true, false, "data"},
    {"WithoutEitherNothing", false, false, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlatformUnmakeableUserFolder, ::testing::ValuesIn(kUnmakeableFolderCases),
                         [](const ::testing::TestParamInfo<UnmakeableFolderCase>& info) {
                             // The name becomes part of the test's name, so it has to be unique in
                             // the table and made of letters, digits and underscores only.
                             return std::string(info.param.name);
                         });

struct DataFolderCase {
    const char* name;
    const char* dataHome; // $XDG_DATA_HOME, "<temp>" standing for the temporary folder; null: unset
    bool homeSet;         // $HOME names <temp>/home
    const char* expected; // "<temp>" likewise; null: no folder
};

void PrintTo(const DataFolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlatformDataFolder : public ::testing::TestWithParam<DataFolderCase> {};

TEST_P(PlatformDataFolder, IsTheXdgDataHomeElseLocalShare)
{
    const DataFolderCase& c = GetParam();
    tvtest::TempDir temp("tv_data");
    // Replaces the first "<temp>", 6 characters long, with the real path. Text without it comes
    // back unchanged, so "data" stays a relative path.
    auto expand = [&](const char* text) {
        std::string out = text;
        const size_t at = out.find("<temp>");
        return at == std::string::npos ? out : out.replace(at, 6, temp.path());
    };
    tvtest::ScopedEnv homeEnv("HOME", c.homeSet ? (temp / "home").c_str() : nullptr);
    // The string needs a name of its own so that the pointer taken from it on the next line stays
    // valid. Unset and empty are different cases: null removes the variable, while "" sets it to
    // nothing.
    const std::string dataHome = c.dataHome ? expand(c.dataHome) : "";
    tvtest::ScopedEnv dataEnv("XDG_DATA_HOME", c.dataHome ? dataHome.c_str() : nullptr);
    char out[4096] = {};
    const bool found = plat::dataFolder(out, sizeof out);
    if (!c.expected) {
        EXPECT_FALSE(found);
        return;
    }
    ASSERT_TRUE(found);
    // out is only compared after a successful call; the null case has returned above.
    EXPECT_EQ(std::string(out), expand(c.expected));
    EXPECT_FALSE(fs::exists(temp / "home")); // nothing is made
}

// An XDG_DATA_HOME that is empty or relative counts as not set, so the result is .local/share
// under HOME. An absolute one wins over HOME and loses its final slash: "<temp>/data/" gives
// "<temp>/data".
const DataFolderCase kDataFolderCases[] = {
    {"TheDataHome", "<temp>/data", true, "<temp>/data"},
    {"TheDataHomeWithoutItsSlash", "<temp>/data/", true, "<temp>/data"},
    {"ARelativeDataHomeIsIgnored", "data", true, "<temp>/home/.local/share"},
    {"AnEmptyDataHomeIsIgnored", "", true, "<temp>/home/.local/share"},
    {"NoDataHome", nullptr, true, "<temp>/home/.local/share"},
    {"NeitherGivesNothing", nullptr, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlatformDataFolder, ::testing::ValuesIn(kDataFolderCases),
                         [](const ::testing::TestParamInfo<DataFolderCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
