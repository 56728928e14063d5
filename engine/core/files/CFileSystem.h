#pragma once
// The script view of files: the class "CFileSystem" over a paFileSystem, the
// class "CFile" over an open paFile (both non-owning, without constructors)
// and the namespace table "path" (paPath.h). Paths from scripts are checked
// before any call: a zero byte inside one, or more than kMaxPath characters,
// is an argument error rather than a different, cut path.
#include "engine/core/files/paFileSystem.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// What readFileLine found.
enum class paLineRead : int32_t {
    End,  // the end of the file before any byte: no line
    Line, // a line, its terminator consumed (or the end of the file after it)
    Full, // the buffer filled up; the line goes on in the next call
};

// Reads one line into buffer (capacity bytes, no terminating zero written):
// a line ends at LF, CR LF or a lone CR, none of them kept, or at the end of
// the file. The byte after a CR that is not LF is put back with a seek.
paLineRead readFileLine(paFile* file, char* buffer, int32_t capacity, int32_t* length);

PA_LUA_CLASS(paFileSystem, g_CFileSystemClassInfo);
PA_LUA_CLASS(paFile, g_CFileClassInfo);
// CFileSystem, CFile and the table path, on the registration list so that
// derived file systems can run it first.
void luaRegisterCFileSystem(paLuaTableScope& scope);
// The path argument at index: a Lua error when it holds a zero byte or is
// longer than 260 characters.
const char* luaCheckPath(lua_State* L, int index);
extern int32_t g_CFileSystemRegistration;
