/*
 * Swaps a name held in the string store, copying first so that a failed copy loses nothing.
 */
#include "engine/scene/parameters/PParameterList.h"

#include "engine/scene/containers/PStringStore.h"

PResult replaceStoredName(const char*& held, const char* name)
{
    if (!name)
        return kPNullPointer;
    if (name == held)
        return kPOk;
    const char* copy = PStringStore::library().copy(name);
    if (!copy)
        return kPOutOfMemory;
    // Freed only now, since the text may lie inside the old name.
    PStringStore::library().free(held);
    held = copy;
    return kPOk;
}
