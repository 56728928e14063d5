/*
 * Translates primitive kinds to names and back through one table, so a row added there serves both
 * directions.
 */
#include "engine/scene/drawables/PPrimitive.h"

#include "engine/scene/containers/PNameTable.h"

namespace {

// The closing row has no name and pairs the null with 10, the value for no primitive.
const PNameTableEntry kPrimitiveNames[] = {
    {"points", PPrimitive::kPoints},
    {"lines", PPrimitive::kLines},
    {"lineloop", PPrimitive::kLineLoop},
    {"linestrip", PPrimitive::kLineStrip},
    {"triangles", PPrimitive::kTriangles},
    {"trianglestrip", PPrimitive::kTriangleStrip},
    {"trianglefan", PPrimitive::kTriangleFan},
    {"quads", PPrimitive::kQuads},
    {"quadstrip", PPrimitive::kQuadStrip},
    {"pointsprite", PPrimitive::kPointSprite},
    {nullptr, PPrimitive::kNone},
};

} // namespace

const char* primitiveName(int32_t kind) { return nameTableName(kPrimitiveNames, kind); }

// Null is answered here, before the table is searched.
int32_t primitiveByName(const char* name) { return name ? nameTableValue(kPrimitiveNames, name) : PPrimitive::kNone; }
