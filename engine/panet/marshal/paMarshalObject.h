#pragma once
// A native object that crosses the network as a polymorphic object: messages,
// requests and the records they carry. It answers the type index that the
// marshaller gave its class (each class keeps it in a static that its
// registration's setTypeId fills), and is reference-counted, so a decoded
// object belongs to whoever holds the reference it arrived in.
#include "engine/core/base/paReleasable.h"

#include <cstdint>

class paMarshalObject : public paReleasable {
public:
    virtual int32_t typeId() const = 0;
    // True when typeId comes from a script's table: the marshaller then
    // checks it names a script-described type before coding the object.
    virtual bool typedByScript() const { return false; }
};
