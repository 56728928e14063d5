// Commentary banks: the packer's layout read back through the commentary
// manager, damaged banks refused, and the scripts' queries of a bank.
#include "engine/luabind/paLuaClass.h"
#include "engine/sound/commentary/CCommentaryHistory.h"
#include "tests/engine/sound/commentary_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace commentarytest;

// Reads 4 bytes in the machine's own byte order. An offset need not be a multiple of 4, so memcpy
// is used where reading through a cast pointer could be undefined behaviour. The range is not
// checked: at + 4 must not exceed b.size().
int32_t at32(const std::vector<uint8_t>& b, size_t at)
{
    int32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}
// Patches 4 bytes in place and leaves the size alone, so offsets taken before the write still
// point at the same parts.
void set32(std::vector<uint8_t>& b, size_t at, int32_t v) { memcpy(b.data() + at, &v, 4); }

// Where the packer put the parts of kBankJson.
struct Layout {
    // Byte offsets from the start of the bank. The first three are copied from bytes 4, 8 and 12;
    // lastLine has to be looked up through the records.
    int32_t groupTable, records, firstMap, lastLine;
};
Layout layoutOf(const std::vector<uint8_t>& b)
{
    Layout l{at32(b, 4), at32(b, 8), at32(b, 12), 0};
    // "crowd"'s one line has no fragments and is the last.
    l.lastLine = at32(b, size_t(l.records) + 12);
    return l;
}

TEST(CommentaryBank, PackedLayoutReadsBack)
{
    const std::vector<uint8_t> bytes = pack(kBankJson);
    const Layout l = layoutOf(bytes);
    // The bank opens with the number of condition maps. The group table and each map open with
    // their own counts as well: 2 groups, and 3 conditions in the map of "delivery".
    EXPECT_EQ(at32(bytes, 0), 2);
    EXPECT_EQ(at32(bytes, size_t(l.groupTable)), 2);
    EXPECT_EQ(at32(bytes, size_t(l.firstMap)), 3);
    Banks banks;
    banks.add("bank", bytes);
    CCommentaryLines* bank = banks.loadNow("bank");
    ASSERT_NE(bank, nullptr);
    ASSERT_TRUE(bank->isLoaded());
    // Groups are numbered from 0 in the order the JSON lists them, and a name the bank lacks gives
    // -1, so callers have to test for a negative number before using it as an index.
    const int32_t delivery = bank->findGroup(paString::fromCString("delivery"));
    ASSERT_EQ(delivery, 0);
    EXPECT_EQ(bank->findGroup(paString::fromCString("crowd")), 1);
    EXPECT_EQ(bank->findGroup(paString::fromCString("umpire")), -1);
    ASSERT_EQ(bank->getLineCount(delivery), 3);
    const CCommentaryLines::Line first = bank->getLine(delivery, 0);
    // A line keeps no readable name: its id is the hash of the name printed as a decimal number,
    // so the expected text has to go through lineId().
    EXPECT_EQ(std::string(first.id()), lineId("wicket_rain"));
    EXPECT_EQ(first.historyTimeout(), 30);
    // Condition n of the group's map, counted from 0, is bit n of the mask: rain and wicket give 1
    // + 2 = 3, and "six" alone gives 4 further down.
    EXPECT_EQ(first.mask(), 3u);
    ASSERT_EQ(first.fragmentCount(), 2);
    EXPECT_STREQ(first.fragmentId(1), "frag_b");
    EXPECT_EQ(first.fragmentDelay(1), 250);
    EXPECT_EQ(bank->getLine(delivery, 1).mask(), 4u);
    // Delays are signed, so the -3 must come back as -3 and not as a large positive number.
    EXPECT_EQ(bank->getLine(delivery, 2).fragmentDelay(0), -3);
    // Condition queries take the offset of a map, not a group number, so the offset is fetched
    // once and passed on.
    const int32_t map = bank->conditionMapOffset(delivery);
    ASSERT_EQ(bank->conditionCount(map), 3);
    EXPECT_STREQ(bank->conditionName(map, 2), "six");
    CCommentaryLines::Line found{};
    // The number after the name is its length, 7 for "six_hit" and 4 for "roar", not a condition
    // mask. "roar" exists but belongs to "crowd", so the second search shows that a lookup stays
    // inside the group it is given.
    ASSERT_TRUE(bank->findLineByName(paString::fromCString("delivery"), "six_hit", 7, &found));
    EXPECT_EQ(std::string(found.id()), lineId("six_hit"));
    EXPECT_FALSE(bank->findLineByName(paString::fromCString("delivery"), "roar", 4, &found));
    EXPECT_FALSE(bank->findLineByName(paString::fromCString("umpire"), "six_hit", 7, &found));
    banks.manager.unload(bank);
}

