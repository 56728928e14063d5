#pragma once
// The saved field lists of the two appearance records: a player's
// character appearance (211 fields over its 236 bytes) and a uniform (65
// fields over its 67 bytes). Saved names are independent of the records'
// memory layouts, so an older appearance reads into a newer one by name.
// Names are "<base>_mdl" (model), "_var" (variation), "_opt" (option),
// "_sli" (slider) and "_mat<i>" (materials), behind the dotted group prefix
// ("common.bodyShape.chest_sli"). The hair model is the one 16-bit field
// (little-endian in the record, big-endian saved). Every field reads as 0
// when absent, so a stored record lacking a group reads that group as 0.
#include "engine/core/serial/paSaveSchema.h"

#include <span>

// Offsets are within a CCricketCharacterVisualConfig.
std::span<const paSchemaField> characterVisualLayout();
// Offsets are within a CCricketUniformVisualConfig.
std::span<const paSchemaField> uniformVisualLayout();
