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
        .flagBit<&CPlayerIdentity::flags, CPlayerIdentity::kBatRightHanded>("batRightHanded")
        .flagBit<&CPlayerIdentity::flags, CPlayerIdentity::kBowlRightHanded>("bowlRightHanded")
        .flagBit<&CPlayerIdentity::flags, CPlayerIdentity::kBowlExertion>("bowlExertion")
        .assignment("set")
        .method("getShortName", &CPlayerIdentity::getShortNameString)
        .poolByCopy();
}
