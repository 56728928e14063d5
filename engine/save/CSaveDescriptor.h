#pragma once
// Names one save and carries the texts a list of saves shows. Readers and
// writers copy it when they are made, so later changes do not reach them.
#include "engine/core/text/paString.h"
#include "engine/core/time/UTCTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CSaveDescriptor {
public:
    // The folder pattern is the save folder (getSaveFolderPath) followed by
    // "/*"; it is empty when the folder cannot be had, and every operation
    // over such a descriptor fails.
    CSaveDescriptor(const char* saveName, const char* owner, uint32_t version);

    // The save time and the three platform words (an integer, a 0-based
    // controller index or -1, the low 32 bits of a user value); nothing in
    // the save layer reads the words.
    void setCommonProperties(UTCTime saveTime, int32_t value, int32_t controllerIndex, int64_t user);
    void setIconFilename(const paString& name) { iconFilename = name; }

    paString iconFilename;
    uint32_t ownerHash; // the owner text's interned hash
    paString folderPattern;
    paString saveName; // the file name without ".SAV"
    paString title;    // never written to the file
    paString subTitle;
    paString description;
    paString privateData;
    UTCTime saveTime;
    uint32_t version;
    int32_t platformWords[3] = {-1, -1, -1};
};

PA_LUA_CLASS(CSaveDescriptor, g_CSaveDescriptorClassInfo);
extern int32_t g_CSaveDescriptorRegistration;
void luaRegisterCSaveDescriptor(paLuaTableScope& scope);
