#pragma once
// Id pools of a bound class whose objects cross to scripts by reference but
// are plain records (bytes alone, owned-constructible from scripts): such a
// pool keeps copies and hands scripts new owned instances, so no script holds
// a pointer into pool memory. A class opts in from its registration; the
// others that cross by reference stay refused by InitIdPoolType.
#include <cstdint>

struct paLuaClassInfo;

void luaPoolByCopy(const paLuaClassInfo* info, int32_t size);
