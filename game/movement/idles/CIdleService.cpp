/*
 * Turns the group tables that scripts pass in into native groups whose entries refer to animations
 * by id, an index into two parallel name arrays. luaAddGroup reads and checks the whole table
 * first, then hands plain arrays to addGroup, which makes its own checks before it stores
 * anything. Names are appended and not removed, even when a group is replaced, so an id keeps its
 * meaning for the life of the service.
 */
#include "game/movement/idles/CIdleService.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaSortedKeys.h"
#include "engine/luabind/paLuaEnum.h"

#include <cstdio>
#include <cstring>

// The pointer leads into m_groups, so hold it only until the next addGroup: appending a group may
// move the vector's storage, and replacing one overwrites the group in place.
const CIdleService::Group* CIdleService::findGroup(const CIdleGroupName& name) const
{
    for (const NamedGroup& named : m_groups)
        if (named.name == name)
            return &named.group;
    return nullptr;
}

const CIdleService::Group* CIdleService::findGroup(const char* name) const
{
    CIdleGroupName key;
    return key.set(name) ? findGroup(key) : nullptr;
}

const char* CIdleService::getIdleAnimName(int32_t idleId) const
{
    return hasIdle(idleId) ? m_idleAnimNames[size_t(idleId)].c_str() : "";
}

// hasIdle tests only the size of m_idleAnimNames, which covers this array too because addGroup
// appends to both together.
const char* CIdleService::getDurationAnimName(int32_t idleId) const
{
    return hasIdle(idleId) ? m_durationAnimNames[size_t(idleId)].c_str() : "";
}

// The index found is the id itself. The comparison is exact, and a name occurs at most once, since
// addGroup appends it only after this search has failed.
int32_t CIdleService::findIdle(const char* name) const
{
    for (size_t i = 0; i < m_idleAnimNames.size(); ++i)
        if (std::strcmp(m_idleAnimNames[i].c_str(), name) == 0)
            return int32_t(i);
    return -1;
}

bool CIdleService::addGroup(const char* name, const char* const* flavourNames, int32_t flavourCount,
                            bool hasFlavourFlags, uint16_t flavourFlags, const AnimSpec* anims, int32_t animCount)
{
    CIdleGroupName key;
    if (!key.set(name) || flavourCount > kMaxFlavourNames)
        return false;
    // Count the new names first, so a refused group changes nothing.
    int32_t added = 0;
    // Counts a name once even if the list repeats it. With "a" already known, the list a, b, b
    // adds 1: a is found by findIdle, the first b is new and the second matches the earlier entry.
    for (int32_t i = 0; i < animCount; ++i) {
        bool seen = findIdle(anims[i].name) >= 0;
        for (int32_t j = 0; j < i && !seen; ++j)
            seen = std::strcmp(anims[j].name, anims[i].name) == 0;
        added += seen ? 0 : 1;
    }
    // Ids stay within 0 to 254, so they fit a byte and leave 255 free for no idle. A full service
    // still takes a group made up of known animations, as added is then 0.
    if (idleCount() + added > kMaxIdles)
        return false;
    // Built apart from m_groups, with the flavour names set before the first id is handed out, so
    // a return from this loop leaves the service as it was.
    Group group;
    for (int32_t i = 0; i < flavourCount; ++i)
        if (!group.flavourNames[i].set(flavourNames[i]))
            return false;
    group.flavourCount = flavourCount;
    group.hasFlavourFlags = hasFlavourFlags;
    group.flavourFlags = flavourFlags;
    group.entries.reserve(size_t(animCount));
    for (int32_t i = 0; i < animCount; ++i) {
        // Looked up again for each entry because an earlier round may have just added the name. A
        // known idle keeps the duration clip it was first given; a durationAnimation that comes
        // with a later use is not stored.
        int32_t id = findIdle(anims[i].name);
        if (id < 0) {
            id = idleCount();
            m_idleAnimNames.push_back(paString::fromCString(anims[i].name));
            m_durationAnimNames.push_back(
                paString::fromCString(anims[i].durationAnimation ? anims[i].durationAnimation : anims[i].name));
        }
        group.entries.push_back(Entry{uint8_t(id), anims[i].frequency, anims[i].maxLoopCount});
    }
    // A group of the same name is replaced as a whole and nothing is merged. Ids used only by the
    // old group remain taken and still count towards the limit.
    for (NamedGroup& named : m_groups)
        if (named.name == key) {
            named.group = std::move(group);
            return true;
        }
    m_groups.push_back(NamedGroup{key, std::move(group)});
    return true;
}

