/*
 * Orders, compares, checks, saves and loads one player record and offers it to Lua. The keyed form
 * is handled by three walks that add, write and read the same groups of named fields, so a change
 * to one group has to reach all three. Saving builds the layout, sizes a buffer from it and writes
 * the header, then the fields. Loading reads and checks a separate player first and replaces this
 * one only when both succeed. The Lua part hands out views into the record's own statistics
 * blocks.
 */
#include "game/metagame/players/CPlayer.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/core/text/paUtf8.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigConversion.h"
#include "game/metagame/records/paVisualLayouts.h"
#include "game/online/CStringVerification.h"

#include <cstring>

namespace {

// ORDER: the keyed form's fields, in the groups it holds them. Absent
// numbers read as the last argument.
constexpr paSchemaField kOnDiscFields[] = {
    PA_SAVED_FIELD(CPlayer, onDiscId, Be16, CPlayer::NOT_SHIPPED_ON_DISC),
};
// The index of a name is its bit in identity.flags, so "bowlExertion" is bit 2. The loops that
// write and read these names count to 3 and must grow with the list.
const char* const kHandFlags[] = {"batRightHanded", "bowlRightHanded", "bowlExertion"};
// A record that lacks one of the numbers still gets a usable value, such as age 24 or voice 1,
// which lies within the 0 to 14 that validate accepts.
constexpr paSchemaField kIdentityFields[] = {
    PA_SAVED_FIELD(CPlayerIdentity, commentaryNickname, Be16, 0),
    PA_SAVED_FIELD(CPlayerIdentity, commentaryName, Be16, 0),
    PA_SAVED_FIELD(CPlayerIdentity, firstname, Text),
    PA_SAVED_FIELD(CPlayerIdentity, surname, Text),
    PA_SAVED_FIELD(CPlayerIdentity, shirtName, Text),
    PA_SAVED_FIELD(CPlayerIdentity, voice, Byte, 1),
    PA_SAVED_FIELD(CPlayerIdentity, bowlType, Byte, 0),
    PA_SAVED_FIELD(CPlayerIdentity, age, Byte, 24),
    PA_SAVED_FIELD(CPlayerIdentity, nationality, Byte, 0),
    PA_SAVED_FIELD(CPlayerIdentity, mentality, Byte, 0),
    PA_SAVED_FIELD(CPlayerIdentity, shirtNumber, Byte, 1),
};
// The stored name comes from the attribute's name and the offset from its index, so an attribute
// can move within values without changing its name in saves. One that is absent reads as 0, which
// readKeyed then raises to 50.
#define TV_ATTRIBUTE_ENTRY(name, index) \
    paSavedField<paFieldCoding::Byte, 1>(#name, offsetof(CPlayerAttributes, values) + (index), 0),
constexpr paSchemaField kAttributeFields[] = {TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_ENTRY)};
#undef TV_ATTRIBUTE_ENTRY
// The flags are stored by bit number, so giving a flag of CPlayer another bit would change what
// existing saves mean.
const char* const kFlagNames[] = {"flag0", "flag1", "flag2", "flag3", "flag4", "flag5", "flag6", "flag7"};

// The fourteen statistics blocks in the keyed form's order: for each index,
// base and earned, then (below 3) base and earned international; their
// names are "%s_%d_" of "cs", "ecs", "ics", "iecs" and the index.
template <class F>
void forEachStatsBlock(F f)
{
    // The longest prefix, "iecs_2_", takes 8 bytes with its ending zero. The buffer is used again
    // for the next block, so f must be done with the prefix when it returns.
    char prefix[16];
    for (int32_t i = 0; i < CPlayer::kMatchTypeBlocks; ++i) {
        formatToBuffer(prefix, sizeof prefix, "cs_%d_", int(i));
        f(prefix, &CPlayer::baseCareerStats, i);
        formatToBuffer(prefix, sizeof prefix, "ecs_%d_", int(i));
        f(prefix, &CPlayer::earnedCareerStats, i);
        // The base and earned arrays hold four blocks but the international ones three, which
        // gives 4 * 2 + 3 * 2 = 14 calls. The two array lengths are different types, so f has to
        // take its second argument as auto.
        if (i < CPlayer::kInternationalBlocks) {
            formatToBuffer(prefix, sizeof prefix, "ics_%d_", int(i));
            f(prefix, &CPlayer::baseInternationalCareerStats, i);
            formatToBuffer(prefix, sizeof prefix, "iecs_%d_", int(i));
            f(prefix, &CPlayer::earnedInternationalCareerStats, i);
        }
    }
}

// A stored attribute below this is raised to it.
constexpr uint8_t kLowestAttribute = 50;

// Older records kept the sharing service's edit and upload times: a record
// edited after its last upload is marked as edited since.
bool playerEditedSinceUpload(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, bool* inside)
{
    uint64_t edit = 0;
    uint64_t upload = 0;
    if (blob.findField("timeOfLastEdit")) {
        // These two were kept as the host's 8 bytes, little-endian.
        uint8_t bytes[2][8] = {};
        *inside &= blob.readField(buffer, base, "timeOfLastEdit", bytes[0], 8) != paKeyedBlob::kError;
        *inside &= blob.readField(buffer, base, "timeOfLastUpload", bytes[1], 8) != paKeyedBlob::kError;
        // Goes from the last byte to the first, so the result does not depend on the host's byte
        // order: bytes 10 27 (hex) followed by zeros give 0x2710, which is 10000.
        for (int32_t i = 7; i >= 0; --i) {
            edit = edit << 8 | bytes[0][i];
            upload = upload << 8 | bytes[1][i];
        }
    } else {
        *inside &= blob.readFieldInt64(buffer, base, "timeOfLastEditRaw", &edit, 0) != paKeyedBlob::kError;
        *inside &= blob.readFieldInt64(buffer, base, "timeOfLastUploadRaw", &upload, 0) != paKeyedBlob::kError;
    }
    // Equal times do not count as an edit, so a record with neither time, where both are 0, is
    // left unmarked.
    return edit > upload;
}

// The width comes from the array's type and memchr stops there, so a field without an ending zero
// can be tested; strlen would run past it.
template <size_t N>
bool playerTextTerminated(const char (&field)[N])
{
    return memchr(field, 0, N) != nullptr;
}

int32_t playerCompareBytes(const char* a, const char* b, size_t n)
{
    // strncmp compares as unsigned char and stops at the first zero.
    return strncmp(a, b, n);
}

} // namespace

