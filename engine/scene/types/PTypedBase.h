#pragma once
// The base of every typed class of the scene library: the class's element
// type and the kind test against it.
#include "engine/scene/types/PElementType.h"

class PTypedBase {
public:
    virtual const PElementType* getType() const = 0;
    virtual bool isKindOf(const PElementType* type) const { return getType()->isKindOf(type); }
    virtual ~PTypedBase() = default;
};
