// The party member's profile: finding, reading and loading it, building and
// writing it, and its numbered backups.
#include "game/app/party/CPartyMemberProfile.h"

#include "game/app/party/CPartyMember.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/files/paHomeFolders.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/tasks/CDummyTask.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/core/text/paFixedString.h"
#include "engine/save/CISaveable.h"
#include "engine/save/CSaveDescriptor.h"
#include "engine/save/CSaveListEntry.h"
#include "engine/save/CSaveReader.h"
#include "engine/save/CSaveReaderTask.h"
#include "engine/save/CSaveWriter.h"
#include "engine/save/CSaveWriterTask.h"
#include "engine/save/paSaveFileFormat.h"
#include "game/app/states/CGameEngine.h"
#include "game/metagame/playermanager/paLegacyPlayerImport.h"
#include "game/online/signin/CPlatformUser.h"
#include "game/online/paTimeSeconds.h"
#include "platform/fs/file.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <lua.hpp>

namespace {
// These strings are the keys stored in the profile blob. The load looks its fields up by them, and
// a key it cannot find counts as an absent field rather than damage, so changing one would
// silently skip that data in profiles already written.
constexpr const char* kPlayerField = "playerManager";
constexpr const char* kClubField = "clubManager2";
constexpr const char* kStatsField = "stats";
constexpr const char* kRecentGamesField = "recentOnlineGames";
constexpr const char* kFieldingField = "m_fieldingManager";

// Load phases; a table's slices follow its begin.
enum : int32_t {
    // The step for a table works out its slice phase as begin + 1, so kLoadPlayers and kLoadClubs
    // must each stay directly after their begin value.
    kLoadHeader,
    kLoadPlayersBegin,
    kLoadPlayers,
    kLoadClubsBegin,
    kLoadClubs,
    kLoadRest,
};

// Profile writer phases (the first write-state word); a table's slices
// follow its header.
enum : int32_t {
    // This must stay zero: a new write starts by zeroing m_writeState, and its first word is then
    // read as this phase. Each slice phase must also stay one above its header phase.
    kWritePlayersHeader,
    kWritePlayers,
    kWriteClubsHeader,
    kWriteClubs,
    kWriteRest,
};

// A file name the profile read accepts for a prefix: the prefix (in any
// case, as the save layer matches names) and three digits.
bool isNumberedProfileName(const char* name, const char* prefix)
{
    const size_t n = strlen(prefix);
    // The length test comes first because it keeps the three indexed characters below inside the
    // string. For the prefix "career" (6 characters) "CAREER012" passes with 9, while "career12"
    // fails with 8.
    if (strlen(name) != n + 3 || strncasecmp(name, prefix, n) != 0)
        return false;
    // The casts matter because isdigit is undefined for negative values, which a plain char above
    // 127 can become.
    return isdigit(uint8_t(name[n])) && isdigit(uint8_t(name[n + 1])) && isdigit(uint8_t(name[n + 2]));
}

// start is the time at which the whole slice began, so work done before the table step counts
// against it. With a budget of 0.004 s and 0.001 s gone, 0.003 s is left; with 0.005 s gone the
// answer is 1e-6.
float budgetLeft(double start, float budgetSeconds)
{
    const double left = budgetSeconds - (getTimeSeconds() - start);
    // A budget used up still lets the next table step run: 0 would mean none.
    return left > 1e-6 ? float(left) : 1e-6f;
}

// One profile table's load, the players' or the clubs': at phase `begin` its
// field's header (no field: the table is skipped), at begin + 1 a slice a
// call, then phase `next`. Answers whether the call ends here; false when
// the phase is none of the table's or the table was skipped.
template <class Table>
bool loadProfileTableStep(Table& table, const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t base,
                          const char* fieldName, int32_t begin, int32_t next, double start, float budgetSeconds,
                          int32_t& phase, bool& corrupt)
{
    if (phase == begin) {
        const paKeyedBlobField* field = schema.findField(fieldName);
        // Returning false here lets the caller try the next table within the same call, since a
        // skipped table has used no slice.
        if (!field) {
            phase = next;
            return false;
        }
        // A table that cannot be begun is marked corrupt and passed over. The load does not stop:
        // the next call carries on at the phase after this table.
        if (!table.beginProfileRead(buffer, base + int32_t(field->offset), field->size)) {
            corrupt = true;
            phase = next;
            return true;
        }
        // Control falls through from here, so the call that reads the header also reads the first
        // slice.
        phase = begin + 1;
    }
    if (phase != begin + 1)
        return false;
    const paProfileTableRead read = table.readProfileSlice(buffer, budgetLeft(start, budgetSeconds));
    if (read == paProfileTableRead::kMore)
        return true;
    // The flag is only ever added to, so damage in the players' table is still reported after the
    // clubs' table loads well.
    corrupt |= read == paProfileTableRead::kCorrupt;
    phase = next;
    return true;
}

// The same for the write: at phase `header` the table's header at its
// field, at header + 1 a slice a call until the table is written, then
// phase `next`. state is {phase, index, written, position}.
template <class Table>
bool writeProfileTableStep(Table& table, const paKeyedBlob& schema, CDataBuffer* buffer, int32_t dataStart,
                           const char* fieldName, int32_t header, int32_t next, float budgetSeconds,
                           int32_t (&state)[4])
{
    // These are references into the caller's array, so the progress survives from one frame's call
    // to the next.
    int32_t& phase = state[0];
    int32_t& index = state[1];
    int32_t& written = state[2];
    int32_t& position = state[3];
    if (phase == header) {
        // The field is used without a null check, so the schema must already declare fieldName;
        // declareProfileSchema does so for both tables.
        position = table.beginProfileWrite(buffer, dataStart + int32_t(schema.findField(fieldName)->offset));
        index = written = 0;
        phase = header + 1;
        // Unlike the load, the header takes a call of its own. Each call that does work ends the
        // caller's slice, so the full budget can be passed on below without subtracting time
        // already used.
        return true;
    }
    if (phase != header + 1)
        return false;
    if (table.writeProfileSlice(buffer, position, &index, &written, budgetSeconds))
        phase = next;
    return true;
}
} // namespace