// The length tests matter when a field is full and has no ending zero. strncmp then accepts any
// argument that begins with the field's bytes, and the length test turns it down, so such a field
// matches no name.
bool CPlayer::hasSameName(const char* first, const char* second) const
{
    return strncmp(identity.firstname, first, sizeof identity.firstname) == 0 &&
           strlen(first) < sizeof identity.firstname &&
           strncmp(identity.surname, second, sizeof identity.surname) == 0 && strlen(second) < sizeof identity.surname;
}

// A looser test than hasSameName: age, the first byte of the first name and the whole surname. Tom
// Reed and Tim Reed, both 24, are the same player here. With compareSharing they must also have
// the same author and sharing id.
bool CPlayer::isSamePlayer(const CPlayer& other, bool compareSharing) const
{
    if (identity.age != other.identity.age || identity.firstname[0] != other.identity.firstname[0] ||
        playerCompareBytes(identity.surname, other.identity.surname, sizeof identity.surname) != 0)
        return false;
    return !compareSharing || (sharing.currentAuthor == other.sharing.currentAuthor &&
                               sharing.sharingId == other.sharing.sharingId);
}

// A strict order, fit for sorting: surname, then first name, then id. Two records equal in all
// three give false both ways round.
bool comparePlayerNames(const CPlayer* a, const CPlayer* b)
{
    // A null player sorts after every real one, and two nulls are equal.
    if (!a || !b)
        return a && !b;
    const CPlayerIdentity& x = a->identity;
    const CPlayerIdentity& y = b->identity;
    if (const int bySurname = strncmp(x.surname, y.surname, sizeof x.surname))
        return bySurname < 0;
    if (const int byFirst = strncmp(x.firstname, y.firstname, sizeof x.firstname))
        return byFirst < 0;
    // Compared as unsigned, so a negative id comes after the others of the same name: -1 counts as
    // 4294967295.
    return uint32_t(a->id) < uint32_t(b->id);
}

bool CPlayer::operator<(const CPlayer& other) const
{
    // The statistics tables order players the same way.
    return comparePlayerNames(this, &other);
}

void CPlayer::resetEarnedStats()
{
    for (CPlayerCareerStats& block : earnedCareerStats)
        block.clear();
    for (CPlayerCareerStats& block : earnedInternationalCareerStats)
        block.clear();
}

