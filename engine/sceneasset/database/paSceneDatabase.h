#pragma once
// Reading one scene file into a new database, and finding objects in
// databases that callers loaded.
#include <cstdint>

class PDatabase;
class PObject;

// Reads the file at path into a new database named by the path less a
// leading "shaders/"; with an alias, the database is then renamed to the
// alias after its last '/' (else its last '\'), which fails and keeps the
// name when another database has it. The handle goes to *handle: the
// existing database's when one has the name (then false), none when the
// load failed (then false, logged once with the result's text, and the
// database is gone).
bool loadSceneDatabase(const char* alias, const char* path, uint32_t* handle);
// PDatabase::findObject on *database; null when either is null.
PObject* findObjectInDatabase(PDatabase* const* database, const char* id);
