#include "engine/core/jobs/paJob.h"

#include "engine/core/paFatal.h"

namespace {

// Filled during static initialisation by the types' constructors, so it must
// need no construction itself.
const paJobType* g_typeList[paJobType::kMaxTypes];
int32_t g_typeCount = 0;

} // namespace

paJobType::paJobType(paJobEntry entry_, const char* name_) : entry(entry_), name(name_)
{
    if (g_typeCount >= kMaxTypes)
        paFatal("more than %d job types (\"%s\")", kMaxTypes, name_);
    g_typeList[g_typeCount++] = this;
}
