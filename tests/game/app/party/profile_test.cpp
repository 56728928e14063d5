// Profiles in a temporary save folder, with the slice clock injected:
// finding, reading and loading a profile over frames, writing it, backups,
// write failures, refused reads and writes, and older or damaged profiles.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/save/CISaveable.h"
#include "engine/save/CSaveDescriptor.h"
#include "engine/save/CSaveFileOperation.h"
#include "engine/save/CSaveReader.h"
#include "engine/save/CSaveReaderTask.h"
#include "game/app/party/CParty.h"
#include "game/app/states/CGameEngine.h"
#include "game/online/paTimeSeconds.h"
#include "tests/support/metagame/player_tables.h"
#include "tests/support/corpus.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every reading of the slice clock moves it on by s_step seconds, so a
// slice ends after a known amount of work whatever the machine's speed.
double s_now = 0.0;
double s_step = 0.0;
double steppingClock()
{
    // The value is taken before the step is added, so readings after SetUp run 0.000, 0.001,
    // 0.002. Time moves on a reading and not by itself: a loop that waits without reading the
    // clock sees no time pass.
    const double now = s_now;
    s_now += s_step;
    return now;
}

// SetUp does not reset this, so a value set by one test is still here in the next. It takes effect
// only while failBeforeRename is installed as the save hook, and TearDown removes the hook.
plat::FileError s_injected = plat::FileError::None;
// Lets the other steps of a save pass, so the write gets as far as the rename and fails there,
// with the old file still under its name.
plat::FileError failBeforeRename(paSaveStep step)
{
    return step == paSaveStep::kBeforeRename ? s_injected : plat::FileError::None;
}

// Shares one party and its lead member among the helpers and tests. Jobs move on only when a test
// runs frames through framesUntil or idle, so between two calls without frames a test can look at
// a job that is still under way.
class ProfileTest : public testing::Test {
protected:
    void SetUp() override
    {
        s_now = 0.0;
        s_step = 0.001;
        // The clock is swapped before the party is built, so nothing the party does reads real
        // time. The call hands back the source it replaces, which TearDown needs to put back for
        // other tests in the same process.
        m_previousClock = setTimeSecondsSource(&steppingClock);
        std::filesystem::create_directories(saves());
        party = std::make_unique<CParty>(false, true);
        member = party->addNewMember(1);
        member->ownPlayerManager().increaseMemoryFootprint(false);
        member->setDevice("pad", 1, false);
        party->setLeadPartyMember(*member);
    }
    void TearDown() override
    {
        // The party is destroyed first, while the stepping clock and a hook set by the test are
        // still installed, so work done in its destructor runs under the same conditions as the
        // test.
        party.reset();
        paSetSaveHook(nullptr);
        setTimeSecondsSource(m_previousClock);
    }

    std::string saves() const { return m_dir / "tervalon/saves"; }
    std::string file(const std::string& name) const { return saves() + "/" + name; }
    bool has(const std::string& name) const { return std::filesystem::exists(file(name)); }
    std::string bytes(const std::string& name) const { return tvtest::readText(file(name)); }

    // Frames until the condition holds (at most a deadline); the frame count
    // goes to *frames when asked for.
    template <class Pred>
    bool framesUntil(Pred pred, int32_t* frames = nullptr)
    {
        // Counts updates, not checks of the condition: a condition that holds at the start gives 0
        // frames, and one that comes true in the third update gives 3.
        int32_t n = 0;
        const bool held = tvtest::waitUntil([&] {
            if (pred())
                return true;
            party->update(&engine, 0.016f);
            ++n;
            // Checked again straight after the update, so the wait ends on the very frame that
            // made the condition true, before another update can change the state.
            return pred();
        });
        if (frames)
            *frames = n;
        return held;
    }
    // True means that the work has ended, not that it went well. A write that fails with a full
    // disk also becomes idle, so tests look at the read or write result for the outcome.
    bool idle(CPartyMember* m) { return framesUntil([m] { return !m->profile().hasAsyncJobInProgress(); }); }