// Copies both sets of blocks byte for byte, which needs CPlayerCareerStats to stay trivially
// copyable. The base figures and the flags are not touched.
void CPlayer::replaceEarnedStatsFrom(const CPlayer& other)
{
    memcpy(earnedCareerStats, other.earnedCareerStats, sizeof earnedCareerStats);
    memcpy(earnedInternationalCareerStats, other.earnedInternationalCareerStats,
           sizeof earnedInternationalCareerStats);
}

void CPlayer::replaceBaseStatsFrom(const CPlayer& other)
{
    memcpy(baseCareerStats, other.baseCareerStats, sizeof baseCareerStats);
    memcpy(baseInternationalCareerStats, other.baseInternationalCareerStats, sizeof baseInternationalCareerStats);
}

// Decides which fields exist and, through saveToBuffer, how large a saved player is. A field that
// writeKeyed or readKeyed handles must be added here too, under the same name. The player's id is
// not among the fields; onDiscId is.
void CPlayer::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kOnDiscFields);
    for (const char* name : kHandFlags)
        blob->addField(name, 1);
    addSchemaFields(*blob, kIdentityFields);
    addSchemaFields(*blob, kAttributeFields);
    CPlayerSkills::addKeyedLayout(blob);
    const std::span<const paSchemaField> appearance = characterVisualLayout();
    addSchemaFields(*blob, appearance.data(), appearance.size());
    forEachStatsBlock([&](const char* prefix, auto, int32_t) { CPlayerCareerStats::addKeyedLayout(blob, prefix); });
    for (const char* name : kFlagNames)
        blob->addField(name, 1);
    CSharingInformation::addKeyedLayout(blob);
}

// Writes the appearance as it stands, including its version, so the caller has to mark the version
// first, as saveToBuffer does.
void CPlayer::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kOnDiscFields);
    for (int32_t bit = 0; bit < 3; ++bit)
        writeSchemaFieldBit(blob, buffer, base, kHandFlags[bit], identity.flags, bit);
    writeSchemaFields(blob, buffer, base, &identity, kIdentityFields);
    writeSchemaFields(blob, buffer, base, &attributes, kAttributeFields);
    skills.writeKeyed(blob, buffer, base);
    const std::span<const paSchemaField> appearance = characterVisualLayout();
    writeSchemaFields(blob, buffer, base, &visual, appearance.data(), appearance.size());
    forEachStatsBlock([&](const char* prefix, auto blocks, int32_t i) {
        (this->*blocks)[i].writeKeyed(prefix, blob, buffer, base);
    });
    for (int32_t bit = 0; bit < 8; ++bit)
        writeSchemaFieldBit(blob, buffer, base, kFlagNames[bit], flags, bit);
    sharing.writeKeyed(blob, buffer, base);
}

// Reads straight into this player and carries on after a failed field, since &= still makes each
// call where && would skip it. False therefore leaves a partly read record, which is why
// loadFromBuffer reads into a separate one.
bool CPlayer::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kOnDiscFields);
    // Only bits 0 to 2 are stored; clearing the byte first keeps older higher bits from surviving
    // the read.
    identity.flags = 0;
    for (int32_t bit = 0; bit < 3; ++bit)
        sound &= readSchemaFieldBit(blob, buffer, base, kHandFlags[bit], &identity.flags, bit);
    sound &= readSchemaFields(blob, buffer, base, &identity, kIdentityFields);
    // A stored name may fill its field: the last byte always ends it.
    identity.firstname[sizeof identity.firstname - 1] = 0;
    identity.surname[sizeof identity.surname - 1] = 0;
    identity.shirtName[sizeof identity.shirtName - 1] = 0;
    sound &= readSchemaFields(blob, buffer, base, &attributes, kAttributeFields);
    // Covers every entry, so a stored 49 becomes 50 and so does an attribute the record lacks.
    for (uint8_t& value : attributes.values)
        if (value < kLowestAttribute)
            value = kLowestAttribute;
    sound &= skills.readKeyed(blob, buffer, base);
    // Fields the stored appearance lacks read as 0; then the stored
    // version's record is brought up to the current one.
    memset(static_cast<void*>(&visual), 0, sizeof visual);
    const std::span<const paSchemaField> appearance = characterVisualLayout();
    sound &= readSchemaFields(blob, buffer, base, &visual, appearance.data(), appearance.size());
    convertVisualConfig(visual);
    forEachStatsBlock([&](const char* prefix, auto blocks, int32_t i) {
        sound &= (this->*blocks)[i].readKeyed(prefix, blob, buffer, base);
    });
    flags = 0;
    for (int32_t bit = 0; bit < 8; ++bit)
        sound &= readSchemaFieldBit(blob, buffer, base, kFlagNames[bit], &flags, bit);
    // Has to follow the loop above, which starts the flags again from 0 and would lose the mark.
    // It can only set the flag: one already stored as set stays set.
    if (playerEditedSinceUpload(blob, buffer, base, &sound))
        setFlag(kLocallyEditedSinceLastUpload);
    sound &= sharing.readKeyed(blob, buffer, base);
    return sound;
}

