#pragma once
// Where the match's crack shape meets the crack renderer: the renderer
// reads a CPitchCracksShape through a view, and its scripts' "init" (assets,
// textures, shape, material groups, shadow stage) is added here, above both
// the rules, which name no presentation, and the render stages, which
// cannot name the rules.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <memory>

class CPitchCracksShape;
class IPitchCracksGeometry;

// A view of the shape; the caller keeps the shape alive while it is read.
std::unique_ptr<IPitchCracksGeometry> makePitchCracksShapeView(const CPitchCracksShape* shape);

extern int32_t g_CPitchCrackRendererInitRegistration;
void luaRegisterCPitchCrackRendererInit(paLuaTableScope& scope);