// ---------------------------------------------------------------- helpers

CPartyMemberProfile::CPartyMemberProfile(CPartyMember& member) : m_member(member) {}

// Going through reset keeps the teardown order that the members need: tasks before the readers and
// writer they refer to, and the script reference under its own Lua state.
CPartyMemberProfile::~CPartyMemberProfile() { reset(); }

// Abandons whatever is under way: a half-loaded profile is not finished and a save still in its
// buffer is not written. The m_noSave flag and the asset manager pointer are left as they are.
void CPartyMemberProfile::reset()
{
    endListing();
    endReading();
    freeLoadedBuffer();
    endWriting();
    m_profileName = paString();
    m_requestedName = paString();
    m_saveReadResult = CPANetErrorInfo();
    m_saveWriteResult = CPANetErrorInfo();
    m_saveReadAlert = false;
    m_saveReadRequiredKB = 0;
    m_loadCorrupt = false;
}

// The pointer is kept because the later steps, which build the reader for the found file and the
// writer, are not given the engine.
void CPartyMemberProfile::takeAssets(CGameEngine* engine)
{
    m_assets = engine ? static_cast<paAssetManager*>(engine->findService("assetManager")) : nullptr;
}

// Shared by the listing, the read and the write. The listing passes the bare prefix as saveName,
// the read passes the numbered file name, and the write passes m_profileName.
CSaveDescriptor CPartyMemberProfile::makeProfileDescriptor(const char* saveName) const
{
    const CPlatformUser* user = m_member.getUserRecord();
    // Held in a local so that the text passed to the constructor below stays alive during the
    // call. Without a user record the owner is an empty string.
    const paString owner = user ? user->getPersonaName() : paString();
    CSaveDescriptor result(saveName, owner.c_str() ? owner.c_str() : "", kProfileVersion);
    CSaveDescriptor* descriptor = &result;
    descriptor->title = paString::fromCString(Localise("SaveProfileTitle"));
    descriptor->subTitle = paString::fromCString(Localise("SaveProfileSubTitle"));
    descriptor->description = paString::fromCString(Localise("SaveProfileDescription"));
    descriptor->setIconFilename(paString::fromCString("saveutility/profile.png"));
    descriptor->setCommonProperties(UTCTime::now(), 0, m_member.getControllerIndex(), 0);
    return result;
}

// A task reads through its reader: the task goes first.
void CPartyMemberProfile::endListing()
{
    m_listTask.reset();
    m_listReader.reset();
}

void CPartyMemberProfile::endReading()
{
    m_readTask.reset();
    m_readReader.reset();
}

// Buffer, schema and phase go together: the schema's offsets describe this buffer only, and the
// phase must be back at the header before another buffer is loaded.
void CPartyMemberProfile::freeLoadedBuffer()
{
    m_loadedBuffer.reset();
    m_loadSchema.reset();
    m_loadPhase = kLoadHeader;
}

// The raw pointer is dropped first, because the script object may be collected once its reference
// is gone. The release happens with the state the reference was taken from made current. A
// saveable given without a Lua state has no reference, and only the pointer is cleared.
void CPartyMemberProfile::releaseSaveable()
{
    m_saveable = nullptr;
    if (m_saveableRef.isValid() && m_saveableState) {
        const paLuaCurrentState current(m_saveableState);
        m_saveableRef.release();
    }
    m_saveableState = nullptr;
}

