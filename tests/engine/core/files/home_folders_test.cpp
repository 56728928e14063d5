// The home and Pictures folders: where they lie, which folders are made on
// the way, and paths that do not fit.
#include "engine/core/files/paHomeFolders.h"
#include "engine/core/text/paFixedString.h"
#include "tests/support/cwd.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class HomeFolder : public ::testing::Test {
protected:
    tvtest::TempDir home{"tv_home"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    // No user-dirs.dirs unless a test writes one.
    tvtest::ScopedEnv configEnv{"XDG_CONFIG_HOME", home / "config"};
};

TEST_F(HomeFolder, FirstRunCreatesMyGamesTheHomeFolderAndTexturesFromTheOutside)
{
    ASSERT_FALSE(fs::exists(home / "Documents"));
    paFixedString260 path;
    ASSERT_TRUE(getHomeFolderPath(path, true));
    EXPECT_EQ(std::string(path.c_str()), home / "Documents/My Games/Tervalon/textures");
    // Each folder is made with a call that fails when its parent is missing,
    // so the innermost existing proves the outer ones came first.
    EXPECT_TRUE(fs::is_directory(home / "Documents/My Games/Tervalon/textures"));
}

TEST_F(HomeFolder, WithoutTexturesStopsAtTheHomeFolder)
{
    paFixedString260 path;
    ASSERT_TRUE(getHomeFolderPath(path, false));
    EXPECT_EQ(std::string(path.c_str()), home / "Documents/My Games/Tervalon");
    EXPECT_TRUE(fs::is_directory(home / "Documents/My Games/Tervalon"));
    EXPECT_FALSE(fs::exists(home / "Documents/My Games/Tervalon/textures"));
    // A second call finds everything there and changes nothing.
    ASSERT_TRUE(getHomeFolderPath(path, false));
    EXPECT_EQ(std::string(path.c_str()), home / "Documents/My Games/Tervalon");
}

TEST_F(HomeFolder, UserDirsNameTheDocumentsAndPicturesFolders)
{
    tvtest::writeText(home / "config/user-dirs.dirs",
                      "# written by xdg-user-dirs-update\n"
                      "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                      "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    paFixedString260 path;
    ASSERT_TRUE(getHomeFolderPath(path, false));
    EXPECT_EQ(std::string(path.c_str()), home / "Dokumente/My Games/Tervalon");
    ASSERT_TRUE(getScreenshotFolderPath(path));
    EXPECT_EQ(std::string(path.c_str()), home / "Bilder/Tervalon");
    EXPECT_TRUE(fs::is_directory(home / "Bilder/Tervalon"));
}

TEST_F(HomeFolder, ADocumentsFolderThatCannotBeMadeGivesWayToHomeNotTheCurrentFolder)
{
    // The user-dirs entry outlived the disk it named.
    tvtest::writeText(home / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + home / "unmounted/Documents" + "\"\n");
    tvtest::TempDir started("tv_started_in");
    tvtest::ScopedCurrentDirectory inStarted(started.path());
    paFixedString260 path;
    ASSERT_TRUE(getHomeFolderPath(path, false));
    EXPECT_EQ(std::string(path.c_str()), home / "My Games/Tervalon");
    EXPECT_TRUE(fs::is_directory(home / "My Games/Tervalon"));
    EXPECT_TRUE(fs::is_empty(started.path()));
    EXPECT_FALSE(fs::exists(home / "unmounted"));
}

TEST_F(HomeFolder, PicturesDefaultsToThePicturesFolderOfHome)
{
    paFixedString260 path;
    ASSERT_TRUE(getScreenshotFolderPath(path));
    EXPECT_EQ(std::string(path.c_str()), home / "Pictures/Tervalon");
    EXPECT_TRUE(fs::is_directory(home / "Pictures/Tervalon"));
}

TEST_F(HomeFolder, AFolderThatCannotBeMadeStillGivesThePath)
{
    // "My Games" is a file: nothing below it can be made, and the caller's
    // own file operation is what fails.
    tvtest::writeText(home / "Documents/My Games", "not a folder");
    paFixedString260 path;
    ASSERT_TRUE(getHomeFolderPath(path, true));
    EXPECT_EQ(std::string(path.c_str()), home / "Documents/My Games/Tervalon/textures");
    EXPECT_TRUE(fs::is_regular_file(home / "Documents/My Games"));
}

TEST_F(HomeFolder, APathThatDoesNotFitIsRefusedNotCut)
{
    // Too long for 260 characters.
    const std::string deep = home / std::string(240, 'd');
    fs::create_directories(deep);
    {
        tvtest::ScopedEnv deepHome("HOME", deep);
        paFixedString260 path;
        EXPECT_FALSE(getHomeFolderPath(path, true));
        EXPECT_EQ(path.length, 0);
    }
    EXPECT_FALSE(fs::exists(deep + "/Documents/My Games/Tervalon"));

    // Too long for the caller's string.
    char storage[21];
    paFixedString small;
    small.init(storage, 20);
    EXPECT_FALSE(getScreenshotFolderPath(small));
    EXPECT_EQ(small.length, 0);
}

TEST_F(HomeFolder, SavesLiveInTheDataFolderMadeForTheOwnerAlone)
{
    tvtest::ScopedEnv noDataHome("XDG_DATA_HOME", nullptr);
    paFixedString260 path;
    ASSERT_TRUE(getSaveFolderPath(path));
    EXPECT_EQ(std::string(path.c_str()), home / ".local/share/tervalon/saves");
    for (const char* made : {".local", ".local/share", ".local/share/tervalon", ".local/share/tervalon/saves"}) {
        SCOPED_TRACE(made);
        ASSERT_TRUE(fs::is_directory(home / made));
        EXPECT_EQ(fs::status(home / made).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    // Neither the Documents folder nor the home folder's files are touched.
    EXPECT_FALSE(fs::exists(home / "Documents"));

    // A data folder that exists keeps its own mode.
    fs::create_directories(home / "data");
    fs::permissions(home / "data", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    tvtest::ScopedEnv dataHome("XDG_DATA_HOME", home / "data");
    ASSERT_TRUE(getSaveFolderPath(path));
    EXPECT_EQ(std::string(path.c_str()), home / "data/tervalon/saves");
    EXPECT_TRUE(fs::is_directory(home / "data/tervalon/saves"));
    EXPECT_EQ(fs::status(home / "data").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    tvtest::ScopedEnv deepData("XDG_DATA_HOME", "/" + std::string(250, 'd'));
    EXPECT_FALSE(getSaveFolderPath(path));
    EXPECT_EQ(path.length, 0);
}

} // namespace
