#include "game/metagame/players/CPlayerIdentity.h"

#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

void CPlayerIdentity::getShortName(paFixedString* text) const
{
    text->clear();
    const size_t length = fixedTextLength(firstname, int32_t(sizeof firstname));
    for (size_t i = 0; i < length; ++i) {
        if (firstname[i] != ' ' && firstname[i] != '\t') {
            text->appendFormat("%c. ", firstname[i]);
            break;
        }
    }
    text->appendChars(surname, int32_t(fixedTextLength(surname, int32_t(sizeof surname))));
}

paString CPlayerIdentity::getShortNameString() const
{
    char storage[65];
    paFixedString text;
    text.init(storage, 64);
    getShortName(&text);
    return paString::fromFixedString(text);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CPlayerIdentityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerIdentity, g_CPlayerIdentityRegistration);

namespace {

template <uint8_t Bit>
bool getFlag(const CPlayerIdentity& identity)
{
    return (identity.flags & Bit) != 0;
}
template <uint8_t Bit>
void setFlag(CPlayerIdentity& identity, bool on)
{
    identity.flags = uint8_t(on ? identity.flags | Bit : identity.flags & ~Bit);
}

} // namespace

void luaRegisterCPlayerIdentity(paLuaTableScope& scope)
{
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
        .property("batRightHanded", &getFlag<CPlayerIdentity::kBatRightHanded>,
                  &setFlag<CPlayerIdentity::kBatRightHanded>)
        .property("bowlRightHanded", &getFlag<CPlayerIdentity::kBowlRightHanded>,
                  &setFlag<CPlayerIdentity::kBowlRightHanded>)
        .property("bowlExertion", &getFlag<CPlayerIdentity::kBowlExertion>, &setFlag<CPlayerIdentity::kBowlExertion>)
        .assignment("set")
        .method("getShortName", &CPlayerIdentity::getShortNameString);
}