// Each mutation of a packed bank makes it one the bank must refuse: the
// load fails, the reason is logged, and every query answers as for an
// empty bank.
TEST(CommentaryBank, MalformedRejected)
{
    using Mutation = std::function<void(std::vector<uint8_t>&, const Layout&)>;
    // Many values sit right at a limit. Records moved to size - 12 leave room for one 12-byte
    // record where two groups need 24; 1 << 28 map offsets of 4 bytes each would take 2^30 bytes;
    // map index 2 is the first one beyond maps 0 and 1. The last member is the part of the logged
    // reason that tells one refusal from another.
    const struct {
        const char* what;
        Mutation mutate;
        const char* logged;
    } cases[] = {
        {"group table past the end", [](auto& b, auto&) { set32(b, 4, int32_t(b.size())); }, "group table lies outside"},
        {"group table offset negative", [](auto& b, auto&) { set32(b, 4, -8); }, "group table lies outside"},
        {"group records past the end", [](auto& b, auto&) { set32(b, 8, int32_t(b.size()) - 12); }, "group records run past"},
        {"condition map offset past the end", [](auto& b, auto&) { set32(b, 12, int32_t(b.size()) + 100); },
         "condition map lies outside"},
        {"condition map count past the end", [](auto& b, auto&) { set32(b, 0, 1 << 28); }, "offsets run past its end"},
        {"lines past the end", [](auto& b, const Layout& l) { set32(b, size_t(l.records), int32_t(b.size()) - 4); },
         "line runs past"},
        {"line count past the end", [](auto& b, const Layout& l) { set32(b, size_t(l.records) + 16, 5); },
         "line runs past"},
        {"negative line count", [](auto& b, const Layout& l) { set32(b, size_t(l.records) + 4, -1); },
         "negative line count"},
        {"fragments past the end",
         [](auto& b, const Layout& l) {
             // Byte 24 of a line belongs to its fragment count, which is 0 for "roar". Raising it
             // claims fragments that the bytes after the bank's last line cannot hold.
             b[size_t(l.lastLine) + 24] = 0x40;
         },
         "fragments run past"},
        {"65 conditions", [](auto& b, const Layout& l) { set32(b, size_t(l.firstMap), 65); }, "count outside 0 to 64"},
        {"negative condition count", [](auto& b, const Layout& l) { set32(b, size_t(l.firstMap), -2); },
         "count outside 0 to 64"},
        {"map index at the map count", [](auto& b, const Layout& l) { set32(b, size_t(l.records) + 8, 2); },
         "condition map it does not have"},
        {"negative map index", [](auto& b, const Layout& l) { set32(b, size_t(l.records) + 20, -1); },
         "condition map it does not have"},
        {"unterminated group name",
         [](auto& b, const Layout& l) {
             // Group names are addressed from the start of the group table, hence the subtraction:
             // groupTable + (size - 1 - groupTable) is the bank's last byte. With an 'x' there in
             // place of a zero, the name runs into the end without a terminator.
             b.back() = 'x';
             set32(b, size_t(l.groupTable) + 4 + 8, int32_t(b.size()) - 1 - l.groupTable);
         },
         "not terminated"},
        {"condition name past the end",
         [](auto& b, const Layout& l) { set32(b, size_t(l.firstMap) + 4 + 12, int32_t(b.size())); }, "not terminated"},
        {"unterminated line id",
         [](auto& b, const Layout& l) { memset(b.data() + at32(b, size_t(l.records)), '7', 14); },
         "line's id is not terminated"},
        {"unterminated fragment id",
         [](auto& b, const Layout& l) { memset(b.data() + at32(b, size_t(l.records)) + 26, 'f', 14); },
         "fragment's id is not terminated"},
        {"shorter than the header", [](auto& b, auto&) { b.resize(11); }, "shorter than its header"},
    };
    const std::vector<uint8_t> good = pack(kBankJson);
    {
        // The control: the unchanged image has to load, or the refusals below could come from the
        // packer's output and not from the mutations.
        Banks banks;
        banks.add("good", good);
        CCommentaryLines* bank = banks.loadNow("good");
        ASSERT_TRUE(bank->isLoaded());
        banks.manager.unload(bank);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        // The offsets are taken from the intact image and only the copy is changed, so a mutation
        // cannot disturb its own offsets or the next case.
        c.mutate(bytes, layoutOf(good));
        // Has to exist before the load, because the reason is logged while the bank is being read.
        tvtest::LogCapture log;
        Banks banks;
        banks.add("bad", bytes);
        CCommentaryLines* bank = banks.loadNow("bad");
        // A refused bank is still handed out as an object, so a null test does not reveal the
        // failure; isLoaded() does.
        ASSERT_NE(bank, nullptr);
        EXPECT_FALSE(bank->isLoaded());
        bool logged = false;
        // The bank's name and the reason must stand in the same log line; finding them in two
        // separate lines does not count.
        for (const auto& line : log.lines)
            logged = logged || (line.text.find("commentary bank \"bad\"") != std::string::npos &&
                                line.text.find(c.logged) != std::string::npos);
        EXPECT_TRUE(logged) << "expected a log line with: " << c.logged;
        EXPECT_EQ(bank->findGroup(paString::fromCString("delivery")), -1);
        EXPECT_EQ(bank->getGroupCount(), 0);
        CCommentaryHistory history;
        const paString group = paString::fromCString("delivery");
        // With every condition present no line could be ruled out for lack of one, so a false from
        // selectLine means that the bank offers no lines at all.
        const uint64_t all = ~uint64_t(0);
        CCommentaryLines::Choice choice{};
        EXPECT_FALSE(bank->selectLine(history, 0.0f, &group, &all, 1, &choice));
        banks.manager.unload(bank);
    }
}

