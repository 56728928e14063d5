#pragma once
// The managers' default-data files: read whole from "defaultdata/<name>" of
// the engine's file system, and the editor copy written to
// "intermediate/common/defaultdata/<name>". The game cannot run without its
// default data, so a file that cannot be read is a fatal stop naming it.
#include "engine/core/base/paLog.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"

#include <cstdint>

class CEngineServices;
class paFileSystem;
struct lua_State;

// The whole of "defaultdata/<fileName>" in a zero-filled buffer the caller
// owns. A null file system, or a file that is missing, cannot be opened or
// reads short, is fatal.
CDataBuffer* paReadDefaultDataFile(paFileSystem* files, const char* fileName);
// The same for any shipped file by its whole path ("metagame/qvp_points").
CDataBuffer* paReadShippedFile(paFileSystem* files, const char* path);

// Writes size bytes of the buffer as "intermediate/common/defaultdata/
// <fileName>" (created or truncated). False, and logged, when the file
// cannot be opened or takes fewer bytes: editors and the pack tool must
// not believe unsaved data saved.
bool paWriteDefaultDataCopy(paFileSystem* files, const char* fileName, const CDataBuffer& buffer);

// A default-data file a manager keeps while it is loaded in slices: released
// when the load ends (or another begins, or the manager goes), and a
// script's handle to it dead from then on.
class paKeptDefaultData {
public:
    paKeptDefaultData() = default;
    paKeptDefaultData(const paKeptDefaultData&) = delete;
    paKeptDefaultData& operator=(const paKeptDefaultData&) = delete;
    ~paKeptDefaultData() { release(); }
    // Keeps the buffer (releasing one kept before) and answers it.
    CDataBuffer* keep(CDataBuffer* buffer);
    void release();

private:
    CDataBuffer* m_buffer = nullptr; // lifetime: owned while a load runs
};

// The engine's "file" for a script's loadDefaults or saveDefaults; a Lua
// error naming the method when the engine has none.
paFileSystem* luaDefaultDataFiles(lua_State* L, CEngineServices* engine, const char* method);

// The scripts' loadDefaults(engine) and saveDefaults(engine) of a manager
// with loadDefaults(files) and saveDefaults(files); save answers whether
// the editor copy was written.
template <class Manager>
void luaManagerLoadDefaults(Manager& manager, lua_State* L, CEngineServices* engine)
{
    manager.loadDefaults(luaDefaultDataFiles(L, engine, "loadDefaults"));
}
template <class Manager>
bool luaManagerSaveDefaults(Manager& manager, lua_State* L, CEngineServices* engine)
{
    return manager.saveDefaults(luaDefaultDataFiles(L, engine, "saveDefaults"));
}

// The other two forms of default-data file. The record table (players,
// clubs) is paProfileRecordTable's. Record gives static
// addKeyedLayout(blob), writeKeyed(blob, buffer, base) const and
// readKeyed(blob, buffer, base), false when a stored field is at fault.

// A manager's own keyed record: its header, then its data. False (logged)
// when the file is damaged; what the manager read by then is its own rule.
template <class Record>
bool paLoadDefaultRecord(paFileSystem* files, const char* fileName, Record* record)
{
    CDataBuffer* buffer = paReadDefaultDataFile(files, fileName);
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer, 0);
    const bool sound = header != paKeyedBlob::kError && record->readKeyed(stored, buffer, header);
    delete buffer;
    if (!sound)
        paLogLine("default data: \"%s\" is damaged", fileName);
    return sound;
}

template <class Record>
bool paSaveDefaultRecord(paFileSystem* files, const char* fileName, const Record& record)
{
    paKeyedBlob layout;
    Record::addKeyedLayout(&layout);
    CDataBuffer buffer(layout.headerSize() + int32_t(layout.getDataSize()));
    const int32_t header = layout.writeHeader(&buffer, 0);
    record.writeKeyed(layout, &buffer, header);
    return paWriteDefaultDataCopy(files, fileName, buffer);
}

// A fixed run: the element layout's header, then exactly N elements, each
// at the element size the stored header declares; no count. False (logged,
// nothing read) when the elements do not fit the file.
template <class Element, int32_t N>
bool paLoadDefaultRun(paFileSystem* files, const char* fileName, Element (&elements)[N])
{
    CDataBuffer* buffer = paReadDefaultDataFile(files, fileName);
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer, 0);
    const int64_t stride = stored.getDataSize();
    bool sound = header != paKeyedBlob::kError && stride > 0 && header + N * stride <= int64_t(buffer->size);
    for (int32_t i = 0; sound && i < N; ++i)
        sound = elements[i].readKeyed(stored, buffer, header + int32_t(i * stride));
    delete buffer;
    if (!sound)
        paLogLine("default data: \"%s\" is damaged", fileName);
    return sound;
}

template <class Element, int32_t N>
bool paSaveDefaultRun(paFileSystem* files, const char* fileName, const Element (&elements)[N])
{
    paKeyedBlob layout;
    Element::addKeyedLayout(&layout);
    const int32_t stride = int32_t(layout.getDataSize());
    CDataBuffer buffer(layout.headerSize() + N * stride);
    const int32_t header = layout.writeHeader(&buffer, 0);
    for (int32_t i = 0; i < N; ++i)
        elements[i].writeKeyed(layout, &buffer, header + i * stride);
    return paWriteDefaultDataCopy(files, fileName, buffer);
}
