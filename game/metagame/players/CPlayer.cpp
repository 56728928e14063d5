#include "game/metagame/players/CPlayer.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paUtf8.h"
#include "engine/core/text/paString.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paSaveSchema.h"
#include "game/online/CStringVerification.h"

#include <cstring>

namespace {

// ORDER: the keyed form's fields, in the groups it holds them. Absent
// numbers read as the last argument.
constexpr paSchemaField kOnDiscFields[] = {
    PA_SAVED_FIELD(CPlayer, onDiscId, Be16, CPlayer::NOT_SHIPPED_ON_DISC),
};
const char* const kHandFlags[] = {"batRightHanded", "bowlRightHanded", "bowlExertion"};
constexpr paSchemaField kIdentityFields[] = {
    PA_SAVED_FIELD(CPlayerIdentity, commentaryNickname, Be16, 0),
    PA_SAVED_FIELD(CPlayerIdentity, commentaryName, Be16, 0),
    PA_SAVED_FIELD(CPlayerIdentity, firstname, Raw),
    PA_SAVED_FIELD(CPlayerIdentity, surname, Raw),
    PA_SAVED_FIELD(CPlayerIdentity, shirtName, Raw),
    PA_SAVED_FIELD(CPlayerIdentity, voice, Byte, 1),
    PA_SAVED_FIELD(CPlayerIdentity, bowlType, Byte, 0),
    PA_SAVED_FIELD(CPlayerIdentity, age, Byte, 24),
    PA_SAVED_FIELD(CPlayerIdentity, nationality, Byte, 0),
    PA_SAVED_FIELD(CPlayerIdentity, mentality, Byte, 0),
    PA_SAVED_FIELD(CPlayerIdentity, shirtNumber, Byte, 1),
};
#define TV_ATTRIBUTE_ENTRY(name, index) \
    paSavedField<paFieldCoding::Byte, 1>(#name, offsetof(CPlayerAttributes, values) + (index), 0),
constexpr paSchemaField kAttributeFields[] = {TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_ENTRY)};
#undef TV_ATTRIBUTE_ENTRY
const char* const kFlagNames[] = {"flag0", "flag1", "flag2", "flag3", "flag4", "flag5", "flag6", "flag7"};
constexpr paSchemaField kSharingFields[] = {
    PA_SAVED_FIELD(CSharingInformation, sequenceNumber, Be16, 0),
    PA_SAVED_FIELD(CSharingInformation, originalAuthor, Be32, -1),
    PA_SAVED_FIELD(CSharingInformation, currentAuthor, Be32, -1),
    PA_SAVED_FIELD(CSharingInformation, sharingId, Be32, -1),
};

// The fourteen statistics blocks in the keyed form's order: for each index,
// base and earned, then (below 3) base and earned international; their
// names are "%s_%d_" of "cs", "ecs", "ics", "iecs" and the index.
template <class F>
void forEachStatsBlock(F f)
{
    char prefix[16];
    for (int32_t i = 0; i < 4; ++i) {
        formatToBuffer(prefix, sizeof prefix, "cs_%d_", int(i));
        f(prefix, &CPlayer::baseCareerStats, i);
        formatToBuffer(prefix, sizeof prefix, "ecs_%d_", int(i));
        f(prefix, &CPlayer::earnedCareerStats, i);
        if (i < 3) {
            formatToBuffer(prefix, sizeof prefix, "ics_%d_", int(i));
            f(prefix, &CPlayer::baseInternationalCareerStats, i);
            formatToBuffer(prefix, sizeof prefix, "iecs_%d_", int(i));
            f(prefix, &CPlayer::earnedInternationalCareerStats, i);
        }
    }
}

// A stored attribute below this is raised to it.
constexpr uint8_t kLowestAttribute = 50;

} // namespace

void CPlayer::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kOnDiscFields);
    for (const char* name : kHandFlags)
        blob->addField(name, 1);
    addSchemaFields(*blob, kIdentityFields);
    addSchemaFields(*blob, kAttributeFields);
    CPlayerSkills::addKeyedLayout(blob);
    forEachStatsBlock([&](const char* prefix, auto, int32_t) { CPlayerCareerStats::addKeyedLayout(blob, prefix); });
    for (const char* name : kFlagNames)
        blob->addField(name, 1);
    addSchemaFields(*blob, kSharingFields);
}