TEST(CommentaryBank, PackerRefusesWhatTheLayoutCannotHold)
{
    // Builds ["c0","c1",...,"c64"]: 65 names, one more than a 64-bit condition mask has bits for.
    std::string conditions = "[";
    for (int i = 0; i < 65; ++i)
        conditions += (i ? ",\"c" : "\"c") + std::to_string(i) + "\"";
    conditions += "]";
    // Apart from the first two, each text is well-formed JSON that breaks one rule. With a single
    // map only index 0 exists, so 1 is refused. "fourteen_chars" has 14 characters, which would
    // leave no room for the terminator in a 14-byte id. 40000 is above 32767, the largest signed
    // 16-bit number.
    const struct {
        std::string json;
        const char* error;
    } cases[] = {
        {"{", "not JSON"},
        {"[]", "must be an object"},
        {"{\"conditionMaps\": [" + conditions + "]}", "more than 64 conditions"},
        {R"({"conditionMaps": [["a"]], "groups": [{"name": "g", "conditionMap": 1}]})", "no condition map 1"},
        {R"({"conditionMaps": [["a"]], "groups": [{"name": "g", "lines": [{"name": "l", "conditions": ["b"]}]}]})",
         "no condition \"b\""},
        {R"({"groups": [{"name": "g", "lines": [{"name": "l", "conditions": ["a"]}]}]})", "no condition \"a\""},
        {R"({"groups": [{"name": "g", "lines": [{"name": "l", "fragments": [{"id": "fourteen_chars"}]}]}]})",
         "longer than 13 characters"},
        {R"({"groups": [{"name": "g", "lines": [{"name": "l", "historyTimeout": 40000}]}]})", "from -32768 to 32767"},
        {R"({"groups": [{"name": "g", "lines": [{"name": "l", "fragments": [{"id": "f", "delay": 1.5}]}]}]})",
         "whole number"},
        {R"({"groups": [{"lines": []}]})", "\"name\" must be a text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(commentarypack::packBank(c.json, &image, &error));
        // Only part of the message is compared, so its wording may grow as long as the telling
        // words stay. The full text is printed on a mismatch.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

class CommentaryScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 2 keeps the read in flight after load() returns, so a script can hold the bank
        // before its bytes arrive. Nothing arrives until the test calls pump().
        banks.add("bank", pack(kBankJson), 2);
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRegisterTypedBlobManagers(scope);
            luaRegisterCCommentaryLines(scope);
        });
        // Scripts and C++ share this one manager: a load begun in Lua is finished by banks.pump(),
        // and references taken on either side add up in the same count.
        luaPushObjectPointer(L, &g_CCommentaryManagerClassInfo, &banks.manager);
        lua_setglobal(L, "commentary");
    }
    // Runs before the fixture's members are destroyed, so whatever Lua finalizes on closing still
    // finds the manager alive.
    void TearDown() override { tvtest::closeLuaState(L); }

    Banks banks;
    lua_State* L = nullptr;
};