namespace {

constexpr int32_t kMessageSize = 256;

// The string at the table's field, or null when absent; another type is
// reported in message.
const char* optionalString(lua_State* L, int table, const char* field, char* message, const char* group)
{
    lua_getfield(L, table, field);
    const int type = lua_type(L, -1);
    const char* text = type == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_settop(L, -2); // the table holds the string
    if (type != LUA_TNIL && type != LUA_TSTRING)
        std::snprintf(message, kMessageSize, "idle group %s: \"%s\" must be a string", group, field);
    return text;
}

} // namespace

// Reads the group table with the raw API: its fields are optional, typed by
// hand, and the "anims" keys are sorted before any is used. Errors are
// raised once the native containers are gone.
void CIdleService::luaAddGroup(lua_State* L, const char* name, int table)
{
    luaL_checktype(L, table, LUA_TTABLE);
    // An empty message means no error so far. The later stages test it, so addGroup runs only on a
    // table that was read without error.
    char message[kMessageSize] = {};
    {
        if (std::strlen(name) > size_t(CIdleGroupName::kMaxLength))
            std::snprintf(message, kMessageSize, "idle group name \"%s\" is longer than %d bytes", name,
                          int(CIdleGroupName::kMaxLength));
        std::vector<const char*> flavours;
        const char* flavour = message[0] ? nullptr : optionalString(L, table, "flavourGroupName", message, name);
        if (flavour && flavour[0])
            flavours.push_back(flavour);
        if (!message[0]) {
            lua_getfield(L, table, "flavourGroups");
            if (lua_istable(L, -1)) {
                // Values in the order of their integer keys 1, 2, ...: the order must not be the table's.
                for (int i = 1;; ++i) {
                    // The first missing key ends the list: with values at 1, 2 and 4, only the
                    // first two are read.
                    lua_rawgeti(L, -1, i);
                    if (lua_isnil(L, -1)) {
                        lua_settop(L, -2);
                        break;
                    }
                    if (lua_type(L, -1) == LUA_TSTRING)
                        flavours.push_back(lua_tostring(L, -1));
                    else
                        std::snprintf(message, kMessageSize, "idle group %s: flavourGroups holds a non-string",
                                      name);
                    lua_settop(L, -2);
                }
            }
            lua_settop(L, -2);
        }
        if (!message[0] && flavours.size() > size_t(kMaxFlavourNames))
            std::snprintf(message, kMessageSize, "idle group %s has more than %d flavour groups", name,
                          int(kMaxFlavourNames));
        for (const char* f : flavours)
            if (!message[0] && std::strlen(f) > size_t(CIdleGroupName::kMaxLength))
                std::snprintf(message, kMessageSize, "flavour group name \"%s\" is longer than %d bytes", f,
                              int(CIdleGroupName::kMaxLength));

        bool hasFlags = false;
        uint16_t flags = 0;
        if (!message[0]) {
            lua_getfield(L, table, "flavourFlags");
            if (lua_istable(L, -1)) {
                // Set even for an empty table, so a group with flags of 0 stays distinct from one
                // that gave no flavourFlags.
                hasFlags = true;
                const int flagTable = lua_gettop(L);
                for (int32_t value : {int32_t(kIdleFlavour_Sunglasses), int32_t(kIdleFlavour_Headgear)}) {
                    luaPushEnumerator(L, &g_CIdleFlavourFlagsClassInfo, &value);
                    lua_rawget(L, flagTable);
                    // The key's presence counts, not its value. Sunglasses sets bit 1 (2),
                    // Headgear bit 2 (4), both together 6.
                    if (!lua_isnil(L, -1))
                        flags = uint16_t(flags | (1u << value));
                    lua_settop(L, -2);
                }
            } else if (!lua_isnil(L, -1)) {
                std::snprintf(message, kMessageSize, "idle group %s: \"flavourFlags\" must be a table", name);
            }
            lua_settop(L, -2);
        }

        std::vector<AnimSpec> anims;
        if (!message[0]) {
            lua_getfield(L, table, "anims");
            if (!lua_istable(L, -1)) {
                std::snprintf(message, kMessageSize, "Missing anims table in idle group %s", name);
            } else {
                const int animTable = lua_gettop(L);
                // Names in sorted order, so table order reaches nothing; the
                // key array stays on the stack, holding the names read.
                const int32_t count = luaPushSortedKeys(L, animTable);
                const int keys = lua_gettop(L);
                if (count == kLuaKeysBadType)
                    std::snprintf(message, kMessageSize, "idle group %s: anims maps animation names to tables", name);
                for (int32_t i = 1; i <= count && !message[0]; ++i) {
                    lua_rawgeti(L, keys, i);
                    const char* animName = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
                    if (animName)
                        lua_getfield(L, animTable, animName);
                    const int animIndex = lua_gettop(L);
                    if (!animName || !lua_istable(L, animIndex)) {
                        std::snprintf(message, kMessageSize, "idle group %s: anims maps animation names to tables",
                                      name);
                        break;
                    }
                    AnimSpec anim{animName, 0, 0, nullptr};
                    lua_getfield(L, animIndex, "frequency");
                    if (lua_type(L, -1) != LUA_TNUMBER)
                        std::snprintf(message, kMessageSize, "Missing frequency value for idle anim %s in group %s",
                                      anim.name, name);
                    anim.frequency = float(lua_tonumber(L, -1));
                    lua_getfield(L, animIndex, "maxLoopCount");
                    if (lua_type(L, -1) == LUA_TNUMBER)
                        anim.maxLoopCount = int32_t(lua_tointeger(L, -1));
                    else if (!lua_isnil(L, -1) && !message[0])
                        std::snprintf(message, kMessageSize, "idle anim %s: \"maxLoopCount\" must be a number",
                                      anim.name);
                    if (!message[0])
                        anim.durationAnimation = optionalString(L, animIndex, "durationAnimation", message, name);
                    anims.push_back(anim);
                    // Drops this animation's values but keeps the anims table and the key array,
                    // so the stack does not grow with the number of animations and the borrowed
                    // strings stay reachable until addGroup has read them.
                    lua_settop(L, keys);
                }
            }
        }
        // Name lengths and the flavour count were tested above with their own messages, which
        // leaves the idle limit as the reason to report here.
        if (!message[0] && !addGroup(name, flavours.data(), int32_t(flavours.size()), hasFlags, flags, anims.data(),
                                     int32_t(anims.size())))
            std::snprintf(message, kMessageSize, "idle group %s: a service holds at most %d idle animations", name,
                          int(kMaxIdles));
    }
    // The message goes through %s because it can contain names from the script, and a percent sign
    // in one would otherwise be read as a format.
    if (message[0])
        luaL_error(L, "%s", message);
}

