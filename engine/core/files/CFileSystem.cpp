#include "engine/core/files/CFileSystem.h"

#include "engine/core/files/paPath.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "platform/fs/file.h"

#include <cstring>

paLineRead readFileLine(paFile* file, char* buffer, int32_t capacity, int32_t* length)
{
    *length = 0;
    char c = 0;
    while (*length < capacity) {
        if (file->read(&c, 1) != 1)
            return *length > 0 ? paLineRead::Line : paLineRead::End;
        if (c == '\n')
            return paLineRead::Line;
        if (c == '\r') {
            char next = 0;
            if (file->read(&next, 1) == 1 && next != '\n')
                file->seek(-1, paFileSystem::kSeekCurrent);
            return paLineRead::Line;
        }
        buffer[(*length)++] = c;
    }
    return paLineRead::Full;
}

// ---------------------------------------------------------------- Lua classes "CFileSystem", "CFile", table "path"

// A path argument as the file system will see it: no zero byte inside (the
// call would see a shorter path) and no longer than any path it builds.
const char* luaCheckPath(lua_State* L, int index)
{
    size_t length = 0;
    const char* path = luaL_checklstring(L, index, &length);
    if (strlen(path) != length)
        luaL_argerror(L, index, "path holds a zero byte");
    if (length > size_t(paFileSystem::kMaxPath))
        luaL_argerror(L, index, "path longer than 260 characters");
    return path;
}

namespace {

using Path = paLuaChecked<luaCheckPath>;

void createFolder(paFileSystem*, Path path) { plat::createDirectory(path); }

paFile* openFile(paFileSystem* files, Path path, bool write)
{
    return files->open(path, write ? 1 : 0, write ? paFileSystem::kModeWrite : paFileSystem::kModeRead);
}

bool fileExists(paFileSystem* files, Path path) { return files->exists(path); }

void copyFile(paFileSystem*, Path from, Path to) { plat::copyFile(from, to, true); }

// Hand-written: the walk's iterator keeps its queue in its upvalues.
// Upvalues: 1 the pending folders (a table used as a queue), 2 the listing
// file system's userdata, 3 and 4 the queue's first and last index.
int walkStep(lua_State* L)
{
    paFileSystem* files = static_cast<paFileSystem*>(luaCheckSelf(L, &g_CFileSystemClassInfo, lua_upvalueindex(2)));
    lua_Integer head = lua_tointeger(L, lua_upvalueindex(3));
    lua_Integer tail = lua_tointeger(L, lua_upvalueindex(4));
    if (head > tail)
        return 0;
    lua_rawgeti(L, lua_upvalueindex(1), int(head));
    lua_pushnil(L);
    lua_rawseti(L, lua_upvalueindex(1), int(head));
    lua_pushinteger(L, head + 1);
    lua_replace(L, lua_upvalueindex(3));
    const int folderIndex = lua_gettop(L);
    const char* folder = lua_tostring(L, folderIndex);

    paPathText pattern;
    pattern.assign(folder);
    pattern.appendPath("*", '/');
    paFindData data;
    paFindHandle* find = nullptr;
    // A pattern cut to fit would list some other folder.
    if (int32_t(strlen(folder)) + 2 > kPathTextCapacity || !files->findFirst(pattern.buffer, &data, &find)) {
        lua_pushinteger(L, tail + 1);
        lua_replace(L, lua_upvalueindex(3));
        return luaL_error(L, "No such directory: %s", folder);
    }
    lua_newtable(L);
    const int folders = lua_gettop(L);
    lua_newtable(L);
    const int names = lua_gettop(L);
    do {
        if (stringsEqual(data.name, ".") || stringsEqual(data.name, "..") || stringsEqual(data.name, ".svn"))
            continue;
        if (!data.isDirectory) {
            lua_pushstring(L, data.name);
            lua_rawseti(L, names, int(lua_objlen(L, names) + 1));
            continue;
        }
        lua_pushstring(L, data.name);
        lua_rawseti(L, folders, int(lua_objlen(L, folders) + 1));
        paPathText sub;
        sub.assign(folder);
        sub.appendPath(data.name, '/');
        // A sub-folder whose path does not fit is not walked rather than cut.
        if (sub.length < kPathTextCapacity) {
            lua_pushlstring(L, sub.buffer, size_t(sub.length));
            lua_rawseti(L, lua_upvalueindex(1), int(++tail));
        }
    } while (files->findNext(&data, find));
    files->findClose(find);
    lua_pushinteger(L, tail);
    lua_replace(L, lua_upvalueindex(4));
    lua_pushvalue(L, folderIndex);
    lua_pushvalue(L, folders);
    lua_pushvalue(L, names);
    return 3;
}

// The iterator, the root file system and nil: `for folder, folders, files in fs:walk(root)`.
paLuaPushed fileSystemWalk(paFileSystem* files, lua_State* L, Path root)
{
    lua_createtable(L, 4, 0);
    lua_pushstring(L, root);
    lua_rawseti(L, -2, 1);
    luaPushValue<paFileSystem*>(L, files->getRootFileSystem());
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 1);
    lua_pushcclosure(L, walkStep, 4);
    luaPushValue<paFileSystem*>(L, files->getRootFileSystem());
    lua_pushnil(L);
    return paLuaPushed{3};
}

