#include "engine/core/jobs/paJob.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Filled during static initialisation by the types' constructors, so it must
// need no construction itself.
const paJobType* g_typeList[paJobType::kMaxTypes];
int32_t g_typeCount = 0;

struct TypeSlot {
    paString name; // interned and permanent
    const paJobType* type;
};
using TypeRegistry = paHashMap<TypeSlot, paStringKey>;

// Fixed at 512 names; built once, read-only afterwards (lookups need no lock).
TypeRegistry& registry()
{
    static TypeRegistry map(0);
    return map;
}

} // namespace

paJobType::paJobType(paJobEntry entry_, const char* name_, paJobCheck check_)
    : entry(entry_), name(name_), check(check_)
{
    if (g_typeCount >= kMaxTypes)
        paFatal("more than %d job types (\"%s\")", kMaxTypes, name_);
    g_typeList[g_typeCount++] = this;
}

void paJobType::registerAll()
{
    TypeRegistry& map = registry();
    if (map.getCapacity() == 0 && !map.resizeStringKeys(kMaxTypes))
        paFatal("cannot allocate the job-type registry");
    for (int32_t i = 0; i < g_typeCount; ++i) {
        const paString key = paString::makePermanent(g_typeList[i]->name);
        bool found;
        const int32_t index = map.insertStringKey(key, &found);
        map.slotAt(index).type = g_typeList[i]; // a later type of the same name replaces the earlier
    }
}

const paJobType* paJobType::find(const char* name)
{
    const paString key = paString::makePermanent(name);
    const TypeSlot* slot = registry().find(key);
    return slot ? slot->type : nullptr;
}

const paJobType* paJobType::findByRecord(const CJob& job)
{
    if (!job.entry)
        return nullptr;
    for (int32_t i = g_typeCount - 1; i >= 0; --i)
        if (g_typeList[i]->entry == job.entry && g_typeList[i]->name == job.name)
            return g_typeList[i];
    return nullptr;
}

bool paJobFault::set(const char* format, ...)
{
    if (failed)
        return false;
    failed = true;
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return false;
}
