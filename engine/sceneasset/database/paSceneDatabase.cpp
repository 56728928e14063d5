/*
 * Loads one scene file into a newly created database, resolves links and optionally renames it,
 * and finds objects by id. Callers reach the database through the handle, which is set on failure
 * too. The return value tells only whether this call loaded the file.
 */
#include "engine/sceneasset/database/paSceneDatabase.h"

#include "engine/core/base/paLog.h"
#include "engine/scene/files/PFileStream.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PObject.h"
#include "engine/scene/types/PResult.h"
#include "engine/sceneasset/database/paDatabaseNames.h"

#include <cstring>

bool loadSceneDatabase(const char* alias, const char* path, uint32_t* handle)
{
    paFixedString260 name;
    makeDatabaseName(name, path);
    PResult result = kPOk;
    *handle = PDatabase::create(name.c_str(), &result);
    // A duplicate is not logged and keeps create's handle, so false with a nonzero handle means
    // the name was already loaded.
    if (result != kPOk) {
        if (result != kPDuplicate) {
            paLogLine("scene file \"%s\": %s", path, PResultText(result));
            *handle = 0;
        }
        return false;
    }
    PDatabase* database = PDatabase::find(*handle);
    auto* stream = new PFileStream(path);
    result = database->load(*stream);
    // Signalled before the result is tested, so a failed load passes through here too.
    database->signalLoaded();
    stream->close();
    delete stream;
    if (result != kPOk) {
        paLogLine("scene file \"%s\": %s", path, PResultText(result));
        PDatabase::destroy(*handle);
        *handle = 0;
        return false;
    }
    while (PDatabase::resolveAllLinks(false) != 1) {
    }
    if (alias) {
        // The backslash counts only when there is no '/': "levels/town" gives "town", and "a\b/c"
        // gives "c".
        const char* cut = strrchr(alias, '/');
        if (!cut)
            cut = strrchr(alias, '\\');
        database->setName(cut ? cut + 1 : alias);
    }
    return true;
}

PObject* findObjectInDatabase(PDatabase* const* database, const char* id)
{
    if (!database || !*database || !id)
        return nullptr;
    return (*database)->findObject(id);
}
