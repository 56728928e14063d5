#include "engine/core/files/paHomeFolders.h"

#include "engine/core/files/paFileSystem.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "platform/fs/file.h"
#include "platform/sys/folders.h"

#include <cstring>

namespace {

constexpr const char* kTitle = "Tervalon";

// Appends "/part" and creates the folder when it is missing. False when the
// result would not fit.
bool appendFolder(paFixedString& path, const char* part)
{
    const int32_t before = path.length;
    path.appendChar('/');
    path.append(part);
    if (path.length != before + 1 + int32_t(strlen(part)) || path.length > paFileSystem::kMaxPath)
        return false;
    bool isDirectory = false;
    if (!plat::getFileAttributes(path.c_str(), &isDirectory))
        plat::createDirectory(path.c_str());
    return true;
}

// The shell folder (or, with no home at all, the current folder) followed by
// the parts, each created in turn.
bool buildPath(paFixedString& out, bool (*shellFolder)(char*, size_t), const char* const* parts, int count)
{
    out.clear();
    // Room for any folder the system names, so that a long one is refused
    // below rather than taken for a missing one.
    char base[4096];
    if (!shellFolder(base, sizeof base) && !plat::currentDirectory(base, sizeof base))
        return false;
    int32_t length = int32_t(strlen(base));
    if (length == 1 && base[0] == '/')
        length = 0; // the parts bring their own separators
    out.appendChars(base, length);
    bool fits = out.length == length;
    for (int i = 0; fits && i < count; ++i)
        fits = appendFolder(out, parts[i]);
    if (!fits)
        out.clear();
    return fits;
}

} // namespace

bool getHomeFolderPath(paFixedString& out, bool textures)
{
    const char* const parts[] = {"My Games", kTitle, "textures"};
    return buildPath(out, plat::documentsFolder, parts, textures ? 3 : 2);
}

bool getSaveFolderPath(paFixedString& out)
{
    out.clear();
    char base[4096];
    if (!plat::dataFolder(base, sizeof base))
        return false;
    out.append(base);
    out.append("/tervalon/saves");
    if (out.length != int32_t(strlen(base)) + 15 || out.length > paFileSystem::kMaxPath) {
        out.clear();
        return false;
    }
    // Each missing folder from the root inward; what exists is left as it is.
    for (int32_t i = 1; i <= out.length; ++i) {
        if (i < out.length && out.buffer[i] != '/')
            continue;
        const char kept = out.buffer[i];
        out.buffer[i] = 0;
        bool isDirectory = false;
        if (!plat::getFileAttributes(out.buffer, &isDirectory))
            plat::createPrivateDirectory(out.buffer);
        out.buffer[i] = kept;
    }
    return true;
}

bool getScreenshotFolderPath(paFixedString& out)
{
    const char* const parts[] = {kTitle};
    return buildPath(out, plat::picturesFolder, parts, 1);
}

// ---------------------------------------------------------------- Lua table "CHomeFolder"

PA_LUA_REGISTRATION(luaRegisterCHomeFolder, g_CHomeFolderRegistration);

namespace {

paLuaOptional<paString> homeFolderForScripts()
{
    paFixedString260 path;
    paLuaOptional<paString> result;
    result.present = getHomeFolderPath(path, false);
    if (result.present)
        result.value = paString::fromFixedString(path);
    return result;
}

} // namespace

void luaRegisterCHomeFolder(paLuaTableScope& scope)
{
    paLuaTableScope table = scope.openSubTable("CHomeFolder");
    luaAddFunction(table, "get", &homeFolderForScripts);
}