// The whole file from the current position (its size's low 32 bits), as
// many bytes as can be read, gathered in a Lua buffer.
paLuaPushed readWhole(paFile* file, lua_State* L)
{
    uint32_t left = uint32_t(file->size());
    luaL_Buffer text;
    luaL_buffinit(L, &text);
    while (left > 0) {
        char* chunk = luaL_prepbuffer(&text);
        const uint32_t want = left < LUAL_BUFFERSIZE ? left : uint32_t(LUAL_BUFFERSIZE);
        const uint32_t got = file->read(chunk, want);
        luaL_addsize(&text, got);
        if (got < want)
            break;
        left -= got;
    }
    luaL_pushresult(&text);
    return paLuaPushed{1};
}

// Lines of any length, gathered a buffer at a time; nil at the end.
paLuaPushed readLine(paFile* file, lua_State* L)
{
    luaL_Buffer text;
    luaL_buffinit(L, &text);
    bool any = false;
    for (;;) {
        char* chunk = luaL_prepbuffer(&text);
        int32_t length = 0;
        const paLineRead read = readFileLine(file, chunk, LUAL_BUFFERSIZE, &length);
        luaL_addsize(&text, size_t(length));
        if (read == paLineRead::Full) {
            any = true;
            continue;
        }
        luaL_pushresult(&text);
        if (read == paLineRead::End && !any)
            lua_pushnil(L);
        return paLuaPushed{1};
    }
}

void writeText(paFile* file, const char* text) { file->write(text, uint32_t(strlen(text))); }

void writeLine(paFile* file, const char* text)
{
    file->write(text, uint32_t(strlen(text)));
    file->write("\n", 1);
}

// Closed files are freed: their userdata dies with them.
void closeFile(paFile* file)
{
    luaForgetObjectPointer(&g_CFileClassInfo, file);
    paFile::close(file);
}

// Path results are cut to a path's length and pushed with it.
paLuaPushed join(lua_State* L, const char* a, const char* b)
{
    paPathText out;
    pathJoin(out, a, b);
    lua_pushlstring(L, out.buffer, size_t(out.length));
    return paLuaPushed{1};
}

template <void (*Split)(paPathText&, paPathText&, const char*)>
paLuaPushed split(lua_State* L, const char* path)
{
    paPathText head;
    paPathText tail;
    Split(head, tail, path);
    lua_pushlstring(L, head.buffer, size_t(head.length));
    lua_pushlstring(L, tail.buffer, size_t(tail.length));
    return paLuaPushed{2};
}

paLuaPushed splitext(lua_State* L, const char* path)
{
    paPathText out;
    pathExtension(out, path);
    lua_pushlstring(L, out.buffer, size_t(out.length));
    return paLuaPushed{1};
}

} // namespace

paLuaClassInfo g_CFileSystemClassInfo;
paLuaClassInfo g_CFileClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFileSystem, g_CFileSystemRegistration);

void luaRegisterCFileSystem(paLuaTableScope& scope)
{
    luaBeginClass<paFile>(scope, "CFile")
        .method("read", &readWhole)
        .method("readLine", &readLine)
        .method("write", &writeText)
        .method("writeLine", &writeLine)
        .method("close", &closeFile);
    luaBeginClass<paFileSystem>(scope, "CFileSystem")
        .method("createFolder", &createFolder)
        .method("fopen", &openFile)
        .method("fexists", &fileExists)
        .method("fcopy", &copyFile)
        .method("walk", &fileSystemWalk);
    paLuaTableScope path = scope.openSubTable("path");
    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(join),
        luaFunctionEntry("split", &split<pathSplit>),
        luaFunctionEntry("splitreverse", &split<pathSplitReverse>),
        PA_LUA_FUNCTION(splitext),
    };
    luaAddFunctions(path, functions);
}
