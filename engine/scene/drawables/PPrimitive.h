#pragma once
// Primitive kinds by name, as index sources and render data sources keep
// them; 10 means none.
#include <cstdint>

namespace PPrimitive {
constexpr int32_t kPoints = 0;
constexpr int32_t kLines = 1;
constexpr int32_t kLineLoop = 2;
constexpr int32_t kLineStrip = 3;
constexpr int32_t kTriangles = 4;
constexpr int32_t kTriangleStrip = 5;
constexpr int32_t kTriangleFan = 6;
constexpr int32_t kQuads = 7;
constexpr int32_t kQuadStrip = 8;
constexpr int32_t kPointSprite = 9;
constexpr int32_t kNone = 10;
} // namespace PPrimitive

// The kind's name; "UNKNOWN" for a value without one (10 included).
const char* primitiveName(int32_t kind);
// The kind of the name; 10 for an unknown or null name.
int32_t primitiveByName(const char* name);