// The caller owns the returned buffer. The appearance is marked as current before it is written,
// so that the conversion in readKeyed knows which version it is given.
CDataBuffer* CPlayer::saveToBuffer()
{
    visual.markCurrentVersion();
    paKeyedBlob schema;
    addKeyedLayout(&schema);
    CDataBuffer* buffer = new CDataBuffer(schema.headerSize() + int32_t(schema.getDataSize()));
    // The header is written while the arguments are worked out, before any field, and the result
    // of writeHeader is the base from which the fields are placed.
    writeKeyed(schema, buffer, schema.writeHeader(buffer, 0));
    return buffer;
}

// On any failure this player stays as it was. On success the whole record is replaced, and as the
// keyed form holds no id, the id becomes that of a new CPlayer; the caller has to assign the one
// it wants.
bool CPlayer::loadFromBuffer(const CDataBuffer* buffer, int32_t position)
{
    paKeyedBlob schema;
    const int32_t header = schema.readHeader(buffer, position);
    if (header == paKeyedBlob::kError)
        return false;
    CPlayer read;
    // validate runs only when every field was read, and its ranges are tested before anything is
    // copied into this player.
    if (!read.readKeyed(schema, buffer, position + header) || !read.validate())
        return false;
    // A loaded player keeps its base figures but starts without earned ones, and it counts neither
    // as the user's own player nor as one shipped with the game, whatever the stored flags say.
    read.resetEarnedStats();
    read.clearFlag(kMyPlayer);
    read.clearFlag(kShippedWithGame);
    *this = read;
    return true;
}

// Reports the first fault found, in the order of the tests. The counts are exclusive limits: voice
// 14 passes and 15 does not.
bool CPlayer::validate(const char** why) const
{
    const char* fault = nullptr;
    if (!playerTextTerminated(identity.firstname) || !playerTextTerminated(identity.surname) ||
        !playerTextTerminated(identity.shirtName))
        fault = "a name does not end inside its field";
    else if (identity.bowlType >= kBowlerTypeCount)
        fault = "the bowling type is outside BowlerTypes";
    else if (identity.voice >= CPlayerIdentity::VOICE_COUNT)
        fault = "the voice is outside 0 to 14";
    else if (identity.mentality >= kPlayerMentalityCount)
        fault = "the mentality is outside PlayerMentality";
    else if (identity.commentaryNickname >= CPlayerIdentity::COMMENTARY_NICKNAME_COUNT)
        fault = "the commentary nickname is outside 0 to 157";
    else if (identity.commentaryName >= CPlayerIdentity::COMMENTARY_NAME_COUNT)
        fault = "the commentary name is outside 0 to 2690";
    // Written on success as well, as null, so the caller need not set it beforehand. The text is a
    // literal and must not be freed.
    if (why)
        *why = fault;
    return fault == nullptr;
}

// Offers five texts: the three stored names and the two forms built from them. Those for which
// addString answers true are returned, quoted, one to a line; the result is empty when there are
// none. check must not be null.
paString CPlayer::addStringsToBeVerified(CStringVerification* check) const
{
    char nameStorage[CPlayerIdentity::kShortNameCapacity + 1];
    paFixedString name;
    name.init(nameStorage, CPlayerIdentity::kShortNameCapacity);
    // One byte more than the capacity given to init, which leaves room for the ending zero.
    char listStorage[261];
    paFixedString list;
    list.init(listStorage, 260);
    const auto offer = [&](const paString& text) {
        if (check->addString(text))
            list.appendFormat("\"%s\"\n", text.c_str());
    };
    offer(readFixedText(identity.firstname));
    offer(readFixedText(identity.surname));
    offer(readFixedText(identity.shirtName));
    identity.getShortName(&name);
    // Copied into a paString of its own before the next call uses the name buffer again.
    offer(paString::fromFixedString(name));
    identity.getScorecardName(&name);
    offer(paString::fromFixedString(name));
    return paString::fromFixedString(list);
}

