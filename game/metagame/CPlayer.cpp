#include "game/metagame/CPlayer.h"

#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paString.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/paKeyedFields.h"

#include <cstring>

namespace {

// The identity's one-byte values and their defaults when absent.
struct ByteField {
    const char* name;
    uint8_t CPlayerIdentity::*member;
    uint8_t missing;
};
const ByteField kIdentityBytes[] = {
    {"voice", &CPlayerIdentity::voice, 1},           {"bowlType", &CPlayerIdentity::bowlType, 0},
    {"age", &CPlayerIdentity::age, 24},              {"nationality", &CPlayerIdentity::nationality, 0},
    {"mentality", &CPlayerIdentity::mentality, 0},   {"shirtNumber", &CPlayerIdentity::shirtNumber, 1},
};
const char* const kHandFlags[] = {"batRightHanded", "bowlRightHanded", "bowlExertion"};
const char* const kFlagNames[] = {"flag0", "flag1", "flag2", "flag3", "flag4", "flag5", "flag6", "flag7"};

struct AttributeField {
    const char* name;
    int32_t index;
};
#define TV_ATTRIBUTE_ENTRY(name, index) {#name, index},
const AttributeField kAttributes[] = {TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_ENTRY)};
#undef TV_ATTRIBUTE_ENTRY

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
    blob->addField("onDiscId", 2);
    for (const char* name : kHandFlags)
        blob->addField(name, 1);
    blob->addField("commentaryNickname", 2);
    blob->addField("commentaryName", 2);
    blob->addField("firstname", sizeof identity.firstname);
    blob->addField("surname", sizeof identity.surname);
    blob->addField("shirtName", sizeof identity.shirtName);
    for (const ByteField& field : kIdentityBytes)
        blob->addField(field.name, 1);
    for (const AttributeField& field : kAttributes)
        blob->addField(field.name, 1);
    CPlayerSkills::addKeyedLayout(blob);
    forEachStatsBlock([&](const char* prefix, auto, int32_t) { CPlayerCareerStats::addKeyedLayout(blob, prefix); });
    for (const char* name : kFlagNames)
        blob->addField(name, 1);
    blob->addField("sequenceNumber", 2);
    blob->addField("originalAuthor", 4);
    blob->addField("currentAuthor", 4);
    blob->addField("sharingId", 4);
}

void CPlayer::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeKeyedBe(blob, buffer, base, "onDiscId", onDiscId, 2);
    for (int32_t bit = 0; bit < 3; ++bit)
        writeKeyedBe(blob, buffer, base, kHandFlags[bit], (identity.flags >> bit) & 1, 1);
    writeKeyedBe(blob, buffer, base, "commentaryNickname", identity.commentaryNickname, 2);
    writeKeyedBe(blob, buffer, base, "commentaryName", identity.commentaryName, 2);
    blob.writeField(buffer, base, "firstname", identity.firstname, sizeof identity.firstname);
    blob.writeField(buffer, base, "surname", identity.surname, sizeof identity.surname);
    blob.writeField(buffer, base, "shirtName", identity.shirtName, sizeof identity.shirtName);
    for (const ByteField& field : kIdentityBytes)
        writeKeyedBe(blob, buffer, base, field.name, identity.*field.member, 1);
    for (const AttributeField& field : kAttributes)
        writeKeyedBe(blob, buffer, base, field.name, attributes.values[field.index], 1);
    skills.writeKeyed(blob, buffer, base);
    forEachStatsBlock([&](const char* prefix, auto blocks, int32_t i) {
        (this->*blocks)[i].writeKeyed(prefix, blob, buffer, base);
    });
    for (int32_t bit = 0; bit < 8; ++bit)
        writeKeyedBe(blob, buffer, base, kFlagNames[bit], (flags >> bit) & 1, 1);
    writeKeyedBe(blob, buffer, base, "sequenceNumber", sharing.sequenceNumber, 2);
    writeKeyedBe(blob, buffer, base, "originalAuthor", uint32_t(sharing.originalAuthor), 4);
    writeKeyedBe(blob, buffer, base, "currentAuthor", uint32_t(sharing.currentAuthor), 4);
    writeKeyedBe(blob, buffer, base, "sharingId", uint32_t(sharing.sharingId), 4);
}