// ---------------------------------------------------------------- Lua classes "CIdleFlavourFlags", "CIdleService"

paLuaClassInfo g_CIdleFlavourFlagsClassInfo;
paLuaClassInfo g_CIdleServiceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIdleService, g_CIdleServiceRegistration);

namespace {

void serviceAddGroup(CIdleService& service, lua_State* L, const char* name, paLuaAny table)
{
    service.luaAddGroup(L, name, table.index);
}
const char* serviceIdleAnimName(const CIdleService& service, int32_t idleId)
{
    // Keeps the low byte: 256 reads as id 0, and -1 becomes 255, which hasIdle refuses, so the
    // result is the empty name.
    return service.getIdleAnimName(int32_t(uint32_t(idleId) & 0xffu));
}

} // namespace

void luaRegisterCIdleService(paLuaTableScope& scope)
{
    paLuaEnumBuilder e;
    luaBeginEnum(scope.state(), e, &g_CIdleFlavourFlagsClassInfo, "CIdleFlavourFlags");
    e.addValue(kIdleFlavour_None, "None").addValue(kIdleFlavour_Sunglasses, "Sunglasses");
    e.addValue(kIdleFlavour_Headgear, "Headgear").setCount(3);
    e.close();
    luaBeginClass<CIdleService>(scope, "CIdleService")
        .ownedConstructor<>()
        .method("addGroup", &serviceAddGroup)
        .method("getIdleAnimName", &serviceIdleAnimName);
}