// Leaves the initial of the first name and replaces the surname by its initial, a hyphen and the
// localised text: Tom Reed becomes "T" and "R-" followed by that text. The flags are not changed.
void CPlayer::censor()
{
    const auto initialOf = [](const char* field, size_t width) { return fixedTextInitialLength(field, int32_t(width)); };
    char first[sizeof identity.firstname] = {};
    memcpy(first, identity.firstname, initialOf(identity.firstname, sizeof identity.firstname));
    writeFixedText(identity.firstname, first);
    // One byte longer than the field, so that append finds an ending zero even if the initial took
    // up the whole field.
    char second[sizeof identity.surname + 1] = {};
    memcpy(second, identity.surname, initialOf(identity.surname, sizeof identity.surname));
    paFixedString surname;
    char surnameStorage[CPlayerIdentity::kShortNameCapacity + 1];
    surname.init(surnameStorage, CPlayerIdentity::kShortNameCapacity);
    surname.append(second);
    surname.append("-");
    surname.append(Localise("CensoredPlayerSurname"));
    // Cut at a character boundary to each field.
    writeFixedText(identity.surname, surname.c_str());
    // Copies the new surname, so it must come after the line that writes it; the other way round
    // the shirt would keep the real name.
    writeFixedText(identity.shirtName, identity.surname);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CPlayerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayer, g_CPlayerRegistration);

namespace {

paString luaPlayerFullName(const CPlayer& player) { return player.identity.getFullNameString(); }
paString luaPlayerShortName(const CPlayer& player) { return player.identity.getShortNameString(); }
paString luaPlayerScorecardName(const CPlayer& player) { return player.identity.getScorecardNameString(); }
bool luaPlayerIsReadOnly(const CPlayer& player) { return !player.isEditable(); }
// The height is entry 0 of the attributes, so both functions depend on that place in the order.
// The setter does not apply the lower limit of 50, but readKeyed does: a height of 40 set by a
// script is at least 50 after a save and a load.
uint8_t luaPlayerHeight(const CPlayer& player) { return player.attributes.values[0]; }
void luaSetPlayerHeight(CPlayer& player, uint8_t height) { player.attributes.values[0] = height; }
bool luaPlayerHasSameName(const CPlayer& player, const char* first, const char* second)
{
    return player.hasSameName(first, second);
}

// Bit is a bit number, as testFlag and putFlag take it, while flagBit in the registration below
// wants the mask, 1 << number. Being a template argument, it gives each script method a function
// of its own.
template <int32_t Bit>
bool luaPlayerFlag(const CPlayer& player)
{
    return player.testFlag(Bit);
}
template <int32_t Bit>
void luaSetPlayerFlag(CPlayer& player, bool on)
{
    player.putFlag(Bit, on);
}

// A statistics block by its EMatchType number (0 to 3).
template <CPlayerCareerStats (CPlayer::*Blocks)[CPlayer::kMatchTypeBlocks]>
paLuaView<CPlayerCareerStats> luaPlayerStats(CPlayer& player, lua_State* L, paLuaInteger matchType)
{
    // luaL_error does not return, so the index below is within the array. The number is tested
    // before it is used, and the view points into the player's own block.
    if (matchType.value < 0 || matchType.value >= CPlayer::kMatchTypeBlocks)
        luaL_error(L, "CPlayer: match type %d is not 0 to 3", int(matchType.value));
    return {&(player.*Blocks)[matchType.value]};
}
// The international blocks: nil for the other formats (3).
template <CPlayerCareerStats (CPlayer::*Blocks)[CPlayer::kInternationalBlocks]>
paLuaOptional<paLuaView<CPlayerCareerStats>> luaPlayerInternationalStats(CPlayer& player, lua_State* L,
                                                                         paLuaInteger matchType)
{
    // Tested against all four match types first, so that 4 or -1 is an error while 3, a valid type
    // without an international block, gives nil.
    if (matchType.value < 0 || matchType.value >= CPlayer::kMatchTypeBlocks)
        luaL_error(L, "CPlayer: match type %d is not 0 to 3", int(matchType.value));
    paLuaOptional<paLuaView<CPlayerCareerStats>> block;
    if (matchType.value < CPlayer::kInternationalBlocks) {
        block.value = {&(player.*Blocks)[matchType.value]};
        block.present = true;
    }
    return block;
}

} // namespace