bool CPlayer::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readKeyedU16(blob, buffer, base, "onDiscId", &onDiscId, NOT_SHIPPED_ON_DISC);
    identity.flags = 0;
    for (int32_t bit = 0; bit < 3; ++bit) {
        uint8_t on = 0;
        sound &= readKeyedFlag(blob, buffer, base, kHandFlags[bit], &on);
        identity.flags = uint8_t(identity.flags | (on << bit));
    }
    sound &= readKeyedU16(blob, buffer, base, "commentaryNickname", &identity.commentaryNickname, 0);
    sound &= readKeyedU16(blob, buffer, base, "commentaryName", &identity.commentaryName, 0);
    sound &= readKeyedRaw(blob, buffer, base, "firstname", identity.firstname, sizeof identity.firstname);
    sound &= readKeyedRaw(blob, buffer, base, "surname", identity.surname, sizeof identity.surname);
    sound &= readKeyedRaw(blob, buffer, base, "shirtName", identity.shirtName, sizeof identity.shirtName);
    for (const ByteField& field : kIdentityBytes)
        sound &= readKeyedU8(blob, buffer, base, field.name, &(identity.*field.member), field.missing);
    for (const AttributeField& field : kAttributes) {
        uint8_t& value = attributes.values[field.index];
        sound &= readKeyedU8(blob, buffer, base, field.name, &value, 0);
        if (value < kLowestAttribute)
            value = kLowestAttribute;
    }
    sound &= skills.readKeyed(blob, buffer, base);
    forEachStatsBlock([&](const char* prefix, auto blocks, int32_t i) {
        sound &= (this->*blocks)[i].readKeyed(prefix, blob, buffer, base);
    });
    flags = 0;
    for (int32_t bit = 0; bit < 8; ++bit) {
        uint8_t on = 0;
        sound &= readKeyedFlag(blob, buffer, base, kFlagNames[bit], &on);
        flags = uint8_t(flags | (on << bit));
    }
    sound &= readKeyedU16(blob, buffer, base, "sequenceNumber", &sharing.sequenceNumber, 0);
    sound &= readKeyedI32(blob, buffer, base, "originalAuthor", &sharing.originalAuthor, -1);
    sound &= readKeyedI32(blob, buffer, base, "currentAuthor", &sharing.currentAuthor, -1);
    sound &= readKeyedI32(blob, buffer, base, "sharingId", &sharing.sharingId, -1);
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CPlayerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayer, g_CPlayerRegistration);

namespace {

void playerLuaSetPlayer(CPlayer& player, const CPlayer& other)
{
    player = other;
}
paString luaShortName(const CPlayer& player) { return player.identity.getShortNameString(); }

} // namespace

void luaRegisterCPlayer(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPlayerIdentityRegistration);
    luaRunClassRegistration(scope, g_CPlayerAttributesRegistration);
    luaRunClassRegistration(scope, g_CPlayerSkillsRegistration);
    luaRunClassRegistration(scope, g_CCricketCharacterVisualConfigRegistration);
    luaBeginClass<CPlayer>(scope, "CPlayer")
        .ownedConstructor<>()
        .field("id", &CPlayer::id)
        .field("onDiscId", &CPlayer::onDiscId)
        .readOnlyField("identity", &CPlayer::identity)
        .readOnlyField("attributes", &CPlayer::attributes)
        .readOnlyField("visual", &CPlayer::visual)
        .readOnlyField("skills", &CPlayer::skills)
        .method("set", playerLuaSetPlayer)
        .method("getShortName", luaShortName)
        .constant("INVALID_PLAYER_ID", CPlayer::INVALID_PLAYER_ID)
        .constant("NOT_SHIPPED_ON_DISC", int32_t(CPlayer::NOT_SHIPPED_ON_DISC));
}
