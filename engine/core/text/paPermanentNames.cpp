#include "engine/core/text/paPermanentNames.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "platform/sys/lock.h"

namespace {

struct PermanentNamesNameSlot {
    paStringRecord* record;
    uint32_t id;
};

struct Table {
    plat::CriticalSection lock;
    // record -> id; records are permanent, so the map holds them as addresses.
    paHashMap<PermanentNamesNameSlot, paPointerKey<paStringRecord>> ids;
    // id - 1 -> record
    paGrowArray<paStringRecord*> records{-1};
};

Table& table()
{
    // Made on first use and kept for the process: names outlive everything.
    static Table* instance = new Table();
    return *instance;
}

struct Locked {
    explicit Locked(Table& t) : table(t) { table.lock.enter(); }
    ~Locked() { table.lock.leave(); }
    Table& table;
};

uint32_t lookup(Table& t, paStringRecord* record)
{
    const PermanentNamesNameSlot* slot = t.ids.find(record);
    return slot ? slot->id : 0;
}

} // namespace

uint32_t paPermanentNames::idOf(const char* text, int32_t length)
{
    if (!text)
        return 0;
    Table& t = table();
    const Locked locked(t);
    const paString name = paString::fromChars(text, length);
    if (const uint32_t id = lookup(t, name.record()))
        return id;
    // A permanent record is never freed, whatever its count says.
    paStringRecord* record = name.record();
    const paString permanent = paString::markPermanent(record);
    paStringRecord** last = t.records.pushBack();
    if (!last)
        paFatal("paPermanentNames: no memory for name %d", t.records.getCount() + 1);
    *last = record;
    bool found;
    const int32_t index = t.ids.insertIntKey(record, &found);
    const uint32_t id = uint32_t(t.records.getCount());
    t.ids.slotAt(index).id = id;
    return id;
}

uint32_t paPermanentNames::idOf(const char* text)
{
    if (!text)
        return 0;
    int32_t length = 0;
    while (text[length])
        ++length;
    return idOf(text, length);
}

uint32_t paPermanentNames::findId(const char* text, int32_t length)
{
    if (!text)
        return 0;
    Table& t = table();
    const Locked locked(t);
    const paString name = paString::fromChars(text, length);
    return lookup(t, name.record());
}

const char* paPermanentNames::textOf(uint32_t id)
{
    Table& t = table();
    const Locked locked(t);
    if (id == 0 || id > uint32_t(t.records.getCount()))
        return "";
    return t.records[int32_t(id - 1)]->chars;
}

paString paPermanentNames::stringOf(uint32_t id)
{
    Table& t = table();
    const Locked locked(t);
    if (id == 0 || id > uint32_t(t.records.getCount()))
        return paString();
    return paString::fromRecord(t.records[int32_t(id - 1)]);
}
