#pragma once
// Where Lua scripts come from. Scripts ship in named packages, each a folder
// in some file system; the script sources map a package name to its folder
// and file system and turn a dotted module name ("app.frontend") into a file
// to read and a Lua chunk to load.
//
// Module "core.foundation.class" is the file foundation/class.lua in the
// core package's folder, loaded under the chunk name "@core\foundation\class.lua"
// (lower case, backslashes: the form error positions and the debugger use).
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"

#include <cstddef>
#include <cstdint>

struct lua_State;
class paFileSystem;

// The Lua calls the script sources make, installed by the Lua host.
struct paScriptLuaCalls {
    // Compiles size bytes of text as a chunk named chunkName
    // (luaL_loadbuffer). True leaves the chunk on the stack; false (a syntax
    // error) leaves nil and the error message.
    bool (*loadChunk)(lua_State* L, const char* text, size_t size, const char* chunkName);
    void (*pushNil)(lua_State* L);
    // Pushes size bytes as one Lua string.
    void (*pushString)(lua_State* L, const char* text, size_t size);
};

// The calls are kept by address; null uninstalls them.
void paSetScriptLuaCalls(const paScriptLuaCalls* calls);

class paScriptSources {
public:
    // Files below this size are read into a stack buffer.
    static constexpr int32_t kStackBufferSize = 8192;

    paScriptSources();
    virtual ~paScriptSources();
    paScriptSources(const paScriptSources&) = delete;
    paScriptSources& operator=(const paScriptSources&) = delete;

    // Script sources live in the global heap; null when it has no room.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Mounts (or mounts again, replacing) a package: its folder is the base
    // path and the folder name joined by one '/', ending in '/' unless empty.
    // The file system is not owned.
    void addPackage(const char* packageName, const char* folderName, const char* basePath, paFileSystem* fileSystem);

    // Loads a module as a chunk. Returns the number of values pushed: 1 (the
    // chunk), 2 (nil and a message: a syntax error, or "Could not open
    // package <name>" when the module is not found), or 0 when it is not
    // found and quiet is set.
    virtual int loadModule(lua_State* L, const char* moduleName, bool quiet);
    // Reads a file named like a module followed by its extension
    // ("app.data.table.txt" is data/table.txt in the app package). Pushes its
    // bytes as one string and returns true, or pushes nil and "Could not read
    // file <name>" and returns false.
    virtual bool readFile(lua_State* L, const char* fileName);

    // The bodies of the natives loadPackage and loadFile: the number of
    // results they return.
    int loadPackage(lua_State* L, const char* moduleName, bool quiet) { return loadModule(L, moduleName, quiet); }
    int loadFile(lua_State* L, const char* fileName) { return readFile(L, fileName) ? 1 : 2; }

private:
    struct Package {
        paString name;
        paString folder; // ends in '/', or empty
        paFileSystem* fileSystem;
    };
    struct Text;

    // Locates the module's file (the rest of the name after the package, with
    // '.' turned into '/', then the extension) and reads it whole.
    bool readModuleText(const char* name, int32_t nameLength, const char* extension, Text& text);

    paHashMap<Package, paStringKey> m_packages;
};