// Registers the classes of CPlayer's members and results first, since the fields and methods bound
// below hand out those types to scripts.
void luaRegisterCPlayer(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPlayerIdentityRegistration);
    luaRunClassRegistration(scope, g_CPlayerAttributesRegistration);
    luaRunClassRegistration(scope, g_CPlayerSkillsRegistration);
    luaRunClassRegistration(scope, g_PlayerRoleRegistration);
    luaRunClassRegistration(scope, g_CPlayerCareerStatsRegistration);
    luaRunClassRegistration(scope, g_CCricketCharacterVisualConfigRegistration);
    luaRunClassRegistration(scope, g_CSharingInformationRegistration);
    luaBeginClass<CPlayer>(scope, "CPlayer")
        .ownedConstructor<>()
        .field("id", &CPlayer::id)
        .field("onDiscId", &CPlayer::onDiscId)
        .readOnlyField("identity", &CPlayer::identity)
        .readOnlyField("attributes", &CPlayer::attributes)
        .readOnlyField("visual", &CPlayer::visual)
        .readOnlyField("skills", &CPlayer::skills)
        .readOnlyField("sharing", &CPlayer::sharing)
        .property("height", &luaPlayerHeight, &luaSetPlayerHeight)
        .flagBit<&CPlayer::flags, 1 << CPlayer::kStringsValidForOnline>("stringsValidForOnline")
        .flagBit<&CPlayer::flags, 1 << CPlayer::kUserCreatedContent>("isConsideredToBeUserCreatedContent")
        .flagBit<&CPlayer::flags, 1 << CPlayer::kCanBeUsedAsUmpire>("canBeUsedAsUmpire")
        .flagBit<&CPlayer::flags, 1 << CPlayer::kShippedWithGame>("wasShippedWithGame")
        .assignment("set")
        .function("__lt", &paLuaDetail::lessThan<CPlayer>)
        .method("isEditable", &CPlayer::isEditable)
        .method("isReadOnly", &luaPlayerIsReadOnly)
        .method("getBaseCareerStats", &luaPlayerStats<&CPlayer::baseCareerStats>)
        .method("getEarnedCareerStats", &luaPlayerStats<&CPlayer::earnedCareerStats>)
        .method("getBaseInternationalCareerStats", &luaPlayerInternationalStats<&CPlayer::baseInternationalCareerStats>)
        .method("getEarnedInternationalCareerStats",
                &luaPlayerInternationalStats<&CPlayer::earnedInternationalCareerStats>)
        .method("resetEarnedStats", &CPlayer::resetEarnedStats)
        .method("replaceEarnedStatsFrom", &CPlayer::replaceEarnedStatsFrom)
        .method("replaceBaseStatsFrom", &CPlayer::replaceBaseStatsFrom)
        .method("role", &CPlayer::role)
        .method("rank", &CPlayer::rank)
        .method("getFullName", &luaPlayerFullName)
        .method("getShortName", &luaPlayerShortName)
        .method("getScorecardName", &luaPlayerScorecardName)
        .method("hasSameName", &luaPlayerHasSameName)
        .method("isSamePlayer", &CPlayer::isSamePlayer)
        .method("censor", &CPlayer::censor)
        .method("getLocallyEditedSinceLastUpload", &luaPlayerFlag<CPlayer::kLocallyEditedSinceLastUpload>)
        .method("setLocallyEditedSinceLastUpload", &luaSetPlayerFlag<CPlayer::kLocallyEditedSinceLastUpload>)
        .method("getIsMyPlayer", &luaPlayerFlag<CPlayer::kMyPlayer>)
        .method("setIsMyPlayer", &luaSetPlayerFlag<CPlayer::kMyPlayer>)
        .method("getIsDirty", &luaPlayerFlag<CPlayer::kDirty>)
        .method("setIsDirty", &luaSetPlayerFlag<CPlayer::kDirty>)
        .number("NO_AUTHOR", CPlayer::NO_AUTHOR)
        .number("INVALID_PLAYER_ID", CPlayer::INVALID_PLAYER_ID)
        .number("NOT_SHIPPED_ON_DISC", int32_t(CPlayer::NOT_SHIPPED_ON_DISC));
}