void CPartyMemberProfile::endWriting()
{
    m_writeTask.reset();
    m_writer.reset();
    m_saveBuffer.reset();
    m_schema.reset();
    m_descriptor.reset();
    releaseSaveable();
    // Zero is both the first phase of the profile writer and the starting state handed to a
    // saveable's getSaveData.
    memset(m_writeState, 0, sizeof m_writeState);
    m_dataStart = 0;
}

// The two buffers count as well as the tasks. Between the end of a file read and the end of
// loading only m_loadedBuffer is set, and while a save is being built only m_saveBuffer is.
bool CPartyMemberProfile::hasAsyncJobInProgress() const
{
    return m_listTask || m_readTask || m_loadedBuffer || m_writeTask || m_saveBuffer;
}

bool CPartyMemberProfile::hasProfileSaveInProgress() const { return m_saveBuffer || m_writeTask; }

// ---------------------------------------------------------------- reading

bool CPartyMemberProfile::saveReadProfileData(CGameEngine* engine, const char* name)
{
    // A second read while one runs would load two profiles into one set of
    // managers; the running one finishes first.
    if (m_listTask || m_readTask || m_loadedBuffer) {
        paLogLine("profile: a read of \"%s\" was refused: a profile read is already under way", name);
        return false;
    }
    // Room for the three digits the file number adds.
    if (!paIsValidSaveName(name, false) || strlen(name) + 3 > size_t(kMaxSaveNameLength)) {
        paLogLine("profile: \"%s\" is not a profile name the save folder takes", name);
        return false;
    }
    // Nothing has been changed up to this point, so a refused call leaves the previous name and
    // results in place.
    takeAssets(engine);
    m_requestedName = paString::fromCString(name);
    // With saving off, a task that simply succeeds stands in for the listing. The request then
    // completes through readStep like a real one, and callers that wait on hasAsyncJobInProgress
    // need no special case.
    if (m_noSave) {
        m_listTask = std::make_unique<CDummyTask>(kTaskSuccess, 0);
        return true;
    }
    // A listing reads no payload: its reader needs no buffer.
    m_listReader = std::make_unique<CSaveReader>(makeProfileDescriptor(name), 0, m_assets);
    m_listReader->generateFileList();
    // Until the listing completes this is the bare prefix; readStep replaces it with the numbered
    // name.
    m_profileName = m_requestedName;
    m_listTask = std::make_unique<CSaveReaderTask>(*m_listReader);
    return true;
}

// Moves a request along three stages: the listing picks a file, the read task fetches it, and
// loadSlice spreads its contents over later calls. The read and load half stands before the
// listing half, so a read started by a finished listing gets its first update in the next call.
// Likewise, loading starts in the call after the read completes.
void CPartyMemberProfile::readStep(float seconds, float budgetSeconds)
{
    if (m_readTask) {
        m_readTask->update(seconds);
        if (m_readTask->isComplete()) {
            // Taken before endReading destroys the task that holds it.
            m_saveReadResult = m_readTask->getLastError();
            // Only a successful read replaces anything. After a failed one the managers keep their
            // contents and just the result changes.
            if (m_readTask->getStatus() == kTaskSuccess)
                takeLoadedProfile(std::unique_ptr<CDataBuffer>(m_readReader->takeBuffer()));
            endReading();
        }
    } else if (m_loadedBuffer) {
        // True means the load is over, whether or not parts were damaged, so the buffer is not
        // needed again in either case.
        if (loadSlice(budgetSeconds))
            freeLoadedBuffer();
    } else if (m_readReader && !m_readReader->isRunning()) {
        m_readReader.reset();
    }

    if (m_listTask) {
        m_listTask->update(seconds);
        if (!m_listTask->isComplete())
            return;
        m_saveReadResult = m_listTask->getLastError();
        m_saveReadAlert = m_listReader ? m_listReader->getListingFlag() : false;
        m_saveReadRequiredKB = m_listReader ? m_listReader->getListingValue() : 0;
        const char* requested = m_requestedName.c_str() ? m_requestedName.c_str() : "";
        // Kept aside so that the platform's own code survives when the result is replaced by
        // NET_SAVE_NO_FILE.
        const uint32_t native = m_saveReadResult.nativeErrorCode;
        // The profile is <prefix><three digits>; the listing is in name order,
        // so the first such file is the lowest number.
        const char* found = nullptr;
        // Declared outside the loop because found points into its fileName. The loop stops at the
        // first match, so no later getEntry overwrites the text before it is copied into
        // m_profileName.
        CSaveListEntry entry;
        if (m_listReader && !m_noSave)
            for (int32_t i = 0; i < m_listReader->getEntryCount() && !found; ++i)
                if (m_listReader->getEntry(i, &entry) && entry.fileName.c_str() &&
                    isNumberedProfileName(entry.fileName.c_str(), requested))
                    found = entry.fileName.c_str();
        // For the request "career" the name becomes "career000". The result is NET_SAVE_NO_FILE
        // even though the task succeeded, so the caller sees that no profile was loaded.
        if (m_noSave) {
            paFixedString260 name(requested);
            name.append("000");
            m_profileName = paString::fromCString(name.c_str());
            m_saveReadResult = {NET_SAVE_NO_FILE, native};
        } else if (!found) {
            // No file matched, so the profile gets a name a later save can use: the prefix
            // followed by the next free number. If the listing itself failed, its own error is
            // kept in preference to NET_SAVE_NO_FILE.
            paFixedString260 name(requested);
            name.append(m_listReader ? m_listReader->getNextFreeName() : "000");
            m_profileName = paString::fromCString(name.c_str());
            if (!m_saveReadResult.isError())
                m_saveReadResult = {NET_SAVE_NO_FILE, native};
        } else {
            m_profileName = paString::fromCString(found);
            endReading();
            m_readReader = std::make_unique<CSaveReader>(makeProfileDescriptor(found), kProfileBufferSize, m_assets);
            m_readReader->read();
            m_readTask = std::make_unique<CSaveReaderTask>(*m_readReader);
        }
        // Comes last because the branches above still take the next free name from the list
        // reader.
        endListing();
    } else if (m_listReader && !m_listReader->isRunning()) {
        m_listReader.reset();
    }
}

