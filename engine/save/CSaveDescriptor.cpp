/*
 * Builds the description of one save and lets scripts create and fill it. The constructor fixes
 * the name, owner hash, version and folder pattern; the time and platform words come later through
 * setCommonProperties. Scripts reach the same constructor through constructDescriptor, which
 * checks its arguments first.
 */
#include "engine/save/CSaveDescriptor.h"

#include "engine/core/files/paHomeFolders.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"

// A null name or owner counts as empty text.
CSaveDescriptor::CSaveDescriptor(const char* name, const char* owner, uint32_t formatVersion)
    : ownerHash(paString::fromCString(owner ? owner : "").hash()),
      saveName(paString::fromCString(name ? name : "")),
      version(formatVersion)
{
    paFixedString260 folder;
    if (getSaveFolderPath(folder)) {
        folder.append("/*");
        folderPattern = paString::fromFixedString(folder);
    }
}

void CSaveDescriptor::setCommonProperties(UTCTime time, int32_t value, int32_t controllerIndex, int64_t user)
{
    saveTime = time;
    platformWords[0] = value;
    platformWords[1] = controllerIndex;
    // Going through unsigned keeps just the low half: 4294967301 (2^32 + 5) is stored as 5, and -1
    // stays -1.
    platformWords[2] = int32_t(uint32_t(uint64_t(user)));
}

// ---------------------------------------------------------------- Lua class "CSaveDescriptor"

namespace {

using paLuaVersion = paLuaRange<0, UINT32_MAX, "the version is a whole number from 0 to 2^32 - 1">;

// The version is range-checked before anything is built (an argument error
// unwinds past constructors).
void constructDescriptor(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    // A missing or nil argument raises a Lua error here, so the constructor never gets null from a
    // script.
    const char* name = luaL_checkstring(L, 2);
    const char* owner = luaL_checkstring(L, 3);
    const paLuaVersion version = luaCheckArgument<paLuaVersion>(L, 4);
    const paLuaCurrentState current(L);
    ::new (storage) CSaveDescriptor(name, owner, uint32_t(version.value));
    // Marked only once the constructor has finished, so an argument error above leaves no instance
    // marked as owning an unbuilt descriptor.
    luaMarkInstanceOwned(L, instance);
}

void setCommonProperties(CSaveDescriptor& descriptor, UTCTime time, int32_t value, paLuaOptional<paLuaIndex> index,
                         int64_t user)
{
    // An omitted index becomes -1, the value the platform words start with.
    descriptor.setCommonProperties(time, value, index.present ? index.value.value : -1, user);
}

} // namespace

paLuaClassInfo g_CSaveDescriptorClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSaveDescriptor, g_CSaveDescriptorRegistration);

void luaRegisterCSaveDescriptor(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_LargeIntRegistration);
    // The save name and version are not bound as fields, so a script chooses them only when
    // constructing.
    luaBeginClass<CSaveDescriptor>(scope, "CSaveDescriptor")
        .ownedConstructor(constructDescriptor, 3)
        .method("setCommonProperties", setCommonProperties)
        .method("setIconFilename", &CSaveDescriptor::setIconFilename)
        .field("title", &CSaveDescriptor::title)
        .field("subTitle", &CSaveDescriptor::subTitle)
        .field("description", &CSaveDescriptor::description)
        .field("privateData", &CSaveDescriptor::privateData);
}