    bool readProfile(CPartyMember* m, const char* name)
    {
        // A refused start gives false at once without running a frame. A missing file is not a
        // refusal: the read is accepted, runs to its end and leaves its error code in the read
        // result.
        return m->profile().saveReadProfileData(&engine, name) && idle(m);
    }
    bool writeProfile(CPartyMember* m) { return m->profile().saveWriteProfileData(&engine) && idle(m); }

    // The order of these members matters. The folder must exist before m_env takes its path, and
    // the variable must be set before the engine is built. Destruction runs backwards, so the
    // party goes before the engine it was updated with, and the variable is put back before the
    // folder object goes.
    tvtest::TempDir m_dir{"tv_profiles"};
    tvtest::ScopedEnv m_env{"XDG_DATA_HOME", m_dir.path()};
    paTimeSecondsSource m_previousClock = nullptr;
    CGameEngine engine;
    std::unique_ptr<CParty> party;
    // Points into the party, which owns the member. Removing the member or replacing the party
    // leaves this dangling, so tests that do either assign it again from addNewMember.
    CPartyMember* member = nullptr;
};

TEST_F(ProfileTest, WithNoFileTheProfileTakesNumberZeroAndAWriteMakesIt)
{
    ASSERT_TRUE(readProfile(member, "prof"));
    EXPECT_STREQ(member->profile().getProfileName().c_str(), "prof000");
    EXPECT_EQ(member->profile().getSaveReadResult().errorCode, uint32_t(NET_SAVE_NO_FILE));
    ASSERT_TRUE(writeProfile(member));
    EXPECT_TRUE(has("prof000.SAV"));
    EXPECT_FALSE(member->profile().getSaveWriteResult().isError());
}

TEST_F(ProfileTest, TheOnlyNumberedFileLoadsAndNumberZeroStaysFree)
{
    ASSERT_TRUE(readProfile(member, "prof"));
    tvtest::addPlayerAt(member->ownPlayerManager(), 42);
    ASSERT_TRUE(writeProfile(member));
    // Renaming leaves number zero free and 001 as the one profile, so a reader that simply tried
    // 000 would find nothing.
    std::filesystem::rename(file("prof000.SAV"), file("prof001.SAV"));
    // Files that are not <prefix><three digits> are never taken for it.
    tvtest::writeText(file("profile.SAV"), "not a profile");
    // The two decoys miss the pattern in different ways: "profile" has three characters after the
    // prefix but no digits, and "prof0001" has digits but four of them.
    tvtest::writeText(file("prof0001.SAV"), "not one either");
    // A new member starts without the player added above, so finding player 42 after the read
    // shows that it came from the file and not from memory.
    party->removeMember(*member);
    member = party->addNewMember(1);
    member->ownPlayerManager().increaseMemoryFootprint(false);
    ASSERT_TRUE(readProfile(member, "prof"));
    EXPECT_STREQ(member->profile().getProfileName().c_str(), "prof001");
    EXPECT_FALSE(member->profile().getSaveReadResult().isError());
    EXPECT_TRUE(member->ownPlayerManager().isValid(42));

    CSaveReader listing(CSaveDescriptor("prof", "", 25), 0, nullptr);
    ASSERT_TRUE(listing.generateFileList());
    ASSERT_TRUE(tvtest::waitUntil([&] { return !listing.isRunning(); }));
    // Only the number is returned, without the prefix. With 001 taken the answer is 000, so a gap
    // below the used numbers is filled before the count goes higher.
    EXPECT_STREQ(listing.getNextFreeName(), "000");
}

