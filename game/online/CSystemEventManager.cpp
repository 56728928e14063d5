#include "game/online/CSystemEventManager.h"

#include <cstring>

void CSystemEventManager::clear()
{
    memset(entries, 0, sizeof entries);
    count = 0;
    ready = false;
}
