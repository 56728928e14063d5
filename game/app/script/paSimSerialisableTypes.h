#pragma once
// Every type that the machines of a match exchange, or that a script's
// message may hold, handed to the marshalling registrar under its name. The
// order of registration is the order of the type indices on the wire, so the
// list is fixed: 67 entries from "vec2" to "CStrikerMovementInfo".
//
// Types whose subsystem is not built yet are registered under their names
// with operations that refuse to code (the block fails with a message that
// names the type); their owners replace those entries in place.
//
// Start-up calls it once on the init thread, after the Lua classes are
// registered and before the marshaller is built from the scripts' type
// descriptions.
#include <cstdint>

class CMarshallingRegistrar;

void registerSimSerialisableTypes(CMarshallingRegistrar& registrar);

// How many entries registerSimSerialisableTypes registers.
constexpr int32_t kSimSerialisableTypeCount = 67;
