#pragma once
// What the reference map of a game state holds beside the block: counted
// objects (the state's copies each keep one reference), how to push an
// object's Lua value, and how to name its type in reports.
#include "engine/core/text/paString.h"

// An object's serialisable side as the reference report reads it.
class paDescribable {
public:
    virtual ~paDescribable() = default;
    virtual paString describedTypeName() const = 0;
};
