/*
 * Names shader parameter collections by index and generation through one table shared by the whole
 * process. of finds or makes a collection's entry, and resolve answers the collection only while
 * the generations agree. Entries are reused but never erased, so an index once given out stays
 * inside the table.
 */
#include "game/movement/body/paShaderParameterRef.h"

#include "engine/luabind/paLuaWatched.h"
#include "engine/render/shaders/CShaderParameterCollection.h"

#include <memory>
#include <vector>

namespace {

struct Entry {
    std::unique_ptr<paLuaWatched<CShaderParameterCollection>> watched;
    uint32_t generation;
};

std::vector<Entry>& entries()
{
    static std::vector<Entry> table;
    return table;
}

} // namespace

CShaderParameterCollection* paShaderParameterRef::resolve() const
{
    const std::vector<Entry>& table = entries();
    if (generation == 0 || index >= table.size() || table[index].generation != generation)
        return nullptr;
    return table[index].watched->get();
}

paShaderParameterRef paShaderParameterRef::of(CShaderParameterCollection* collection)
{
    if (!collection)
        return {};
    std::vector<Entry>& table = entries();
    // The table's size stands for "no free entry yet". The scan goes on past a free entry, since
    // the collection may have its own further along.
    uint32_t free = uint32_t(table.size());
    for (uint32_t i = 0; i < table.size(); ++i) {
        CShaderParameterCollection* held = table[i].watched->get();
        if (held == collection)
            return {i, table[i].generation};
        if (!held && free == table.size())
            free = i;
    }
    if (free == table.size())
        table.push_back({std::make_unique<paLuaWatched<CShaderParameterCollection>>(), 0});
    // The generation goes from 0 to 1 on first use and from 0xFFFFFFFF back to 1, skipping the 0
    // that resolve takes for none.
    Entry& entry = table[free];
    // An ended collection's records must not find the new one.
    entry.generation = entry.generation + 1 == 0 ? 1 : entry.generation + 1;
    entry.watched->reset(collection);
    return {free, entry.generation};
}