TEST_F(CommentaryScript, ABankAnswersAsEmptyUntilItsDataArrive)
{
    // select("#", ...) counts returned values, so 0 means that nothing at all was returned, which
    // a comparison with nil could not tell from a returned nil. The bank is kept in a global
    // because the next chunk goes on with the same object.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        assert(commentary:load("missing") == nil)
        bank = commentary:load("bank")
        assert(bank ~= nil and not bank:isLoaded())
        assert(next(bank:getAllExistingConditions()) == nil)
        assert(select("#", bank:getConditionIndexMap("delivery")) == 0)
        assert(select("#", bank:getLine("delivery", "six_hit")) == 0)
        local mask = native.CCommentaryConditionsMask()
        mask:setCondition(3)
        assert(select("#", bank:selectLines(native.CCommentaryHistory(), 0, {delivery = mask})) == 0)
    )lua"),
              "");
    banks.pump();
    // Condition numbers start at 1 in Lua, so "six", bit 2 of the mask, is number 3. A line that
    // is missing from the group returns no value, while "roar" exists without fragments and
    // returns an empty table.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        assert(bank:isLoaded())
        local all = bank:getAllExistingConditions()
        assert(#all.delivery == 3 and all.delivery[1] == "rain" and all.delivery[3] == "six")
        assert(#all.crowd == 1 and all.crowd[1] == "noise")
        local seen = {}
        for number, name in bank:getConditionIndexMap("delivery"):iter() do seen[#seen + 1] = number .. "=" .. name end
        assert(table.concat(seen, ",") == "1=rain,2=wicket,3=six", table.concat(seen, ","))
        assert(select("#", bank:getConditionIndexMap("umpire")) == 0)
        local fragments = bank:getLine("delivery", "wicket_rain")
        assert(#fragments == 2 and fragments[1].id == "frag_a" and fragments[2].delay == 250)
        assert(select("#", bank:getLine("delivery", "roar")) == 0)
        assert(select("#", bank:getLine("umpire", "roar")) == 0)
        assert(#bank:getLine("crowd", "roar") == 0)
        commentary:unload(bank)
    )lua"),
              "");
}

// The index map watches its bank: once the bank's last reference goes
// (the script's unload, or its native holder's), its use is a Lua error,
// not a read of freed bytes.
TEST_F(CommentaryScript, AnIndexMapOutlivingItsBankRaises)
{
    // Both rounds reuse the same bank name. This works because each round ends with no references
    // left, so the next load starts afresh.
    for (const bool byScript : {true, false}) {
        SCOPED_TRACE(byScript ? "unloaded by the script" : "unloaded natively");
        ASSERT_EQ(tvtest::runLua(L, "bank = commentary:load('bank')"), "");
        banks.pump();
        // Clearing the global leaves the map as the script's only handle on the bank. The count of
        // 3 below shows that the map still works while the manager's reference stands.
        ASSERT_EQ(tvtest::runLua(L, "map = bank:getConditionIndexMap('delivery') bank = nil"), "");
        ASSERT_EQ(tvtest::runLua(L, "local n = 0 for _ in map:iter() do n = n + 1 end assert(n == 3)"), "");
        // The script's first load holds one reference; this load a second.
        if (byScript) {
            // Two references and two unloads: the count goes 1, 2, 1, 0. The other branch takes
            // the same steps from C++.
            ASSERT_EQ(tvtest::runLua(L, "local b = commentary:load('bank') commentary:unload(b) commentary:unload(b)"), "");
        } else {
            CCommentaryLines* bank = static_cast<CCommentaryLines*>(banks.manager.load("bank"));
            banks.manager.unload(bank);
            banks.manager.unload(bank);
        }
        ASSERT_EQ(banks.manager.getLoadedRefCount("bank"), 0);
        // If the loop body ever ran, its own message would come back instead, and the search below
        // would fail.
        const std::string error = tvtest::runLua(L, "for number, name in map:iter() do error('iterated a freed bank') end");
        EXPECT_NE(error.find("bank was disposed or went with its owner"), std::string::npos) << error;
    }
}

TEST_F(CommentaryScript, SelectLinesGivesTheLineTable)
{
    ASSERT_EQ(tvtest::runLua(L, "bank = commentary:load('bank')"), "");
    banks.pump();
    const std::string six = lineId("six_hit");
    // The script has no way to work out the hashed ids, so they are handed over as globals.
    // lua_pushstring copies the text, so the temporary string may go right after the call.
    lua_pushstring(L, six.c_str());
    lua_setglobal(L, "sixId");
    lua_pushstring(L, lineId("anything").c_str());
    lua_setglobal(L, "anythingId");
    // The third argument of addItem is the deadline: at time 10 "anything" still has 90 to go, so
    // it counts as remembered and loses to the fresh "six_hit". The "umpire" entry names a group
    // the bank lacks and is passed over. One shared condition gives weight 1. In the result the
    // fragments fill the array part and the line's own values are named fields. The key 1 must be
    // refused, not turned into the text "1".
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local history = native.CCommentaryHistory()
        local mask = native.CCommentaryConditionsMask()
        mask:setCondition(3)
        -- "anything" and "six_hit" both qualify; remembering "anything"
        -- leaves the six the one fresh line.
        local anythingFragments = bank:getLine("delivery", "anything")
        assert(anythingFragments[1].id == "filler" and anythingFragments[1].delay == -3)
        history:addItem(anythingId, 0, 100)
        local line = bank:selectLines(history, 10, {delivery = mask, umpire = mask})
        assert(line.id == sixId, line.id)
        line = bank:selectLines(history, 10, {delivery = mask})
        assert(line.id == sixId, line.id)
        assert(line.historyTimeout == 12 and line.weight == 1 and line.timeUntilTimeout == 0)
        assert(#line == 1 and line[1].id == "six_1" and line[1].delay == 5)
        local ok, err = pcall(bank.selectLines, bank, history, 10, {[1] = mask})
        assert(not ok and err:find("keys must be group names"), err)
        ok, err = pcall(bank.selectLines, bank, history, 10, {delivery = 3})
        assert(not ok and err:find("not a CCommentaryConditionsMask"), err)
        ok, err = pcall(bank.selectLines, bank, history, 10, {[{}] = mask})
        assert(not ok and err:find("keys must be group names"), err)
        commentary:unload(bank)
    )lua"),
              "");
}

} // namespace
