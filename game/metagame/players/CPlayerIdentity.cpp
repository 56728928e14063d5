#include "game/metagame/players/CPlayerIdentity.h"

#include "engine/core/math/random/paRandom.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/core/text/paUtf8.h"
#include "engine/luabind/paLuaBind.h"

namespace {

bool identityIsBlank(char c) { return c == ' ' || c == '\t'; }

// Appends "%c. " for the first character of each word of the first name, or
// of the first word only; a character is a whole UTF-8 sequence, so an
// accented initial stays one character.
void identityAppendInitials(const CPlayerIdentity& identity, paFixedString* text, bool everyWord)
{
    const char* cursor = identity.firstname;
    const char* end = identity.firstname + fixedTextLength(identity.firstname, int32_t(sizeof identity.firstname));
    bool inWord = false;
    while (cursor < end) {
        if (identityIsBlank(*cursor)) {
            inWord = false;
            ++cursor;
            continue;
        }
        const char* start = cursor;
        utf8NextCodePoint(&cursor);
        if (cursor > end || cursor <= start)
            cursor = start + 1;
        if (!inWord) {
            text->appendChars(start, int32_t(cursor - start));
            text->append(". ");
            if (!everyWord)
                return;
        }
        inWord = true;
    }
}

void identityAppendSurname(const CPlayerIdentity& identity, paFixedString* text)
{
    text->appendChars(identity.surname, int32_t(fixedTextLength(identity.surname, int32_t(sizeof identity.surname))));
}

template <int32_t Capacity, void (CPlayerIdentity::*Build)(paFixedString*) const>
paString identityNameString(const CPlayerIdentity& identity)
{
    char storage[Capacity + 1];
    paFixedString text;
    text.init(storage, Capacity);
    (identity.*Build)(&text);
    return paString::fromFixedString(text);
}

} // namespace

void CPlayerIdentity::getFullName(paFixedString* text) const
{
    text->clear();
    text->appendChars(firstname, int32_t(fixedTextLength(firstname, int32_t(sizeof firstname))));
    text->appendChar(' ');
    identityAppendSurname(*this, text);
}

void CPlayerIdentity::getShortName(paFixedString* text) const
{
    text->clear();
    identityAppendInitials(*this, text, false);
    identityAppendSurname(*this, text);
}

void CPlayerIdentity::getScorecardName(paFixedString* text) const
{
    text->clear();
    identityAppendInitials(*this, text, true);
    identityAppendSurname(*this, text);
}

paString CPlayerIdentity::getFullNameString() const
{
    return identityNameString<kFullNameCapacity, &CPlayerIdentity::getFullName>(*this);
}

paString CPlayerIdentity::getShortNameString() const
{
    return identityNameString<kShortNameCapacity, &CPlayerIdentity::getShortName>(*this);
}

paString CPlayerIdentity::getScorecardNameString() const
{
    return identityNameString<kShortNameCapacity, &CPlayerIdentity::getScorecardName>(*this);
}

void CPlayerIdentity::randomise(Random& random)
{
    setFlag(kBatRightHanded, random.nextFloat01() > 0.5);
    setFlag(kBowlRightHanded, random.nextFloat01() > 0.5);
    setFlag(kBowlExertion, random.nextFloat01() > 0.5);
    commentaryNickname = uint16_t(random.nextIntBelow(COMMENTARY_NICKNAME_COUNT));
    commentaryName = uint16_t(random.nextIntBelow(COMMENTARY_NAME_COUNT));
    voice = uint8_t(random.nextIntBelow(VOICE_COUNT - 1) + 1);
    bowlType = uint8_t(random.nextIntBelow(4));
    age = uint8_t(random.nextIntBelow(MAX_AGE - 1) + 1);
    nationality = uint8_t(random.nextIntBelow(191));
    mentality = uint8_t(random.nextIntBelow(5));
    shirtNumber = uint8_t(random.nextIntBelow(99));
}

