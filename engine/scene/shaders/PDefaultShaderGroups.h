#pragma once
// The six shader groups the library makes at start-up in its internal
// database, for untextured, prelit and textured geometry; the back end takes
// their programs as its fall-back programs.
#include "engine/scene/types/PResult.h"

#include <cstdint>

class PDatabase;
class PShaderGroup;

enum PDefaultShaderGroup : int32_t {
    kPDefaultUntextured,
    kPDefaultPrelitUntextured,
    kPDefaultTextured,
    kPDefaultPrelitTextured,
    kPDefaultTexturedTransparent,
    kPDefaultPrelitTexturedTransparent,
    kPDefaultShaderGroupCount,
};

// The groups' ids in table order.
extern const char* const kPDefaultShaderGroupNames[kPDefaultShaderGroupCount];

// Makes the six groups in the database under the names, each with one pass
// of default states; a group that cannot be made is destroyed and its entry
// left null, the others are still made. 1 without a database.
PResult createDefaultShaderGroups(PDatabase* database, const char* const names[kPDefaultShaderGroupCount],
                                  PShaderGroup* groups[kPDefaultShaderGroupCount]);

// The library's table, filled at start-up once the element types' tables
// are made, and emptied at shut-down.
PShaderGroup* defaultShaderGroup(int32_t index);
PResult startDefaultShaderGroups();
void stopDefaultShaderGroups();
