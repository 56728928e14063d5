#pragma once
// One entry of a synchronised string table as a message
// ("paSyncStringTableEntry"): its position and text.
#include "engine/core/text/paString.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/marshal/paMarshalTypes.h"

#include <cstdint>

class CMarshallingRegistrar;

class paSyncStringTableEntry : public paMarshalObject {
public:
    int32_t position = 0;
    paString text;

    int32_t typeId() const override { return s_typeId; }
    static const paString& typeName();

    // position (signed 32-bit), then the text.
    static bool serialise(paMarshalContext& context, const CMarshallerEntry& entry, paMarshalObject** object);
    static void registerType(CMarshallingRegistrar& registrar);

private:
    static inline int32_t s_typeId = -1;
};