TEST_F(ProfileTest, AProfileReadsBackItsPlayersClubsStatsGamesAndSettings)
{
    ASSERT_TRUE(readProfile(member, "round"));
    // Skill 3 is set to id % 1350, which gives 0, 1, 17, 1150 and 949. The values differ, so
    // players stored under each other's ids would show. Id 2 is left out on purpose, and the check
    // below expects it to be still invalid after the load.
    const int32_t ids[] = {0, 1, 17, 2500, 4999};
    for (int32_t id : ids)
        tvtest::addPlayerAt(member->ownPlayerManager(), id)->skills.skills[3] = uint16_t(id % 1350);
    member->ownClubManager().addClub(9)->name[4] = 77;
    member->getStats().incrementStat("exp", 2430);
    member->getRecentOnlineGames().add("game-1");
    member->ownSettings().automatedFielding = 1;
    member->ownFieldingManager().count = 2;
    member->ownFieldingManager().fields[1].positions[0] = 5;
    CMatchType type;
    type.setName("Round trip");
    member->ownMatchTypeManager().add(type);
    member->ownClubListManager().addNew()->add(9);
    member->ownClubListManager().getCareerList(IPLClubs)->add(4);
    member->getOnlineTournament().begin();
    member->getOnlineTournament().fixture[3].matches[0].resultHomeWon = 1;
    strcpy(member->ownCompetitionTemplateManager().addNew()->name, "Mine");
    ASSERT_TRUE(writeProfile(member));

    party->removeMember(*member);
    member = party->addNewMember(1);
    member->ownPlayerManager().increaseMemoryFootprint(false);
    // Set to something other than the saved 1, so the value checked after the read can only have
    // come from the file.
    member->ownSettings().automatedFielding = 0;
    ASSERT_TRUE(readProfile(member, "round"));
    EXPECT_FALSE(member->profile().wasLoadCorrupt());
    EXPECT_EQ(member->ownPlayerManager().getCount(), 5);
    for (int32_t id : ids) {
        ASSERT_TRUE(member->ownPlayerManager().isValid(id)) << id;
        EXPECT_EQ(member->ownPlayerManager().getPlayer(id)->skills.skills[3], id % 1350);
    }
    EXPECT_FALSE(member->ownPlayerManager().isValid(2));
    ASSERT_TRUE(member->ownClubManager().isValid(9));
    EXPECT_EQ(member->ownClubManager().getClub(9)->name[4], 77);
    EXPECT_EQ(member->getStats().getLevel(), 3);
    EXPECT_TRUE(member->getRecentOnlineGames().contains("game-1"));
    EXPECT_EQ(member->ownSettings().automatedFielding, 1);
    EXPECT_EQ(member->ownFieldingManager().count, 2);
    EXPECT_EQ(member->ownFieldingManager().fields[1].positions[0], 5);
    ASSERT_EQ(member->ownMatchTypeManager().getCount(), 1);
    EXPECT_STREQ(member->ownMatchTypeManager().get(0)->name, "Round trip");
    ASSERT_EQ(member->ownClubListManager().getCount(), 1);
    EXPECT_TRUE(member->ownClubListManager().getList(0)->contains(9));
    EXPECT_TRUE(member->ownClubListManager().getCareerList(IPLClubs)->contains(4));
    // The new member has not called begin here, so the count of 4 has to come from the profile. It
    // also makes fixture[3], changed above, the last one, which a list cut short by one would
    // lose.
    EXPECT_EQ(member->getOnlineTournament().fixtureCount, 4);
    EXPECT_EQ(member->getOnlineTournament().fixture[3].matches[0].resultHomeWon, 1);
    ASSERT_EQ(member->ownCompetitionTemplateManager().getCount(), 1);
    EXPECT_STREQ(member->ownCompetitionTemplateManager().get(0).name, "Mine");
}

// Payloads built field by field, as an older or damaged profile holds them.
struct PayloadField {
    const char* name;
    std::vector<uint8_t> bytes;
};
// Works in two passes because the header describes the whole layout: the sizes of the fields must
// be declared before the buffer can be sized and the header written. writeHeader returns where the
// data begins, and the field writes are placed relative to that. Field sizes are taken as given,
// so a damaged part such as three bytes for "playerManager" is still well formed as a field.
std::unique_ptr<CDataBuffer> payloadOf(const std::vector<PayloadField>& fields)
{
    paKeyedBlob blob;
    for (const PayloadField& f : fields)
        blob.addField(f.name, uint32_t(f.bytes.size()));
    auto buffer = std::make_unique<CDataBuffer>(blob.headerSize() + int32_t(blob.getDataSize()));
    const int32_t base = blob.writeHeader(buffer.get(), 0);
    for (const PayloadField& f : fields)
        blob.writeField(buffer.get(), base, f.name, f.bytes.data(), int32_t(f.bytes.size()));
    return buffer;
}

