// The competition template manager: adding and deleting in order, lookup by
// name, its keyed record (a count past the 100 reads 100), the older
// profile's form appended after what is held, the shipped flags written by
// saveDefaults, and the scripts' range checks.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/metagame/competitions/CCompetitionTemplateManager.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The names used here are far shorter than the limit, so strncpy fills the rest of the length with
// zeros and the text ends properly.
void nameTemplate(CCompetitionTemplate* tmpl, const char* name)
{
    strncpy(tmpl->name, name, CCompetitionTemplate::NAME_MAX_LENGTH);
}

// The manager's record behind its header.
std::unique_ptr<CDataBuffer> saveManager(const CCompetitionTemplateManager& manager)
{
    // One layout sizes the buffer, writes the header and places the fields, so the three agree on
    // every offset.
    paKeyedBlob layout;
    CCompetitionTemplateManager::addKeyedLayout(&layout);
    auto buffer = std::make_unique<CDataBuffer>(layout.headerSize() + int32_t(layout.getDataSize()));
    // writeHeader runs first, as an argument, and returns the offset just behind the header, where
    // the manager's fields then start.
    manager.writeKeyed(layout, buffer.get(), layout.writeHeader(buffer.get(), 0));
    return buffer;
}

// The layout is read back from the buffer's own header, and the fields are then looked up through
// it. If the header cannot be read, the && stops before readKeyed is given the error value as an
// offset.
bool loadManager(CCompetitionTemplateManager* manager, const CDataBuffer& buffer)
{
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(&buffer, 0);
    return header != paKeyedBlob::kError && manager->readKeyed(stored, &buffer, header);
}

TEST(CompetitionTemplateManager, AddDeleteAndFindKeepTheOrder)
{
    auto manager = std::make_unique<CCompetitionTemplateManager>();
    EXPECT_EQ(manager->getCount(), 0);
    EXPECT_EQ(manager->getCanCreateCount(), 100);
    CCompetitionTemplate* first = manager->addNew();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager->getCount(), 1);
    EXPECT_EQ(manager->getCanCreateCount(), 99);
    EXPECT_EQ(first->compType, CompSeries) << "a new template has the defaults";
    EXPECT_EQ(first->numClubs, 2);
    nameTemplate(first, "A");
    nameTemplate(manager->addNew(), "B");
    nameTemplate(manager->addNew(), "C");
    // Marks "C" with something besides its name, so that the check after the removal shows the
    // whole template moved down from position 2 to 1.
    manager->get(2).numClubs = 9;
    manager->remove(0);
    ASSERT_EQ(manager->getCount(), 2);
    EXPECT_STREQ(manager->get(0).name, "B");
    EXPECT_STREQ(manager->get(1).name, "C");
    EXPECT_EQ(manager->get(1).numClubs, 9);

    // The list is now B, C, B, so a search for "B" has to choose between positions 0 and 2.
    nameTemplate(manager->addNew(), "B");
    manager->get(2).numClubs = 4;
    ASSERT_NE(manager->findTemplateByName("B"), nullptr);
    EXPECT_EQ(manager->findTemplateByName("B"), &manager->get(0)) << "the first of two with one name";
    EXPECT_EQ(manager->findTemplateByName("Z"), nullptr);

    // Three are held, so this adds 97 more. The assertion inside the loop also ends the test if
    // addNew fails while room is still reported; without it the loop would never finish.
    while (manager->getCanCreateCount() > 0)
        ASSERT_NE(manager->addNew(), nullptr);
    EXPECT_EQ(manager->addNew(), nullptr) << "the 101st is refused";
}