void CPartyMemberProfile::takeLoadedProfile(std::unique_ptr<CDataBuffer> payload)
{
    // Also sets the phase back to kLoadHeader, so the new payload is read from its start.
    freeLoadedBuffer();
    m_loadedBuffer = std::move(payload);
    m_loadCorrupt = false;
    // A profile's tables are the profile's: nothing of an earlier one stays
    // among them.
    m_member.ownPlayerManager().clear();
    m_member.ownClubManager().clear();
}

// Answers true when the load is over and false when another call is needed. For a profile with
// both tables, the first call reads the header and the first players' slice, later calls read one
// slice each, and the call after the last clubs' slice reads everything else.
bool CPartyMemberProfile::loadSlice(float budgetSeconds)
{
    const double start = getTimeSeconds();
    const CDataBuffer* buffer = m_loadedBuffer.get();
    CPartyMember& member = m_member;
    if (m_loadPhase == kLoadHeader) {
        m_loadSchema = std::make_unique<paKeyedBlob>();
        const int32_t header = m_loadSchema->readHeader(buffer, 0);
        // Without a header no field can be located, so the load ends here. The result is
        // overwritten because the file read itself had succeeded and would otherwise be reported
        // as a good profile.
        if (header == paKeyedBlob::kError) {
            paLogLine("profile: %s holds no readable profile", m_profileName.c_str());
            m_loadCorrupt = true;
            m_saveReadResult = CPANetErrorInfo::FromErrorCode(NET_SAVE_FILE_CORRUPT);
            return true;
        }
        // The header starts at position 0, so its size is also where the data begins. Field
        // offsets count from there.
        m_loadBase = header;
        m_loadPhase = kLoadPlayersBegin;
    }
    const paKeyedBlob& schema = *m_loadSchema;
    const int32_t base = m_loadBase;

    // The || stops at the first table that used this call. A table already finished or absent
    // answers false, which lets the next one run, and once both answer false the rest is read.
    if (loadProfileTableStep(member.ownPlayerManager(), schema, buffer, base, kPlayerField, kLoadPlayersBegin,
                             kLoadClubsBegin, start, budgetSeconds, m_loadPhase, m_loadCorrupt) ||
        loadProfileTableStep(member.ownClubManager(), schema, buffer, base, kClubField, kLoadClubsBegin, kLoadRest,
                             start, budgetSeconds, m_loadPhase, m_loadCorrupt))
        return false;

    // Everything else in one slice; a missing field leaves its object as it was.
    if (const paKeyedBlobField* field = schema.findField(kStatsField))
        m_loadCorrupt |= !member.getStats().processSavedData(buffer, base + int32_t(field->offset));
    // Checked separately so that an absent field can be told from a short read: the first leaves
    // the list alone, the second clears it and marks damage.
    if (schema.findField(kRecentGamesField)) {
        // Read into a local first, so that a bad count or an unterminated id never reaches the
        // member's own list.
        CRecentOnlineGames games;
        const int32_t read = schema.readField(buffer, base, kRecentGamesField, &games, int32_t(sizeof games));
        if (read == int32_t(sizeof games) && games.isWellFormed())
            member.getRecentOnlineGames() = games;
        else {
            member.getRecentOnlineGames().clear();
            m_loadCorrupt = true;
        }
    }
    // Each nested manager: its own header at the field, its data after it,
    // all inside the field.
    auto nested = [&](const char* name, auto&& read) {
        const paKeyedBlobField* field = schema.findField(name);
        if (!field)
            return;
        const int32_t position = base + int32_t(field->offset);
        paKeyedBlob stored;
        const int32_t header = stored.readHeader(buffer, position);
        // The 64-bit sum cannot wrap on damaged sizes. A header of 40 bytes with 100 bytes of data
        // in a field of 128 gives 140 and is refused, and the || then keeps read from being called
        // at all.
        if (header == paKeyedBlob::kError || int64_t(header) + stored.getDataSize() > field->size ||
            !read(stored, position + header))
            m_loadCorrupt = true;
    };
    nested("m_onlineTournament",
           [&](const paKeyedBlob& b, int32_t at) { return member.getOnlineTournament().readKeyed(b, buffer, at); });
    nested("clubListManager2",
           [&](const paKeyedBlob& b, int32_t at) { return member.ownClubListManager().readKeyed(b, buffer, at); });
    nested("m_matchTypeManager",
           [&](const paKeyedBlob& b, int32_t at) { return member.ownMatchTypeManager().readKeyed(b, buffer, at); });
    nested("m_tourTemplateManager", [&](const paKeyedBlob& b, int32_t at) {
        return member.ownTourTemplateManager().readKeyed(b, buffer, at);
    });
    nested("m_umpireUniformManager", [&](const paKeyedBlob& b, int32_t at) {
        return member.ownUmpireUniformManager().readKeyed(b, buffer, at);
    });
    nested(kFieldingField,
           [&](const paKeyedBlob& b, int32_t at) { return member.ownFieldingManager().readKeyed(b, buffer, at); });
    nested("m_competitionTemplateManager", [&](const paKeyedBlob& b, int32_t at) {
        return member.ownCompetitionTemplateManager().readKeyed(b, buffer, at);
    });
    // The settings have no nested header of their own: their fields lie directly in the profile's
    // schema, so they get the outer schema and base.
    m_loadCorrupt |= !member.ownSettings().readProfileFields(schema, buffer, base);
    // Older profiles kept these managers in older forms.
    if (const paKeyedBlobField* field = schema.findField("matchTypeManager"))
        m_loadCorrupt |=
            !member.ownMatchTypeManager().readOlderKeyed(buffer, base + int32_t(field->offset), field->size);
    // This key differs from the "m_tourTemplateManager" that declareProfileSchema adds. A profile
    // without the older key skips the step and is not marked damaged.
    if (const paKeyedBlobField* field = schema.findField("tourTemplateManager"))
        m_loadCorrupt |= !member.ownTourTemplateManager().readLegacyList(buffer, base + int32_t(field->offset),
                                                                         field->size);
    if (const paKeyedBlobField* field = schema.findField("competitionTemplateManager"))
        m_loadCorrupt |= !member.ownCompetitionTemplateManager().readLegacyKeyed(
            buffer, base + int32_t(field->offset), field->size);
    // Runs after the players' table has been loaded and adds to the same manager, so it must stay
    // behind the table steps.
    m_loadCorrupt |= !importLegacyPlayerTable(schema, buffer, base, &member.ownPlayerManager());
    if (m_loadCorrupt)
        paLogLine("profile: %s had damaged parts; what could be read was loaded", m_profileName.c_str());
    return true;
}