// An older profile's competition templates: the template layout's header, a
// one-byte count, the templates.
std::vector<uint8_t> legacyTemplates(const char* name)
{
    paKeyedBlob layout;
    CCompetitionTemplate::addKeyedLayout(&layout);
    // Has room for exactly one template after the count byte. A second one would need the layout's
    // data size added again and a count of 2.
    CDataBuffer buffer(layout.headerSize() + 1 + int32_t(layout.getDataSize()));
    const int32_t header = layout.writeHeader(&buffer, 0);
    buffer.data[header] = 1;
    CCompetitionTemplate tmpl;
    strcpy(tmpl.name, name);
    tmpl.writeKeyed(layout, &buffer, header + 1);
    // The bytes are copied out because the buffer is destroyed on return. Pointers do not convert
    // to uint8_t, so the braces pick the vector's range constructor and not a list of two
    // elements.
    return {buffer.data, buffer.data + buffer.size};
}

TEST_F(ProfileTest, OlderProfilesLeaveMissingPartsAloneAndUseTheOlderReaders)
{
    // Values set before the load act as markers: the payload has no part for either of them, so a
    // reader that reset missing parts to defaults would wipe the 3 and the 2.
    member->ownFieldingManager().count = 3;
    member->ownSettings().automatedFielding = 2;
    // The older match type list: the match type layout's header, a count
    // byte, the entries.
    paKeyedBlob types;
    CMatchType::declareSaveFields(&types, "");
    CDataBuffer older(types.headerSize() + 1 + int32_t(types.getDataSize()));
    const int32_t header = types.writeHeader(&older, 0);
    older.data[header] = 1;
    CMatchType type;
    type.setName("Older");
    type.writeSaveData(types, &older, header + 1, "");
    // Hands the payload straight to the loader, with no file involved. Loading still runs over
    // frames, so nothing may be checked until the member is idle.
    member->profile().takeLoadedProfile(
        payloadOf({{"matchTypeManager", std::vector<uint8_t>(older.data, older.data + older.size)},
                   {"competitionTemplateManager", legacyTemplates("Older")}}));
    ASSERT_TRUE(idle(member));
    EXPECT_FALSE(member->profile().wasLoadCorrupt());
    EXPECT_EQ(member->ownFieldingManager().count, 3) << "no m_fieldingManager: the field settings stay";
    EXPECT_EQ(member->ownSettings().automatedFielding, 2) << "no settings keys: defaults are not forced";
    ASSERT_EQ(member->ownMatchTypeManager().getCount(), 1);
    EXPECT_STREQ(member->ownMatchTypeManager().get(0)->name, "Older");
    ASSERT_EQ(member->ownCompetitionTemplateManager().getCount(), 1);
    EXPECT_STREQ(member->ownCompetitionTemplateManager().get(0).name, "Older");
}

