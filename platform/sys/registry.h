#pragma once
// The system registry as far as the program reads it: values under a key
// path. Headless, every value is absent unless a test or the program's
// set-up sets it (the Direct3D debug runtime switch "LoadDebugRuntime"
// under "SOFTWARE\Microsoft\Direct3D", for one).
#include <cstdint>

namespace plat::sys::registry {

// The 32-bit value of the name under the key; false when either is absent.
bool readValue(const char* key, const char* name, uint32_t* value);
void setValue(const char* key, const char* name, uint32_t value);
void removeValue(const char* key, const char* name);
// Every value goes.
void clear();

} // namespace plat::sys::registry
