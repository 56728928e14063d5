// The character component paths built from catalogue names: which slots are
// written, the sub-folder and its "(null)" spelling, the alternative's path.
#include "game/characters/CCharacterAssetPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks buildCharacterAssetPaths on three string slots. A table of cases starts from slots
// holding a marker and compares all three afterwards, so a slot wrongly written fails as surely as
// one wrongly skipped. Two more tests look at the strings themselves: equal paths must share one
// interned pointer, and overlong paths must be cut to a common length.
TEST(AssetPaths, Table)
{
    // Marks an untouched slot. Without it, a skipped slot could not be told from one written as
    // "", which is what a selected slot gets for a null or empty item.
    const char* const kOld = "old";
    const struct {
        const char* name;
        bool first, second, third;
        const char* subFolder;
        const char* item;
        const char* alternative;
        const char* expected[3];
    } cases[] = {
        {"sub-folder", true, true, true, "short", "h01", "h01b", {"hair/short/h01/h01", "hair/short/h01/h01", "hair/h01/h01b"}},
        {"no sub-folder", true, true, true, nullptr, "h01", "h01b", {"hair/h01/h01", "hair/h01/h01", "hair/h01/h01b"}},
        {"(NULL) is none", true, true, true, "(NULL)", "h01", "h01b", {"hair/h01/h01", "hair/h01/h01", "hair/h01/h01b"}},
        {"(null) is none", true, false, false, "(null)", "h01", nullptr, {"hair/h01/h01", kOld, kOld}},
        {"(nulls) is a folder", true, false, false, "(nulls)", "h01", nullptr, {"hair/(nulls)/h01/h01", kOld, kOld}},
        {"no alternative", true, true, true, "short", "h01", nullptr, {"hair/short/h01/h01", "hair/short/h01/h01", ""}},
        {"second only", false, true, false, "short", "h01", "h01b", {kOld, "hair/short/h01/h01", kOld}},
        {"third only", false, false, true, "short", "h01", "h01b", {kOld, kOld, "hair/h01/h01b"}},
        {"empty item", true, false, true, "short", "", "h01b", {"", kOld, ""}},
        {"null item", false, true, false, nullptr, nullptr, "h01b", {kOld, "", kOld}},
        {"none selected", false, false, false, "short", "h01", "h01b", {kOld, kOld, kOld}},
    };
    for (const auto& c : cases) {
        paString slots[3] = {paString::fromCString(kOld), paString::fromCString(kOld), paString::fromCString(kOld)};
        buildCharacterAssetPaths(slots, c.first, c.second, c.third, "hair", c.subFolder, c.item, c.alternative);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(std::string(slots[i].c_str()), c.expected[i]) << c.name << ", slot " << i;
    }
}

TEST(AssetPaths, SamePathIsOneInternedString)
{
    paString slots[3];
    buildCharacterAssetPaths(slots, true, true, false, "hair", "short", "h01", nullptr);
    const paString again = paString::fromCString("hair/short/h01/h01");
    // Compares pointers, not text: interning must give both slots and the separate lookup the same
    // storage.
    EXPECT_EQ(slots[0].c_str(), again.c_str());
    EXPECT_EQ(slots[1].c_str(), again.c_str());
}

TEST(AssetPaths, LongPathIsCut)
{
    const std::string item(200, 'x');
    paString slots[3];
    buildCharacterAssetPaths(slots, true, false, true, "hair", "short", item.c_str(), item.c_str());
    const std::string full = "hair/short/" + item + "/" + item;
    const std::string path = slots[0].c_str();
    // The full path has 11 + 200 + 1 + 200 = 412 characters. The range leaves the exact cut open.
    EXPECT_GE(path.size(), 250u);
    EXPECT_LE(path.size(), 260u);
    EXPECT_EQ(path, full.substr(0, path.size()));
    // Its full path is six characters shorter, yet it must be cut at the same length as the first.
    EXPECT_EQ(std::string(slots[2].c_str()), ("hair/" + item + "/" + item).substr(0, path.size()));
}

} // namespace