TEST(CompetitionTemplateManager, KeyedRecordRoundTripsAndCapsTheCount)
{
    auto saved = std::make_unique<CCompetitionTemplateManager>();
    for (int32_t i = 0; i < 3; ++i) {
        CCompetitionTemplate* tmpl = saved->addNew();
        nameTemplate(tmpl, ("T" + std::to_string(i)).c_str());
        tmpl->numClubs = uint8_t(4 + i);
        tmpl->compType = CompLeague;
    }
    auto loaded = std::make_unique<CCompetitionTemplateManager>();
    // Gives the loading manager something to lose: if reading appended, the count would be 4 and
    // "old" would come first.
    nameTemplate(loaded->addNew(), "old");
    std::unique_ptr<CDataBuffer> buffer = saveManager(*saved);
    ASSERT_TRUE(loadManager(loaded.get(), *buffer));
    ASSERT_EQ(loaded->getCount(), 3) << "reading empties the manager first";
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(loaded->get(i).name, ("T" + std::to_string(i)).c_str());
        EXPECT_EQ(loaded->get(i).numClubs, 4 + i);
        EXPECT_EQ(loaded->get(i).compType, CompLeague);
    }

    // A stored count of 120 with 100 stored templates reads 100.
    auto full = std::make_unique<CCompetitionTemplateManager>();
    // Relies on addNew returning null once 100 templates are held.
    while (full->addNew()) {
    }
    buffer = saveManager(*full);
    paKeyedBlob layout;
    CCompetitionTemplateManager::addKeyedLayout(&layout);
    // A field's offset counts from the start of the record, so the header size has to be added to
    // reach its byte in the buffer.
    const int32_t at = layout.headerSize() + int32_t(layout.findField("m_templatesCount")->offset);
    // The count takes two bytes, high byte first: 0 and 120 make 120. The 100 templates behind it
    // are left as saved.
    buffer->data[at] = 0;
    buffer->data[at + 1] = 120;
    // The manager still holds the three templates loaded above, so exactly 100 also shows that
    // they were replaced.
    ASSERT_TRUE(loadManager(loaded.get(), *buffer));
    EXPECT_EQ(loaded->getCount(), 100);
}

// The older profile's form: the template layout's header, a one-byte count
// and the templates.
std::vector<uint8_t> legacyForm(int32_t count, int32_t declaredCount)
{
    paKeyedBlob layout;
    CCompetitionTemplate::addKeyedLayout(&layout);
    // Every template takes the same number of bytes and has no header of its own; the single
    // header in front describes them all.
    const int32_t stride = int32_t(layout.getDataSize());
    CDataBuffer buffer(layout.headerSize() + 1 + count * stride);
    const int32_t header = layout.writeHeader(&buffer, 0);
    // The count is a single byte, so the first template starts one byte behind the header.
    buffer.data[header] = uint8_t(declaredCount);
    for (int32_t i = 0; i < count; ++i) {
        CCompetitionTemplate tmpl;
        nameTemplate(&tmpl, ("L" + std::to_string(i)).c_str());
        tmpl.writeKeyed(layout, &buffer, header + 1 + i * stride);
    }
    // Copies the bytes out, because the buffer ends with this function.
    return {buffer.data, buffer.data + buffer.size};
}

TEST(CompetitionTemplateManager, LegacyFormAppendsAndRefusesWhatDoesNotFit)
{
    const std::vector<uint8_t> bytes = legacyForm(2, 2);
    // Ten bytes of room in front put the form at offset 10, so the read succeeds only if it
    // honours the offset it is given.
    CDataBuffer buffer(int32_t(bytes.size()) + 10);
    memcpy(buffer.data + 10, bytes.data(), bytes.size());
    auto manager = std::make_unique<CCompetitionTemplateManager>();
    nameTemplate(manager->addNew(), "kept");
    ASSERT_TRUE(manager->readLegacyKeyed(&buffer, 10, uint32_t(bytes.size())));
    ASSERT_EQ(manager->getCount(), 3);
    EXPECT_STREQ(manager->get(0).name, "kept") << "not emptied first";
    EXPECT_STREQ(manager->get(1).name, "L0");
    EXPECT_STREQ(manager->get(2).name, "L1");

    // A count naming more templates than the field holds is refused whole.
    const std::vector<uint8_t> lying = legacyForm(2, 9);
    CDataBuffer lyingBuffer(int32_t(lying.size()));
    memcpy(lyingBuffer.data, lying.data(), lying.size());
    auto other = std::make_unique<CCompetitionTemplateManager>();
    EXPECT_FALSE(other->readLegacyKeyed(&lyingBuffer, 0, uint32_t(lying.size())));
    EXPECT_EQ(other->getCount(), 0);
    // The size is one byte more than the buffer has, so the range itself is refused, whatever the
    // count says.
    EXPECT_FALSE(other->readLegacyKeyed(&lyingBuffer, 0, uint32_t(lying.size()) + 1)) << "past the buffer";

    // Appending stops at the capacity.
    auto nearlyFull = std::make_unique<CCompetitionTemplateManager>();
    // Stops with 99 held and one place free. Of the two stored templates L0 takes the last place
    // and L1 is left out, yet the call still returns true.
    while (nearlyFull->getCanCreateCount() > 1)
        nearlyFull->addNew();
    EXPECT_TRUE(nearlyFull->readLegacyKeyed(&buffer, 10, uint32_t(bytes.size())));
    EXPECT_EQ(nearlyFull->getCount(), 100);
    EXPECT_STREQ(nearlyFull->get(99).name, "L0");
}