// ---------------------------------------------------------------- writing

bool CPartyMemberProfile::saveAbleToBeStarted(CGameEngine* engine)
{
    (void)engine;
    // One buffer, schema and state array serve both kinds of save, so a second save has to wait
    // until the first has been built and written.
    if (m_writeTask || m_saveBuffer)
        return false;
    // This is more than a question: with saving off it also installs a task that succeeds. The
    // caller gets false and builds nothing, while writeStep completes the task and records a
    // result without an error.
    if (m_noSave) {
        m_writeTask = std::make_unique<CDummyTask>(kTaskSuccess, 0);
        return false;
    }
    // A guest answers with the primary member's managers, so only the primary member writes the
    // shared profile.
    return !m_member.isGuest();
}

// Only sets the save up. A buffer without a schema tells prepareWriteSlice to lay the profile out
// in its first slice, and the managers are read in the slices after that, not here.
bool CPartyMemberProfile::saveWriteProfileData(CGameEngine* engine)
{
    if (!saveAbleToBeStarted(engine))
        return false;
    takeAssets(engine);
    m_descriptor =
        std::make_unique<CSaveDescriptor>(makeProfileDescriptor(m_profileName.c_str() ? m_profileName.c_str() : ""));
    // A null saveable is what makes prepareWriteSlice choose writeProfileSlice.
    m_saveable = nullptr;
    m_saveBuffer = std::make_unique<CDataBuffer>(kProfileBufferSize);
    return true;
}

