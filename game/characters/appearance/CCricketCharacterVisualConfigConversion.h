#pragma once
// Bringing a saved appearance record of an older catalogue up to the current
// version, one version step at a time. Loaders call it after reading the
// saved fields and before marking the record current.
#include <cstdint>

struct CCricketCharacterVisualConfig;
struct lua_State;

// Runs each step from the record's version on; a record at the current
// version or later is left alone. Never fails: out-of-range bytes are
// limited as each step's tables say.
void convertVisualConfig(CCricketCharacterVisualConfig& config);

// The eye-spacing range the first step maps the old slider onto; 0 to 1
// (no change) until the catalogue's data sets it.
void setEyeSpacingRange(float minimum, float maximum);
// Reads "eyeSpacingMinimumBecomes" and "eyeSpacingMaximumBecomes" from the
// table at `index` (absolute); a missing or non-number one is a Lua error
// raised before anything changes.
void setEyeSpacingRange(lua_State* L, int index);
