#pragma once
// The file form of one parameter value, the element SHADERINPUT, shared by
// parameter arrays and parameter objects.
#include "engine/scene/types/PResult.h"

#include <cstdint>

class PFileFormat;
class PObject;
struct PShaderParameterValue;

// Reads the value of the SHADERINPUT element the reader stands on into the
// record; the holder takes the value's links. The reader stays on the
// element.
PResult loadShaderInput(PFileFormat& file, PShaderParameterValue& record, PObject* holder);
// Writes one SHADERINPUT element; "parameterID" only when the id is not
// negative.
PResult saveShaderInput(PFileFormat& file, PShaderParameterValue& record, int32_t parameterId);
// Moves the reader past a child element it stands on.
void skipShaderChild(PFileFormat& file);
