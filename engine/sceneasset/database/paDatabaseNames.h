#pragma once
// The file names a database asset derives from a requested name, all in
// 260-character fixed strings. Cutting at the last '.' keeps what is before
// it; a name without '.' keeps nothing, so only the appended ending is left.
#include "engine/core/text/paFixedString.h"

// The name less a leading "shaders/".
void makeDatabaseName(paFixedString260& out, const char* name);
// The file an asynchronous load preloads: a name ending in ".gz" (any case)
// cut at its last '.' with ".model"; any other name as it is.
void makeModelFileName(paFixedString260& out, const char* name);
// The file parsed after a preload: cut at the last '.', then ".gz" and the
// platform suffix ".pc".
void makeCompressedFileName(paFixedString260& out, const char* name);
// The texture pack: cut at the last '.', then ".texpack", less one leading '/'.
void makeTexturePackName(paFixedString260& out, const char* name);
// "shaders/" + shader name + ".shader.pc.zada".
void makeShaderDatabaseFileName(paFixedString260& out, const char* shaderName);
