#pragma once
// What writes statistics rows into a receiver: the receiver calls report
// with its row factory and itself as user.
#include "engine/panet/paStatsRow.h"

class paStatsSource {
public:
    virtual ~paStatsSource() = default;
    virtual void report(paStatsRowFactory factory, void* user) const = 0;
};
