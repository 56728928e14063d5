#pragma once
// The geometry statistics table of a model, for developers: one text of
// lines ended by "\n" with fields separated by "|", in a single file write.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CModel;
class paGeometryList;
class paFile;

// False when the model is null or still loading (nothing is written), or
// when the file took less than the whole text.
bool writeGeometryStats(paFile* file, CModel* model);
// The table of the list in its present order; false when the file took
// less than the whole text.
bool writeGeometryList(paFile* file, const paGeometryList& list);

// Adds "writeGeometryStats" to the class CAssetManager.
extern int32_t g_WriteGeometryStatsRegistration;
void luaRegisterWriteGeometryStats(paLuaTableScope& scope);