TEST_F(ProfileTest, DamagedPartsAreLeftOutAndTheLoadIsMarkedCorrupt)
{
    std::vector<uint8_t> games(348, 0);
    games[0] = 11; // count above the capacity
    games[4] = 10;
    // Filling with 'x' leaves no zero byte after the first eight. The first four bytes then give a
    // count of 1 in little-endian order, which is within the capacity, so the fault under test is
    // the text without an end and not the count.
    std::vector<uint8_t> unterminated(348, 'x');
    unterminated[0] = 1, unterminated[1] = 0, unterminated[2] = 0, unterminated[3] = 0;
    unterminated[4] = 10, unterminated[5] = 0, unterminated[6] = 0, unterminated[7] = 0;
    const struct {
        const char* name;
        std::vector<PayloadField> fields;
    } cases[] = {
        {"too many recent games", {{"recentOnlineGames", games}}},
        {"a recent game running past its entry", {{"recentOnlineGames", unterminated}}},
        {"a player table without room for its header", {{"playerManager", {0, 1, 2}}}},
        {"a club table without room for its header", {{"clubManager2", {0, 1, 2}}}},
        {"a nested manager without its header", {{"m_umpireUniformManager", {9}}}},
        {"older templates without room for their header", {{"competitionTemplateManager", {0, 1, 2}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts an entry in the list before the load. Without it, the count of 0 expected for a
        // damaged list would also hold if the loader had left the list alone.
        member->getRecentOnlineGames().add("kept?");
        member->profile().takeLoadedProfile(payloadOf(c.fields));
        ASSERT_TRUE(idle(member));
        EXPECT_TRUE(member->profile().wasLoadCorrupt());
        // Wrapped in std::string so that the text is compared. Comparing a const char* with a
        // literal would compare addresses.
        if (std::string(c.fields[0].name) == "recentOnlineGames")
            EXPECT_EQ(member->getRecentOnlineGames().count, 0) << "a damaged list is emptied";
    }
    // Here the payload as a whole is too small to read, which shows up as an error code in the
    // read result, unlike a damaged part inside a readable payload.
    member->profile().takeLoadedProfile(std::make_unique<CDataBuffer>(4));
    ASSERT_TRUE(idle(member));
    EXPECT_EQ(member->profile().getSaveReadResult().errorCode, uint32_t(NET_SAVE_FILE_CORRUPT));
}

TEST_F(ProfileTest, TheFuzzCorpusLoadsWithinItsLimits)
{
    // Five times the usual step, so slices use up their time after fewer readings and the loads
    // are cut at more places.
    s_step = 0.005;
    const auto inputs = tvtest::readCorpus(TV_PROFILE_FUZZ_CORPUS);
    // With no inputs the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs) {
        SCOPED_TRACE(input.path);
        auto payload = std::make_unique<CDataBuffer>(int32_t(input.bytes.size()));
        memcpy(payload->data, input.bytes.data(), input.bytes.size());
        member->profile().takeLoadedProfile(std::move(payload));
        ASSERT_TRUE(idle(member));
        // Inputs may be sound or damaged, so the checks do not ask whether the load was marked
        // corrupt. They ask only that what ends up in the member stays within its limits.
        EXPECT_TRUE(member->getRecentOnlineGames().isWellFormed());
        EXPECT_LE(member->ownPlayerManager().getCount(), CPlayerManager::kCapacity);
        EXPECT_LE(member->ownSettings().automatedFielding, 2);
    }
}

TEST_F(ProfileTest, ASecondWriteInOneFrameAndAGuestsWriteAreRefused)
{
    ASSERT_TRUE(readProfile(member, "twice"));
    EXPECT_TRUE(member->profile().saveAbleToBeStarted(&engine));
    EXPECT_TRUE(member->profile().saveWriteProfileData(&engine));
    // No frame has run since the first request, so that write is still pending and the second is
    // turned away, not queued.
    EXPECT_FALSE(member->profile().saveWriteProfileData(&engine));
    EXPECT_TRUE(member->profile().hasProfileSaveInProgress());
    ASSERT_TRUE(idle(member));
    // Joins after the first member has become idle, so a save in progress on that member cannot be
    // the reason for the refusal. SetUp made the first member the lead, and that does not change
    // here.
    CPartyMember* guest = party->addNewMember(2);
    EXPECT_FALSE(guest->profile().saveAbleToBeStarted(&engine));
    EXPECT_FALSE(guest->profile().saveWriteProfileData(&engine));
}

TEST_F(ProfileTest, ASecondReadWhileOneRunsIsRefused)
{
    ASSERT_TRUE(readProfile(member, "busy"));
    ASSERT_TRUE(writeProfile(member));
    ASSERT_TRUE(member->profile().saveReadProfileData(&engine, "busy"));
    EXPECT_FALSE(member->profile().saveReadProfileData(&engine, "other")) << "while listing";
    // On to the load: with the clock stepping 10 ms a reading, it takes
    // several frames.
    s_step = 0.010;
    // A marker for the start of the load. The saved profile holds no players, so the count goes
    // from 1 to 0 when the load clears the table and stays 0, and the wait cannot miss the moment.
    tvtest::addPlayerAt(member->ownPlayerManager(), 1);
    ASSERT_TRUE(framesUntil([&] { return member->ownPlayerManager().getCount() == 0; })) << "the load began";
    EXPECT_FALSE(member->profile().saveReadProfileData(&engine, "other")) << "while loading";
    ASSERT_TRUE(idle(member));
    EXPECT_STREQ(member->profile().getProfileName().c_str(), "busy000");
    EXPECT_TRUE(member->profile().saveReadProfileData(&engine, "other")) << "once idle";
    ASSERT_TRUE(idle(member));
    EXPECT_FALSE(member->profile().saveReadProfileData(&engine, "../escape")) << "not a save name";
    EXPECT_FALSE(member->profile().hasAsyncJobInProgress());
}

TEST_F(ProfileTest, BackupsCopyToTheNextFreeNumberAndNeverReplaceOne)
{
    ASSERT_TRUE(readProfile(member, "prof"));
    ASSERT_TRUE(writeProfile(member));
    std::filesystem::rename(file("prof000.SAV"), file("prof001.SAV"));
    party->removeMember(*member);
    member = party->addNewMember(1);
    member->ownPlayerManager().increaseMemoryFootprint(false);
    ASSERT_TRUE(readProfile(member, "prof"));
    ASSERT_STREQ(member->profile().getProfileName().c_str(), "prof001");
    tvtest::writeText(file("backup1.prof001.SAV"), "older backup");
    const std::string profile = bytes("prof001.SAV");

    // The copy is complete when the call returns: the files are compared next without running a
    // frame. Number 1 is taken by the file written above, so the copy gets number 2.
    EXPECT_EQ(member->profile().saveRenameCurrentProfileData(&engine, "backup%d"),
              CPartyMemberProfile::BackupResult::kMade);
    EXPECT_EQ(bytes("backup2.prof001.SAV"), profile);
    EXPECT_EQ(bytes("backup1.prof001.SAV"), "older backup") << "an existing backup is never overwritten";
    EXPECT_EQ(bytes("prof001.SAV"), profile) << "the current profile stays in place";

    // Numbers 1 and 2 exist already, so this fills the range up to 98. The call then reports that
    // all are taken although 99 is free, which fixes 98 as the highest number tried.
    for (int n = 3; n <= 98; ++n)
        tvtest::writeText(file("backup" + std::to_string(n) + ".prof001.SAV"), "taken");
    EXPECT_EQ(member->profile().saveRenameCurrentProfileData(&engine, "backup%d"),
              CPartyMemberProfile::BackupResult::kAllTaken);
    EXPECT_FALSE(has("backup99.prof001.SAV"));
}

TEST(BackupFormat, OnlyOneIntegerConversionPasses)
{
    // The number is the single value to be formatted. By printf's rules "%*d" would take a second
    // argument, "%ld" expects a long, "%s" a pointer, and "%n" writes through one. "%%" takes no
    // argument, so it may stand beside the one conversion.
    const struct {
        const char* format;
        bool valid;
    } cases[] = {{"backup%d", true}, {"b%03d", true},  {"%i-old", true},  {"100%% %u", true}, {"%s", false},
                 {"%d%d", false},    {"plain", false}, {"%n", false},     {"%ld", false},     {"%*d", false},
                 {"%", false},       {"%.2f", false},  {"a%dz%x", false}};
    for (const auto& c : cases)
        EXPECT_EQ(CPartyMemberProfile::isValidBackupFormat(c.format), c.valid) << c.format;
}

TEST_F(ProfileTest, AFailedWriteIsReportedAndTheOldProfileStaysWhole)
{
    ASSERT_TRUE(readProfile(member, "safe"));
    ASSERT_TRUE(writeProfile(member));
    const std::string before = bytes("safe000.SAV");
    // Makes the next write differ from the file on disk. Without a change, equal bytes afterwards
    // would not show that the old file was kept.
    tvtest::addPlayerAt(member->ownPlayerManager(), 3);
    s_injected = plat::FileError::DiskFull;
    paSetSaveHook(&failBeforeRename);
    ASSERT_TRUE(writeProfile(member));
    EXPECT_EQ(member->profile().getSaveWriteResult().errorCode, uint32_t(NET_SAVE_DISK_FULL));
    EXPECT_EQ(bytes("safe000.SAV"), before);
    // Removing the hook is what lets the next write through; s_injected still holds DiskFull.
    paSetSaveHook(nullptr);
    ASSERT_TRUE(writeProfile(member));
    EXPECT_FALSE(member->profile().getSaveWriteResult().isError()) << "the next write succeeds and says so";
}

// A saveable of a fixed blob for the metagame writes.
class FixedSaveable : public CISaveable {
public:
    void declareSaveFields(paKeyedBlob& schema) override { schema.addField("value", 64); }
    bool getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema, float, int32_t progress[4]) override
    {
        // Two slices: the first only counts.
        if (progress[0]++ == 0)
            return false;
        // The text is 19 characters long and the language fills the other 45 bytes with zeros, so
        // writing the full 64 bytes of the declared field reads nothing beyond the array.
        const char text[64] = "saved by a saveable";
        schema->writeField(buffer, dataStart, "value", text, 64);
        return true;
    }
    bool processSavedData(CDataBuffer*) override { return true; }
};

TEST_F(ProfileTest, MetagameWritesCheckTheirBufferAndBlockingRunsThePreparation)
{
    FixedSaveable saveable;
    CSaveDescriptor descriptor("career000", "owner", 25);
    paKeyedBlob schema;
    saveable.declareSaveFields(schema);
    // The smallest buffer that will do: the header plus the data. One byte less must be refused
    // before a save begins, which the check for a save in progress confirms.
    const int32_t needed = schema.headerSize() + int32_t(schema.getDataSize());
    EXPECT_FALSE(member->profile().saveWriteMetagameData(&engine, descriptor, &saveable, needed - 1));
    EXPECT_FALSE(member->profile().hasProfileSaveInProgress());
    ASSERT_TRUE(member->profile().saveWriteMetagameData(&engine, descriptor, &saveable, needed));
    // Runs the preparation to its end without frames, including the second call that FixedSaveable
    // asks for. The saveable is passed by pointer and has to outlive this step.
    member->profile().blockUntilProfileSaveBegan(&engine);
    ASSERT_TRUE(idle(member));
    EXPECT_FALSE(member->profile().getSaveWriteResult().isError());
    EXPECT_NE(bytes("career000.SAV").find("saved by a saveable"), std::string::npos);
}

TEST_F(ProfileTest, WithNoSaveNothingIsWrittenAndTheNameIsNumberZero)
{
    // The first argument is true here and false in SetUp, and it turns saving off. The new party
    // is built before the old one is destroyed, and member dangles until the next line sets it
    // again.
    party = std::make_unique<CParty>(true, true);
    member = party->addNewMember(1);
    member->ownPlayerManager().increaseMemoryFootprint(false);
    party->setLeadPartyMember(*member);
    ASSERT_TRUE(readProfile(member, "nosave"));
    EXPECT_STREQ(member->profile().getProfileName().c_str(), "nosave000");
    EXPECT_EQ(member->profile().getSaveReadResult().errorCode, uint32_t(NET_SAVE_NO_FILE));
    EXPECT_FALSE(member->profile().saveWriteProfileData(&engine));
    ASSERT_TRUE(idle(member));
    // SetUp made this folder, so it exists even though nothing was saved; is_empty would throw on
    // a missing path.
    EXPECT_TRUE(std::filesystem::is_empty(saves()));
}

} // namespace
