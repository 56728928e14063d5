#pragma once
// A native object that crosses the network as a polymorphic object: messages,
// requests and the records they carry. It is reference-counted, so a decoded
// object belongs to whoever holds the reference it arrived in.
//
// Each marshaller numbers the types of its own registrar, so one class may
// have different indices in two marshallers of one process. A native class
// registers with a type key (one static paMarshalTypeKey, named by its
// address) and answers it from typeKey: a marshaller finds the class's index
// by the key in its own numbering, never through a value that another
// registrar's build can overwrite.
#include "engine/core/base/paReleasable.h"

#include <cstdint>

struct paMarshalTypeKey {
    // The index the most recent build gave the type (-1 before any), which
    // typeId answers. Coding never reads it.
    int32_t lastIndex = -1;
};

class paMarshalObject : public paReleasable {
public:
    // The type index: a script object's is its table's; a native class's the
    // one its registration's setTypeId last received.
    virtual int32_t typeId() const = 0;
    // The key the class registered with, or null for a class registered
    // without one, which a marshaller then codes by typeId.
    virtual const paMarshalTypeKey* typeKey() const { return nullptr; }
    // True when typeId comes from a script's table: the marshaller then
    // checks it names a script-described type before coding the object.
    virtual bool typedByScript() const { return false; }
};
