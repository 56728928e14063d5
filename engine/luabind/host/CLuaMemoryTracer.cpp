/*
 * Keeps one history per block as a linked list, newest record first, and a map from the address of
 * each known live block to its history's index. record updates both as blocks are allocated,
 * resized, moved and freed; collect steps the generation number that push stamps on new records;
 * dump writes the names and histories through a buffered writer. Records point at call tree nodes
 * they do not own, so they must be cleared whenever the tree is.
 */
#include "engine/luabind/host/CLuaMemoryTracer.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/core/time/CDateTime.h"
#include "engine/core/time/UTCTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"

#include <climits>
#include <cstring>

paLuaClassInfo g_CLuaMemoryTracerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLuaMemoryTracer, g_CLuaMemoryTracerRegistration);

namespace {

// Used for sizes and for differences of sizes, so both ends are limited.
int32_t clampSize(int64_t size)
{
    return size > INT32_MAX ? INT32_MAX : (size < INT32_MIN ? INT32_MIN : int32_t(size));
}

// Little-endian words through a fixed buffer, flushed when the next value
// does not fit; the first short write fails the whole file.
class ProfileWriter {
public:
    explicit ProfileWriter(paFile* file) : m_file(file), m_buffer(static_cast<uint8_t*>(paAlloc(kSize))) {}
    ~ProfileWriter() { paFree(m_buffer); }
    ProfileWriter(const ProfileWriter&) = delete;
    ProfileWriter& operator=(const ProfileWriter&) = delete;

    void word(uint32_t value)
    {
        // Bytes are split off by shifts, so the file's order does not depend on the processor:
        // 0x01020304 is written as 04 03 02 01.
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        this->bytes(bytes, 4);
    }
    void bytes(const void* data, int32_t count)
    {
        // With 8190 bytes used, a 4-byte word flushes first. Data larger than the whole buffer
        // also gets here first, so what was buffered before it keeps its place in the file.
        if (m_used + count > kSize)
            flush();
        if (count > kSize) {
            writeOut(data, count);
            return;
        }
        memcpy(m_buffer + m_used, data, size_t(count));
        m_used += count;
    }
    // Must be called after the last value: the destructor frees the buffer without writing what is
    // left in it.
    bool finish()
    {
        flush();
        return m_ok;
    }

private:
    static constexpr int32_t kSize = CLuaMemoryTracer::kDumpBufferSize;

    void flush()
    {
        writeOut(m_buffer, m_used);
        m_used = 0;
    }
    void writeOut(const void* data, int32_t count)
    {
        // Once a write falls short m_ok stays false and later writes are skipped.
        if (count > 0 && m_ok && m_file->write(data, uint32_t(count)) != uint32_t(count))
            m_ok = false;
    }

    paFile* m_file;
    uint8_t* m_buffer;
    int32_t m_used = 0;
    bool m_ok = true;
};

struct NameSlot {
    paString key;
    int32_t unused;
};

void writeProfile(ProfileWriter& out, const paLuaCallTree& tree, const paGrowArray<CLuaMemoryTracer::Record*>& histories)
{
    // The map serves as a set, so nodes that share a text give one name entry.
    paHashMap<NameSlot, paStringKey> names;
    for (const paLuaCallNode* node : tree.getNodes()) {
        bool found;
        names.insertStringKey(node->name, &found);
    }
    out.word(uint32_t(names.getCount()));
    for (auto it = names.begin(); it != names.end(); ++it) {
        out.word(it->key.hash());
        out.word(uint32_t(it->key.length()));
        out.bytes(it->key.c_str(), it->key.length());
    }
    out.word(uint32_t(histories.getCount()));
    for (const CLuaMemoryTracer::Record* head : histories) {
        for (const CLuaMemoryTracer::Record* record = head; record; record = record->next) {
            out.word(uint32_t(record->generation));
            out.word(uint32_t(record->kind));
            out.word(uint32_t(record->newSize));
            // Only hashes are written here; the name table above gives their texts. A record one
            // frame below the root takes five words: three fields and two hashes.
            for (const paLuaCallNode* node = record->node; node; node = node->parent)
                out.word(node->name.hash());
        }
        out.word(0xFFFFFFFFu);
    }
}

} // namespace

// After a successful remove the base destructor finds no state and has nothing left to do.
CLuaMemoryTracer::~CLuaMemoryTracer()
{
    // Here, while the records are still this class's to free.
    if (isInstalled() && remove(getState()) != paLuaProfilerError::None)
        paFatal("the Lua memory tracer destroyed while it cannot be removed");
}

paLuaProfilerError CLuaMemoryTracer::install(lua_State* L)
{
    const paLuaProfilerError error = CILuaProfiler::install(L);
    // Only a successful install restarts the count; a refused one leaves the running generation
    // alone.
    if (error == paLuaProfilerError::None)
        m_generation = 0;
    return error;
}