bool CPartyMemberProfile::saveWriteMetagameData(CGameEngine* engine, const CSaveDescriptor& descriptor,
                                         CISaveable* saveable, int32_t bufferSize, lua_State* L, int saveableIndex)
{
    if (!saveAbleToBeStarted(engine))
        return false;
    // Kept local until the size check has passed, so a refused save leaves no schema behind that a
    // following profile save would mistake for its own.
    auto schema = std::make_unique<paKeyedBlob>();
    saveable->declareSaveFields(*schema);
    // The buffer must hold the blob's header as well as its data: a header of 60 bytes and 1000
    // bytes of data need 1060.
    const int64_t needed = int64_t(schema->headerSize()) + schema->getDataSize();
    if (bufferSize < 0 || needed > bufferSize) {
        paLogLine("save: %lld bytes of saved data do not fit a buffer of %d", (long long)needed, int(bufferSize));
        return false;
    }
    takeAssets(engine);
    m_saveable = saveable;
    if (L) {
        // Held so that the object outlives the frames its data is written over.
        m_saveableState = L;
        m_saveableRef.assignFromStack(L, saveableIndex);
    }
    // A copy, because the writer is created frames later, when the caller's descriptor may be
    // gone.
    m_descriptor = std::make_unique<CSaveDescriptor>(descriptor);
    m_saveBuffer = std::make_unique<CDataBuffer>(bufferSize);
    m_schema = std::move(schema);
    // The schema is ready and its header written already, so the first prepareWriteSlice goes
    // straight to the saveable's data.
    m_dataStart = m_schema->writeHeader(m_saveBuffer.get(), 0);
    memset(m_writeState, 0, sizeof m_writeState);
    return true;
}

// Fixes the size of every field before any data is written. It must agree with writeProfileSlice:
// each field written there has to be declared here, with room for all the bytes that go into it.
void CPartyMemberProfile::declareProfileSchema(paKeyedBlob* schema) const
{
    schema->addField(kPlayerField, uint32_t(CPlayerManager::profileFieldSize()));
    schema->addField(kClubField, uint32_t(CClubManager::profileFieldSize()));
    schema->addField(kStatsField, uint32_t(CPartyMemberStats::getSaveSize()));
    schema->addField(kRecentGamesField, sizeof(CRecentOnlineGames));
    // A nested manager is a small blob within its field, so the field has room for both parts: an
    // inner header of 40 bytes and 200 bytes of data make a field of 240.
    auto nested = [&](const char* name, auto&& declare) {
        paKeyedBlob inner;
        declare(&inner);
        schema->addField(name, uint32_t(inner.headerSize()) + inner.getDataSize());
    };
    nested("m_onlineTournament", [&](paKeyedBlob* b) { COnlineTournament::addKeyedLayout(b); });
    nested("clubListManager2", [&](paKeyedBlob* b) { CClubListManager::addKeyedLayout(b); });
    nested("m_matchTypeManager", [&](paKeyedBlob* b) { CMatchTypeManager::addKeyedLayout(b); });
    nested("m_tourTemplateManager", [&](paKeyedBlob* b) { CTourTemplateManager::addKeyedLayout(b); });
    nested("m_umpireUniformManager", [&](paKeyedBlob* b) { CUmpireUniformManager::addKeyedLayout(b); });
    nested(kFieldingField, [&](paKeyedBlob* b) { CFieldingManager::addKeyedLayout(b); });
    nested("m_competitionTemplateManager", [&](paKeyedBlob* b) { CCompetitionTemplateManager::addKeyedLayout(b); });
    CPartyMemberSettings::declareProfileFields(schema);
}

