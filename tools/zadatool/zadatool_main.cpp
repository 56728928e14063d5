// zadatool: converts scene files between their encodings and lists them.
//
//   zadatool xml2bin INPUT OUTPUT   any scene file to the binary form
//   zadatool bin2xml INPUT OUTPUT   any scene file to the XML form
//   zadatool dump INPUT             one line per object: type, id, details
//
// The input's encoding is found from its first bytes either way. Exits 0 on
// success, 1 with the library's or the system's message otherwise. OUTPUT is
// written whole or not at all: a failed conversion leaves no part of a file.
#include "engine/scene/files/PFileStream.h"
#include "engine/scene/files/PMemoryStream.h"
#include "engine/scene/formats/PBinaryFile.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PBinaryObject.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/fs/file.h"

#include <cstdio>
#include <cstring>

namespace {

int zadaUsage()
{
    std::fprintf(stderr, "usage: zadatool xml2bin|bin2xml INPUT OUTPUT\n       zadatool dump INPUT\n");
    return 2;
}

int zadaFailed(const char* what, const char* path, PResult result)
{
    std::fprintf(stderr, "zadatool: %s %s: %s (%d)\n", what, path, PResultText(result), result);
    return 1;
}

PDatabase* zadaLoad(const char* path, PResult* result)
{
    PDatabase* database = PDatabase::find(PDatabase::create(path, result));
    if (!database)
        return nullptr;
    PFileStream in(path);
    *result = in.getStatus();
    if (*result == kPOk)
        *result = database->load(in);
    return database;
}

int zadaConvert(const char* input, const char* output, bool toBinary)
{
    PResult result;
    PDatabase* database = zadaLoad(input, &result);
    if (result != kPOk)
        return zadaFailed("cannot load", input, result);
    // Made in memory, then written as the file in one piece.
    PMemoryStream out;
    if ((result = out.setName(output)) != kPOk)
        return zadaFailed("cannot save", output, result);
    if (toBinary) {
        PBinaryFile writer(&out, database);
        result = database->save(writer);
    } else {
        PXmlFile writer(&out, database);
        result = database->save(writer);
    }
    out.close();
    if (result != kPOk)
        return zadaFailed("cannot save", output, result);
    if (!plat::writeWholeFile(output, out.writtenBytes(), size_t(out.writtenSize()))) {
        std::fprintf(stderr, "zadatool: cannot write %s: %s\n", output, plat::lastFileErrorText());
        return 1;
    }
    return 0;
}

int zadaDump(const char* input)
{
    PResult result;
    PDatabase* database = zadaLoad(input, &result);
    if (result != kPOk)
        return zadaFailed("cannot load", input, result);
    std::printf("database %s: creator \"%s\", %d objects, %d root nodes\n", input, database->getCreator(),
                database->objectCount(), database->rootNodeCount());
    PDatabase::ObjectIterator it;
    for (PObject* object = it.begin(database, &PTypes::XXX); object; object = it.next()) {
        int links = 0;
        for (PUserDataListElement* e = object->getUserData(); e; e = e->next)
            ++links;
        std::printf("%s \"%s\"", object->getElementType()->getName(), object->getId());
        if (links)
            std::printf(" userdata %d", links);
        if (object->isKindOf(&PTypes::BINARYOBJECT))
            std::printf(" bytes %u", static_cast<PBinaryObject*>(object)->getSize());
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return zadaUsage();
    if (PSceneLibrary::initialise(PSceneLibrarySettings{}) != kPOk) {
        std::fprintf(stderr, "zadatool: the scene library did not start\n");
        return 1;
    }
    int status;
    if (std::strcmp(argv[1], "dump") == 0 && argc == 3)
        status = zadaDump(argv[2]);
    else if (std::strcmp(argv[1], "xml2bin") == 0 && argc == 4)
        status = zadaConvert(argv[2], argv[3], true);
    else if (std::strcmp(argv[1], "bin2xml") == 0 && argc == 4)
        status = zadaConvert(argv[2], argv[3], false);
    else
        status = zadaUsage();
    PSceneLibrary::shutdown();
    return status;
}