void CLuaMemoryTracer::collect(paLuaHost* host)
{
    if (!isInstalled() || !host)
        return;
    // Frees made by this collection still carry the old generation: the first collect records them
    // under 0, and allocations after it get 1.
    host->fullGc();
    ++m_generation;
}

int32_t CLuaMemoryTracer::findHistory(const void* block) const
{
    const BlockSlot* slot = m_blocks.find(const_cast<void*>(block));
    return slot ? slot->history : -1;
}

void CLuaMemoryTracer::push(int32_t history, int32_t kind, int32_t newSize, paLuaCallNode* node)
{
    Record* record = static_cast<Record*>(paAlloc(int32_t(sizeof(Record))));
    *record = Record{kind, m_generation, newSize, node, m_histories[history]};
    m_histories[history] = record;
}

void CLuaMemoryTracer::mapBlock(void* block, int32_t history)
{
    bool found;
    // found is not needed: the address gets this history whether or not it was mapped before.
    const int32_t index = m_blocks.insertIntKey(block, &found);
    m_blocks.slotAt(index).history = history;
}

void CLuaMemoryTracer::startHistory(void* block, int32_t kind, int32_t newSize, paLuaCallNode* node)
{
    Record** head = m_histories.pushBack();
    if (!head)
        paFatal("the Lua memory tracer cannot grow past %d histories", m_histories.getCount());
    *head = nullptr;
    // The slot was set to null first because push reads it as the older record, which ends the
    // list.
    const int32_t history = m_histories.getCount() - 1;
    push(history, kind, newSize, node);
    mapBlock(block, history);
}

void CLuaMemoryTracer::record(paLuaCallNode* path, void* oldBlock, void* newBlock, size_t oldSize, size_t newSize)
{
    const int32_t size = clampSize(int64_t(newSize));
    // allocate forwards a null block of size 0 without recording it, so newBlock is a real block
    // here.
    if (!oldBlock) {
        paLuaCallTree::add(path, size);
        startHistory(newBlock, kNewBlock, size, path);
        return;
    }
    bool found;
    const int32_t index = m_blocks.lookup(oldBlock, &found);
    if (newSize == 0) {
        // The block was allocated before the install, so it has no history to add to.
        if (!found)
            return;
        // A free changes no size; its path is still recorded.
        push(m_blocks.slotAt(index).history, luaInFullCollection() ? kFreeInCollection : kFree, 0, path);
        // The allocator may hand this address out again, and that block must start a new history.
        // The old one stays in m_histories for the dump.
        m_blocks.eraseAt(index);
        return;
    }
    if (!found) {
        // The earlier size was never counted, so the whole new size is added: an unknown block
        // going from 100 to 150 adds 150, a known one adds 50.
        paLuaCallTree::add(path, size);
        startHistory(newBlock, kResize, size, path);
        return;
    }
    const int32_t history = m_blocks.slotAt(index).history;
    paLuaCallTree::add(path, clampSize(int64_t(newSize) - int64_t(oldSize)));
    push(history, kResize, size, path);
    if (newBlock != oldBlock) {
        // The erase uses the index before mapBlock changes the map.
        m_blocks.eraseAt(index);
        mapBlock(newBlock, history);
    }
}

// Frees the records but not their nodes, which belong to the tree.
void CLuaMemoryTracer::clearRecords()
{
    for (Record* head : m_histories) {
        while (head) {
            Record* next = head->next;
            paFree(head);
            head = next;
        }
    }
    m_histories.clear();
    m_blocks.freeStorage();
}

void CLuaMemoryTracer::formatDumpName(char* out, int32_t size, const CDateTime& time)
{
    // With a four-digit year the name has 28 characters, 29 with its zero, and fits kDumpNameSize.
    // Dumps within the same minute get the same name.
    formatToBuffer(out, size_t(size), "%04d%02d%02d_%02d%02d.garbageprofile", time.year, time.month, time.day,
                   time.hour, time.minute);
}

bool CLuaMemoryTracer::dump(paFileSystem* files)
{
    if (!isInstalled() || !files)
        return false;
    char name[kDumpNameSize];
    formatDumpName(name, kDumpNameSize, UTCTime::toLocalSystemTime(UTCTime::now()));
    paFile* file = files->open(name, 1, paFileSystem::kModeWrite);
    if (!file)
        return false;
    bool written;
    {
        ProfileWriter out(file);
        writeProfile(out, m_tree, m_histories);
        written = out.finish();
    }
    // close comes first in the condition so that the file is closed even when a write failed.
    return paFile::close(file) && written;
}

void luaRegisterCLuaMemoryTracer(paLuaTableScope& scope)
{
    // The base class, which holds install and remove, is registered before the class that names
    // it.
    luaRunClassRegistration(scope, g_CILuaProfilerRegistration);
    luaBeginClass<CLuaMemoryTracer, CILuaProfiler>(scope, "CLuaMemoryTracer")
        .property("active", &CLuaMemoryTracer::isActive)
        .method("dump", &CLuaMemoryTracer::dump)
        .registerVtable();
}