TEST(CompetitionTemplateManager, DefaultsRoundTripWithTheShippedFlags)
{
    blobtest::MemoryFileSystem files;
    files.writable = true;
    auto manager = std::make_unique<CCompetitionTemplateManager>();
    for (int32_t i = 0; i < 2; ++i) {
        CCompetitionTemplate* tmpl = manager->addNew();
        nameTemplate(tmpl, ("S" + std::to_string(i)).c_str());
        // Both flags are set to the opposite of what is expected after loading, so the 1 and 0
        // below cannot simply be these values carried through.
        tmpl->matchType.nameValidForOnline = 0;
        tmpl->matchType.isConsideredToBeUserCreatedContent = 1;
    }
    ASSERT_TRUE(manager->saveDefaults(&files));
    // saveDefaults writes under "intermediate/common/" while loadDefaults reads the path without
    // that prefix, so the file is copied across by hand. at() throws if nothing was saved under
    // that name.
    files.files["defaultdata/comptemplates"] = files.files.at("intermediate/common/defaultdata/comptemplates");
    auto loaded = std::make_unique<CCompetitionTemplateManager>();
    // Five templates are held beforehand; a count of 2 after loading shows that they were dropped.
    for (int32_t i = 0; i < 5; ++i)
        loaded->addNew();
    ASSERT_TRUE(loaded->loadDefaults(&files));
    ASSERT_EQ(loaded->getCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(loaded->get(i).matchType.nameValidForOnline, 1) << i;
        EXPECT_EQ(loaded->get(i).matchType.isConsideredToBeUserCreatedContent, 0) << i;
    }
    EXPECT_STREQ(loaded->get(1).name, "S1");
}

class CompetitionTemplateManagerLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CEngineServicesRegistration);
        luaRunClassRegistration(scope, g_CCompetitionTemplateManagerRegistration);
    }
};

TEST_F(CompetitionTemplateManagerLua, ScriptsUseOneBasedPositionsAndMeetErrorsOutside)
{
    // runLua returns the error text, so an empty string means that every assert in the script
    // held. Deleting position 1 moves "Second" into it.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local m = native.CCompetitionTemplateManager()
        assert(m.count == 0 and m.canCreateCount == 100)
        local t = m:addNew()
        t.name = "First"
        m:addNew().name = "Second"
        assert(m:get(1).name == "First" and m.count == 2)
        m:delete(1)
        assert(m:get(1).name == "Second" and m.canCreateCount == 99)
    )"), "");
    // The upper bound in the message is the number of templates held at that moment, so an empty
    // manager reports "1 to 0". Position 0 is refused because scripts count from 1.
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"native.CCompetitionTemplateManager():get(1)", "template 1 is not 1 to 0"},
        {"local m = native.CCompetitionTemplateManager() m:addNew() m:delete(2)", "template 2 is not 1 to 1"},
        {"local m = native.CCompetitionTemplateManager() m:addNew() m:get(0)", "template 0 is not 1 to 1"},
        {"local m = native.CCompetitionTemplateManager() for i = 1, 101 do m:addNew() end", "all 100 templates"},
        {"native.CCompetitionTemplateManager():loadDefaults(nil)", "loadDefaults"},
    };
    for (const auto& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        // Looks for the message anywhere in the error, so text that Lua puts around it, such as
        // the script position, does not matter.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
}

} // namespace