// Returns true only from the call that writes the fields after the two tables. Each earlier call
// does one table step, a header or a slice, so the order over frames is players' header, players'
// slices, clubs' header, clubs' slices, then the rest.
bool CPartyMemberProfile::writeProfileSlice(float budgetSeconds)
{
    CDataBuffer* buffer = m_saveBuffer.get();
    const paKeyedBlob& schema = *m_schema;
    CPartyMember& member = m_member;
    if (writeProfileTableStep(member.ownPlayerManager(), schema, buffer, m_dataStart, kPlayerField,
                              kWritePlayersHeader, kWriteClubsHeader, budgetSeconds, m_writeState) ||
        writeProfileTableStep(member.ownClubManager(), schema, buffer, m_dataStart, kClubField, kWriteClubsHeader,
                              kWriteRest, budgetSeconds, m_writeState))
        return false;
    schema.writeField(
        buffer, m_dataStart, kStatsField, member.getStats().getSaveData()->data, CPartyMemberStats::getSaveSize());
    schema.writeField(buffer, m_dataStart, kRecentGamesField, &member.getRecentOnlineGames(),
                      int32_t(sizeof(CRecentOnlineGames)));
    // The layout is declared afresh through the same addKeyedLayout that declareProfileSchema used
    // for the field's size. If the two calls differed, the inner blob could run past its field
    // into the next one.
    auto nested = [&](const char* name, auto&& declare, auto&& write) {
        const int32_t at = m_dataStart + int32_t(schema.findField(name)->offset);
        paKeyedBlob inner;
        declare(&inner);
        const int32_t header = inner.writeHeader(buffer, at);
        write(inner, at + header);
    };
    nested(
        "m_onlineTournament", [&](paKeyedBlob* b) { COnlineTournament::addKeyedLayout(b); },
        [&](const paKeyedBlob& b, int32_t at) { member.getOnlineTournament().writeKeyed(b, buffer, at); });
    nested(
        "clubListManager2", [&](paKeyedBlob* b) { CClubListManager::addKeyedLayout(b); },
        [&](const paKeyedBlob& b, int32_t at) { member.ownClubListManager().writeKeyed(b, buffer, at); });
    nested(
        "m_matchTypeManager", [&](paKeyedBlob* b) { CMatchTypeManager::addKeyedLayout(b); },
        [&](const paKeyedBlob& b, int32_t at) { member.ownMatchTypeManager().writeKeyed(b, buffer, at); });
    nested(
        "m_tourTemplateManager", [&](paKeyedBlob* b) { CTourTemplateManager::addKeyedLayout(b); },
        [&](const paKeyedBlob& b, int32_t at) { member.ownTourTemplateManager().writeKeyed(b, buffer, at); });
    nested(
        "m_umpireUniformManager", [&](paKeyedBlob* b) { CUmpireUniformManager::addKeyedLayout(b); },
        [&](const paKeyedBlob& b, int32_t at) { member.ownUmpireUniformManager().writeKeyed(b, buffer, at); });
    nested(
        kFieldingField, [&](paKeyedBlob* b) { CFieldingManager::addKeyedLayout(b); },
        [&](const paKeyedBlob& b, int32_t at) { member.ownFieldingManager().writeKeyed(b, buffer, at); });
    nested(
        "m_competitionTemplateManager", [&](paKeyedBlob* b) { CCompetitionTemplateManager::addKeyedLayout(b); },
        [&](const paKeyedBlob& b, int32_t at) { member.ownCompetitionTemplateManager().writeKeyed(b, buffer, at); });
    member.ownSettings().writeProfileFields(schema, buffer, m_dataStart);
    return true;
}

bool CPartyMemberProfile::prepareWriteSlice(float budgetSeconds)
{
    // Reached without a schema only by a full profile save. The layout and header take this call
    // alone, and data starts with the next.
    if (!m_schema) {
        m_schema = std::make_unique<paKeyedBlob>();
        declareProfileSchema(m_schema.get());
        const int64_t needed = int64_t(m_schema->headerSize()) + m_schema->getDataSize();
        if (needed > kProfileBufferSize)
            paFatal("the profile's blob needs %lld bytes, more than its %d-byte buffer", (long long)needed,
                    int(kProfileBufferSize));
        m_dataStart = m_schema->writeHeader(m_saveBuffer.get(), 0);
        memset(m_writeState, 0, sizeof m_writeState);
        return false;
    }
    // Both kinds of save keep their progress in m_writeState and answer true when all their data
    // is in the buffer.
    const bool finished =
        m_saveable ? m_saveable->getSaveData(m_saveBuffer.get(), m_dataStart, m_schema.get(), budgetSeconds,
                                             m_writeState)
                   : writeProfileSlice(budgetSeconds);
    if (!finished)
        return false;
    // The writer owns the buffer from now on.
    m_writer = std::make_unique<CSaveWriter>(*m_descriptor, m_saveBuffer.release(), true, m_assets);
    // The release above left m_saveBuffer null. That is the signal that building is over:
    // writeStep now updates the task instead, and blockUntilProfileSaveBegan stops looping.
    m_writer->begin();
    m_writeTask = std::make_unique<CSaveWriterTask>(*m_writer);
    // Has to be cleared, since a schema left here would make the next profile save skip its own
    // layout step.
    m_schema.reset();
    m_descriptor.reset();
    // All the data has been copied into the buffer, so the script object need not be held while
    // the file is written.
    releaseSaveable();
    return true;
}