const char* CPlayerIdentity::getBowlerTypeString(int32_t type, bool rightArm)
{
    switch (type) {
    case BowlerTypeFast:
        return "Fast";
    case BowlerTypeFastMedium:
        return "FastMedium";
    case BowlerTypeSlow:
        return "Medium";
    case BowlerTypeWristSpin:
        return rightArm ? "LegSpin" : "OrthodoxSpin";
    case BowlerTypeFingerSpin:
        return rightArm ? "OffSpin" : "ChinamanSpin";
    default:
        return "";
    }
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CPlayerIdentityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerIdentity, g_CPlayerIdentityRegistration);

void luaRegisterCPlayerIdentity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_BowlerTypesRegistration);
    luaRunClassRegistration(scope, g_PlayerMentalityRegistration);
    luaRunClassRegistration(scope, g_CHandEnumRegistration);
    luaRunClassRegistration(scope, g_RandomRegistration);
    luaBeginClass<CPlayerIdentity>(scope, "CPlayerIdentity")
        .ownedConstructor<>()
        .fixedText<&CPlayerIdentity::firstname>("firstname")
        .fixedText<&CPlayerIdentity::surname>("surname")
        .fixedText<&CPlayerIdentity::shirtName>("shirtName")
        .field("commentaryNickname", &CPlayerIdentity::commentaryNickname)
        .field("commentaryName", &CPlayerIdentity::commentaryName)
        .field("voice", &CPlayerIdentity::voice)
        .field("bowlType", &CPlayerIdentity::bowlType)
        .field("age", &CPlayerIdentity::age)
        .field("nationality", &CPlayerIdentity::nationality)
        .field("mentality", &CPlayerIdentity::mentality)
        .field("shirtNumber", &CPlayerIdentity::shirtNumber)
        .flagBit<&CPlayerIdentity::flags, CPlayerIdentity::kBatRightHanded>("batRightHanded")
        .flagBit<&CPlayerIdentity::flags, CPlayerIdentity::kBowlRightHanded>("bowlRightHanded")
        .flagBit<&CPlayerIdentity::flags, CPlayerIdentity::kBowlExertion>("bowlExertion")
        .assignment("set")
        .method("randomise", &CPlayerIdentity::randomise)
        .method("getShortName", &CPlayerIdentity::getShortNameString)
        .method("getScorecardName", &CPlayerIdentity::getScorecardNameString)
        .method("getFullName", &CPlayerIdentity::getFullNameString)
        .method("bowlPace", &CPlayerIdentity::bowlsPace)
        .method("bowlSpin", &CPlayerIdentity::bowlsSpin)
        .method("bowlWristSpin", &CPlayerIdentity::bowlsWristSpin)
        .method("getBowlerType", &CPlayerIdentity::getBowlerType)
        .method("setBowlerType", &CPlayerIdentity::setBowlerType)
        .method("setBowlingHandedness", &CPlayerIdentity::setBowlingHandedness)
        .method("setBattingHandedness", &CPlayerIdentity::setBattingHandedness)
        .method("setMentality", &CPlayerIdentity::setMentality)
        .function("getBowlerTypeString", &CPlayerIdentity::getBowlerTypeString)
        .function("getBowlerTypeIsPace", &CPlayerIdentity::getBowlerTypeIsPace)
        .number("MIN_AGE", CPlayerIdentity::MIN_AGE)
        .number("MAX_AGE", CPlayerIdentity::MAX_AGE)
        .number("MAX_LENGTH_FIRST_NAME", CPlayerIdentity::MAX_LENGTH_FIRST_NAME)
        .number("MAX_LENGTH_SURNAME", CPlayerIdentity::MAX_LENGTH_SURNAME)
        .number("MAX_LENGTH_SHIRT_NAME", CPlayerIdentity::MAX_LENGTH_SHIRT_NAME)
        .number("COMMENTARY_NICKNAME_COUNT", CPlayerIdentity::COMMENTARY_NICKNAME_COUNT)
        .number("COMMENTARY_NAME_COUNT", CPlayerIdentity::COMMENTARY_NAME_COUNT)
        .number("VOICE_COUNT", CPlayerIdentity::VOICE_COUNT)
        .poolByCopy();
}
