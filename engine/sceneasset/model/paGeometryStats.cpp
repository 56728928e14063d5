/*
 * Turns a geometry list into a table of text and writes it to a file. The model route builds the
 * list, sorts it, passes it to the table writer and destroys it whether or not the write
 * succeeded. The table is gathered in one heap buffer so that the file sees a single write. The
 * Lua part at the end offers the model route as a method of the asset manager.
 */
#include "engine/sceneasset/model/paGeometryStats.h"

#include "engine/asset/paAssetManager.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/model/paGeometryList.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kTextCapacity = 65536;
constexpr int32_t kRowCapacity = 1024;

// The text being built: rows are cut at kRowCapacity, the whole at
// kTextCapacity.
struct TextBuilder {
    // Must point at kTextCapacity bytes; writeGeometryList allocates and frees them.
    char* text;
    int32_t length;

    void row(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[kRowCapacity];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        // One byte is kept back for the terminator. At length 65530 there is room for 5, so a row
        // of 20 characters is cut to 5, and later rows add nothing.
        const int32_t room = kTextCapacity - 1 - length;
        // Measures what was stored, because vsnprintf returns the length the uncut row would have
        // had.
        const int32_t n = int32_t(strnlen(line, sizeof line));
        const int32_t taken = n < room ? n : room;
        memcpy(text + length, line, size_t(taken));
        length += taken;
        text[length] = '\0';
    }
};

int64_t kilobytes(int64_t bytes)
{
    // Rounds down: 1023 bytes give 0 and 38000 give 37. Rows are rounded separately, so they need
    // not add up to their group's figure.
    return bytes >> 10;
}

} // namespace

bool writeGeometryStats(paFile* file, CModel* model)
{
    if (!file)
        return false;
    paGeometryList* list = paGeometryList::build(model);
    if (!list)
        return false;
    // Must come before writing, as writeGeometryList keeps the order it is given.
    list->sort();
    const bool written = writeGeometryList(file, *list);
    list->destroy();
    return written;
}

bool writeGeometryList(paFile* file, const paGeometryList& list)
{
    TextBuilder out{static_cast<char*>(paAlloc(kTextCapacity)), 0};
    out.text[0] = '\0';
    out.row("%s - Geometry List (PC)\n", list.getName().c_str());
    out.row("Node|kb|Vertex Count|Index Count|Vertex Type|Vertex Size|Index Type\n");
    out.row("300|8|16|16|45|16|16\n");
    out.row("s|i|i|i|s|i|s\n");
    // The total and the group rows start with 0 and end after the index count; record rows start
    // with 1 and go on with vertex type, vertex size and index type.
    out.row("0|Total|%" PRId64 "|%" PRId64 "|%" PRId64 "\n", kilobytes(list.getTotalBytes()), list.getTotalVertices(),
            list.getTotalIndices());
    for (int32_t g = 0; g < list.getGroupCount(); ++g) {
        const paGeometryGroup& group = list.getGroup(g);
        out.row("0|%s|%" PRId64 "|%" PRId64 "|%" PRId64 "\n", group.name.c_str(), kilobytes(group.getBytes()),
                group.getVertexCount(), group.getIndexCount());
        for (const paGeometryRecord* record : group.records) {
            const paString vertexType = geometryVertexTypeText(record->streamCounts);
            out.row("1|%s|%" PRId64 "|%d|%d|%s|%d|%s\n", record->name.c_str(), kilobytes(record->getBytes()),
                    record->vertexCount, record->indexCount, vertexType.c_str(), record->vertexSize,
                    geometryIndexTypeText(record->indexSize));
        }
    }
    // The length leaves out the terminator, so no zero byte reaches the file.
    const bool written = file->write(out.text, uint32_t(out.length)) == uint32_t(out.length);
    paFree(out.text);
    return written;
}

// ---- Lua ------------------------------------------------------------------------

PA_LUA_REGISTRATION(luaRegisterWriteGeometryStats, g_WriteGeometryStatsRegistration);

namespace {

// A model or nil; a state that has not bound the model class yet refuses
// any other value.
CModel* modelArgument(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index))
        return nullptr;
    // luaL_argerror does not return, so the check below runs only with a bound class.
    if (!g_CModelClassInfo.name)
        luaL_argerror(L, index, "CModel expected (no model class is bound)");
    return static_cast<CModel*>(luaCheckClassArgument(L, &g_CModelClassInfo, index));
}

// manager:writeGeometryStats(file, model) -> bool; a nil model answers false.
bool luaWriteGeometryStats(paAssetManager*, paFile* file, paLuaChecked<modelArgument> model)
{
    return writeGeometryStats(file, model);
}

} // namespace

void luaRegisterWriteGeometryStats(paLuaTableScope& scope)
{
    // Run first because the method is added to the class this registration sets up.
    luaRunClassRegistration(scope, g_CAssetManagerRegistration);
    lua_State* L = scope.state();
    luaPushClassMetatable(&g_CAssetManagerClassInfo, L);
    paLuaClass<paAssetManager>(L, &g_CAssetManagerClassInfo, nullptr)
        .method("writeGeometryStats", &luaWriteGeometryStats);
}