// A save passes through two stages, told apart by m_saveBuffer: building the blob in slices, then
// updating the write task. The task gets its first update in the call after the one that created
// it.
void CPartyMemberProfile::writeStep(float seconds, float budgetSeconds)
{
    if (m_saveBuffer) {
        prepareWriteSlice(budgetSeconds);
        return;
    }
    if (!m_writeTask)
        return;
    m_writeTask->update(seconds);
    if (!m_writeTask->isComplete())
        return;
    // Kept, so that a failed write is never taken for a saved profile.
    m_saveWriteResult = m_writeTask->getLastError();
    if (m_saveWriteResult.isError())
        paLogLine("profile: writing %s failed (0x%08x)", m_profileName.c_str(), unsigned(m_saveWriteResult.errorCode));
    // The task refers to the writer, so it goes first. With both gone, saveAbleToBeStarted accepts
    // the next save.
    m_writeTask.reset();
    m_writer.reset();
}

// Waits for the blob to be complete and handed to the writer, not for the file to be written;
// writeStep must still run to finish that. Changes made to the managers after this returns are not
// part of the save. With no save being built it returns at once.
void CPartyMemberProfile::blockUntilProfileSaveBegan(CGameEngine* engine)
{
    (void)engine;
    while (m_saveBuffer)
        prepareWriteSlice(kBlockingSliceSeconds);
}

// ---------------------------------------------------------------- backups

bool CPartyMemberProfile::isValidBackupFormat(const char* format)
{
    // The format is later given to snprintf with a single int, so it must contain exactly one
    // conversion that takes an int. "Backup%02d" passes; "%s", "%ld" and "%d_%d" do not.
    int32_t conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        // "%%" prints a percent sign and takes no argument, so it is not counted.
        if (*p == '%')
            continue;
        // The test for the terminator is needed because strchr also finds the zero at the end of
        // its string, and the loop would then walk past the end of the format.
        while (*p && strchr("-+ #0", *p))
            ++p;
        // Only digits are taken as a width. A "*" falls through to the refusal below, as it would
        // need a second argument.
        while (isdigit(uint8_t(*p)))
            ++p;
        if (*p == '.') {
            ++p;
            while (isdigit(uint8_t(*p)))
                ++p;
        }
        // Also catches a format that ends inside a conversion, such as "Backup%". It returns
        // before the loop's own increment could step over the terminator.
        if (*p != 'd' && *p != 'i' && *p != 'u')
            return false;
        ++conversions;
    }
    // With no conversion, every number would give the same name; with two, snprintf would read an
    // argument that was not passed.
    return conversions == 1;
}

CPartyMemberProfile::BackupResult CPartyMemberProfile::saveRenameCurrentProfileData(
    CGameEngine* engine, const char* format)
{
    (void)engine;
    paFixedString260 folder;
    const char* profile = m_profileName.c_str();
    if (!profile || !profile[0] || !getSaveFolderPath(folder) || !isValidBackupFormat(format)) {
        paLogLine("profile: no current profile to back up");
        return BackupResult::kNoProfile;
    }
    char source[600];
    snprintf(source, sizeof source, "%s/%s.SAV", folder.c_str(), profile);
    bool isDirectory = false;
    // Tested before the loop so that a profile never written is reported as kNoProfile. Otherwise
    // every copy would fail and the answer would be kAllTaken.
    if (!plat::getFileAttributes(source, &isDirectory) || isDirectory) {
        paLogLine("profile: %s has no file to back up", profile);
        return BackupResult::kNoProfile;
    }
    for (int32_t n = 1; n <= kMaxBackups; ++n) {
        char prefix[128];
        const int written = snprintf(prefix, sizeof prefix, format, n);
        // A prefix cut short by the buffer is skipped, since cutting could drop the number and
        // make different backups share a name.
        if (written < 0 || written >= int(sizeof prefix))
            continue;
        char name[300];
        // With "Backup%02d", number 3 and the profile "career001" the name is
        // "Backup03.career001". It does not begin with "career", so a later read of "career" does
        // not pick the backup as the profile.
        snprintf(name, sizeof name, "%s.%s", prefix, profile);
        if (!paIsValidSaveName(name, false))
            continue;
        char target[600];
        snprintf(target, sizeof target, "%s/%s.SAV", folder.c_str(), name);
        // The copy never replaces a file: a name taken by an older backup
        // moves on to the next number. The profile itself stays in place.
        if (plat::copyFile(source, target, true))
            return BackupResult::kMade;
    }
    paLogLine("profile: every backup name of %s is taken; no backup was made", profile);
    return BackupResult::kAllTaken;
}
