#include "engine/asset/CBlobManager.h"

paBlobRequest CBlobManager::requestRead(const char* name, void* destA, void* destB, bool priority)
{
    return requestReadEx(name, destA, destB, priority, 0, 0, false);
}

paBlobRequest CBlobManager::requestRange(const char* name, void* destA, void* destB, bool priority,
                                         uint32_t rangeSize, int64_t rangeOffset)
{
    return requestReadEx(name, destA, destB, priority, rangeSize, rangeOffset, false);
}