void CPlayer::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kOnDiscFields);
    for (int32_t bit = 0; bit < 3; ++bit)
        writeSchemaFieldBit(blob, buffer, base, kHandFlags[bit], identity.flags, bit);
    writeSchemaFields(blob, buffer, base, &identity, kIdentityFields);
    writeSchemaFields(blob, buffer, base, &attributes, kAttributeFields);
    skills.writeKeyed(blob, buffer, base);
    forEachStatsBlock([&](const char* prefix, auto blocks, int32_t i) {
        (this->*blocks)[i].writeKeyed(prefix, blob, buffer, base);
    });
    for (int32_t bit = 0; bit < 8; ++bit)
        writeSchemaFieldBit(blob, buffer, base, kFlagNames[bit], flags, bit);
    writeSchemaFields(blob, buffer, base, &sharing, kSharingFields);
}

bool CPlayer::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kOnDiscFields);
    identity.flags = 0;
    for (int32_t bit = 0; bit < 3; ++bit)
        sound &= readSchemaFieldBit(blob, buffer, base, kHandFlags[bit], &identity.flags, bit);
    sound &= readSchemaFields(blob, buffer, base, &identity, kIdentityFields);
    sound &= readSchemaFields(blob, buffer, base, &attributes, kAttributeFields);
    for (uint8_t& value : attributes.values)
        if (value < kLowestAttribute)
            value = kLowestAttribute;
    sound &= skills.readKeyed(blob, buffer, base);
    forEachStatsBlock([&](const char* prefix, auto blocks, int32_t i) {
        sound &= (this->*blocks)[i].readKeyed(prefix, blob, buffer, base);
    });
    flags = 0;
    for (int32_t bit = 0; bit < 8; ++bit)
        sound &= readSchemaFieldBit(blob, buffer, base, kFlagNames[bit], &flags, bit);
    sound &= readSchemaFields(blob, buffer, base, &sharing, kSharingFields);
    return sound;
}

void CPlayer::addStringsToBeVerified(CStringVerification* check) const
{
    check->addString(readFixedText(identity.firstname));
    check->addString(readFixedText(identity.surname));
    check->addString(readFixedText(identity.shirtName));
}

void CPlayer::censor()
{
    // The initial alone says nothing a check could object to.
    const char* cursor = identity.firstname;
    const char* end = identity.firstname + sizeof identity.firstname;
    if (cursor < end && *cursor)
        utf8NextCodePoint(&cursor);
    const size_t initial = cursor <= end ? size_t(cursor - identity.firstname) : 0;
    char kept[sizeof identity.firstname] = {};
    memcpy(kept, identity.firstname, initial < sizeof kept ? initial : sizeof kept - 1);
    writeFixedText(identity.firstname, kept);
    const char* placeholder = Localise("CensoredPlayerSurname");
    writeFixedText(identity.surname, placeholder);
    writeFixedText(identity.shirtName, placeholder);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CPlayerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayer, g_CPlayerRegistration);

namespace {

paString luaShortName(const CPlayer& player) { return player.identity.getShortNameString(); }

} // namespace

void luaRegisterCPlayer(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPlayerIdentityRegistration);
    luaRunClassRegistration(scope, g_CPlayerAttributesRegistration);
    luaRunClassRegistration(scope, g_CPlayerSkillsRegistration);
    luaRunClassRegistration(scope, g_CPlayerCareerStatsRegistration);
    luaRunClassRegistration(scope, g_CCricketCharacterVisualConfigRegistration);
    luaBeginClass<CPlayer>(scope, "CPlayer")
        .ownedConstructor<>()
        .field("id", &CPlayer::id)
        .field("onDiscId", &CPlayer::onDiscId)
        .readOnlyField("identity", &CPlayer::identity)
        .readOnlyField("attributes", &CPlayer::attributes)
        .readOnlyField("visual", &CPlayer::visual)
        .readOnlyField("skills", &CPlayer::skills)
        .assignment("set")
        .method("getShortName", luaShortName)
        .constant("INVALID_PLAYER_ID", CPlayer::INVALID_PLAYER_ID)
        .constant("NOT_SHIPPED_ON_DISC", int32_t(CPlayer::NOT_SHIPPED_ON_DISC));
}
