#pragma once
// The paths of a character's model components, named after catalogue
// entries: a category folder, an optional sub-folder and an item, with the
// item's name twice ("hair/short/h01/h01"); the character manager appends the
// component kind's ending.
#include "engine/core/text/paString.h"

// Writes the selected slots only. The first two receive the item's path; the
// third the alternative's, in the same folder without the sub-folder
// ("hair/h01/h01b"), or the empty string when there is no alternative. A
// null sub-folder, or one reading "(null)" in any case, is none. An empty
// item empties every selected slot. Paths are cut at 260 characters.
void buildCharacterAssetPaths(paString (&slots)[3], bool setFirst, bool setSecond, bool setThird, const char* folder,
                              const char* subFolder, const char* item, const char* alternative);
