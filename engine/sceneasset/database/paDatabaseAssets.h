#pragma once
// The asset manager's database operations: database assets under
// name + "#Database", empty databases under the plain name, shader
// databases by shader name. Each answer carries the caller's reference.
#include <cstdint>

class CDatabase;
struct paAssetKind;
class paAssetManager;
class paLuaTableScope;

// The asset of name + "#Database" with a reference added; else a new one
// with the load flags (addDatabaseAsset), whose load starts. Null, touching
// nothing, when an asset of another kind holds the key (*heldBy, when
// given, is its kind; null otherwise).
CDatabase* getDatabase(paAssetManager* manager, const char* name, uint32_t loadFlags,
                       const paAssetKind** heldBy = nullptr);
CDatabase* addDatabaseAsset(paAssetManager* manager, const char* name, uint32_t loadFlags);
// The same for the key assetName + "#Database", reading fileName.
CDatabase* getDatabaseAs(paAssetManager* manager, const char* fileName, const char* assetName, uint32_t loadFlags,
                         const paAssetKind** heldBy = nullptr);
// A new ready asset under the plain name over the database of that name,
// made or shared; null, touching nothing, when name + "#Database" is an
// asset (a database loaded from that file).
CDatabase* createEmptyDatabase(paAssetManager* manager, const char* name);
// getDatabase of "shaders/" + shaderName + ".shader.pc.zada" with flags 4.
CDatabase* loadShaderDatabase(paAssetManager* manager, const char* shaderName, const paAssetKind** heldBy = nullptr);
// That shader database is registered in this manager (not its parent) and
// has finished loading, ready or failed. Takes no reference.
bool isShaderLoaded(paAssetManager* manager, const char* shaderName);

extern int32_t g_DatabaseLoadersRegistration;
void luaRegisterDatabaseLoaders(paLuaTableScope& scope);
