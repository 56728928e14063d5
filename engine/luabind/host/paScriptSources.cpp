/*
 * Turns dotted module names into file bytes and hands them to Lua through an installed table of
 * calls. Both loadModule and readFile go through readModuleText, which picks the package by the
 * text before the first dot, builds a path and fills a Text that lives on the caller's stack. The
 * caller passes those bytes to Lua before the Text goes out of scope. The calls must be installed
 * before anything is pushed, and a package must be mounted before its names resolve.
 */
#include "engine/luabind/host/paScriptSources.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paTextUtil.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

const paScriptLuaCalls* g_lua = nullptr;

const paScriptLuaCalls& lua()
{
    if (!g_lua)
        paFatal("script sources used before the Lua host installed its calls");
    return *g_lua;
}

// Sized for 20 packages (26 slots) at creation.
constexpr int32_t kInitialPackages = 20;

// A builder one character longer than the paths files are opened with, so a
// cut text shows as too long.
struct PathBuilder : paFixedString {
    char storage[paFileSystem::kMaxPath + 2];
    PathBuilder() { init(storage, paFileSystem::kMaxPath + 1); }
    bool fits() const { return length <= paFileSystem::kMaxPath; }
};

// The format must hold exactly one %s, which takes the name.
void pushNilAndMessage(lua_State* L, const char* format, const char* name)
{
    char message[1024];
    formatToBuffer(message, sizeof message, format, name);
    lua().pushNil(L);
    lua().pushString(L, message, stringLength(message));
}

} // namespace

void paSetScriptLuaCalls(const paScriptLuaCalls* calls)
{
    g_lua = calls;
}

// A file's bytes, zero-terminated: in the caller's stack buffer when it fits,
// else in a 16-byte aligned heap block freed with the record.
struct paScriptSources::Text {
    char* stack;
    char* bytes = nullptr;
    int32_t size = 0;
    bool onHeap = false;

    explicit Text(char* stackBuffer) : stack(stackBuffer) {}
    ~Text()
    {
        if (onHeap)
            paFree(bytes);
    }
};

// Being noexcept, a null return makes the new expression yield null without running the
// constructor.
void* paScriptSources::operator new(size_t size) noexcept
{
    return paAlloc(int32_t(size));
}

void paScriptSources::operator delete(void* block)
{
    paFree(block);
}

paScriptSources::paScriptSources() : m_packages(-1)
{
    m_packages.resizeStringKeys(kInitialPackages);
}

paScriptSources::~paScriptSources()
{
    // The folders are released while the slots still exist; the string-key call below deals with
    // the keys.
    for (auto it = m_packages.begin(); it != m_packages.end(); ++it)
        it->folder.release();
    m_packages.freeStringKeys();
}

void paScriptSources::addPackage(const char* packageName, const char* folderName, const char* basePath,
                                 paFileSystem* fileSystem)
{
    paFixedString260 folder;
    folder.assign(basePath);
    folder.appendPath(folderName, '/');
    // The slash is needed because readModuleText appends the rest of the name directly to the
    // folder.
    if (folder.length > 0 && !folder.endsWith("/"))
        folder.appendChar('/');

    const paString name = paString::fromCString(packageName);
    const paString folderText = paString::fromFixedString(folder);
    bool found = false;
    const int32_t index = m_packages.insertStringKey(name, &found);
    // A new slot holds no constructed folder string yet, so it is built in place; a found slot has
    // a live one to assign over.
    Package& package = m_packages.slotAt(index);
    if (found)
        package.folder.assign(folderText);
    else
        new (&package.folder) paString(folderText);
    package.fileSystem = fileSystem;
}

bool paScriptSources::readModuleText(const char* name, int32_t nameLength, const char* extension, Text& text)
{
    const char* dot = static_cast<const char*>(memchr(name, '.', size_t(nameLength)));
    // A name without a dot, or starting with one, names no package.
    if (!dot || dot == name)
        return false;
    const Package* package = m_packages.find(paString::fromChars(name, int32_t(dot - name)));
    if (!package)
        return false;

    PathBuilder path;
    path.assignString(package->folder);
    // Only dots after the folder become slashes, so a folder such as "v1.2/" survives; the
    // extension is added after the loop for the same reason.
    const int32_t restStart = path.length;
    path.appendChars(dot + 1, nameLength - int32_t(dot + 1 - name));
    for (int32_t i = restStart; i < path.length; ++i) {
        if (path.buffer[i] == '.')
            path.buffer[i] = '/';
    }
    path.append(extension);
    if (!path.fits())
        return false;

    paFile* file = package->fileSystem->open(path.buffer, 0, paFileSystem::kModeRead);
    if (!file)
        return false;
    const int64_t size = file->size();
    // The strict upper bound keeps size + 1, with the terminator, within int32_t.
    bool ok = size >= 0 && size < INT32_MAX;
    if (ok) {
        text.size = int32_t(size);
        // 8191 bytes plus the terminator fill the stack buffer; 8192 go to the heap.
        if (text.size < kStackBufferSize) {
            text.bytes = text.stack;
        } else {
            text.bytes = static_cast<char*>(paAllocAligned(text.size + 1, 16));
            text.onHeap = text.bytes != nullptr;
            ok = text.onHeap;
        }
    }
    if (ok) {
        // A short read counts as failure and leaves an empty text.
        ok = file->read(text.bytes, uint32_t(text.size)) == uint32_t(text.size);
        text.bytes[ok ? text.size : 0] = 0;
    }
    paFile::close(file);
    return ok;
}

int paScriptSources::loadModule(lua_State* L, const char* moduleName, bool quiet)
{
    char stack[kStackBufferSize];
    Text text(stack);
    if (!readModuleText(moduleName, int32_t(stringLength(moduleName)), ".lua", text)) {
        // Quiet covers every failure: unknown package, overlong path, missing file or failed read.
        if (quiet)
            return 0;
        pushNilAndMessage(L, "Could not open package %s", moduleName);
        return 2;
    }

    char chunkStorage[2 * paFileSystem::kMaxPath + 1];
    paFixedString chunkName;
    chunkName.init(chunkStorage, int32_t(sizeof chunkStorage) - 1);
    chunkName.assign("@");
    chunkName.append(moduleName);
    // Dots are replaced before ".lua" is added, so the extension keeps its own: "App.FrontEnd"
    // gives "@app\frontend.lua".
    chunkName.replaceChar('.', '\\');
    chunkName.toLower();
    chunkName.append(".lua");

    return lua().loadChunk(L, text.bytes, size_t(text.size), chunkName.buffer) ? 1 : 2;
}

bool paScriptSources::readFile(lua_State* L, const char* fileName)
{
    char stack[kStackBufferSize];
    Text text(stack);
    const char* extension = strrchr(fileName, '.');
    // For "app.data.table.txt" the name passed is "app.data.table"; "app.txt" passes just "app",
    // which has no dot and fails.
    if (!extension || !readModuleText(fileName, int32_t(extension - fileName), extension, text)) {
        pushNilAndMessage(L, "Could not read file %s", fileName);
        return false;
    }
    lua().pushString(L, text.bytes, size_t(text.size));
    return true;
}
