// PDatabase's load from a stream, in either encoding, and its save through
// a file format.
#include "engine/scene/files/PStream.h"
#include "engine/scene/formats/PBinaryFile.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Only this many leading bytes of a text file are searched for its kind, so a marker that first
// occurs later is not found and the load ends in kPCorrupt.
constexpr int32_t kSniffBytes = 2048;

// Where "ZADA" and "COLLADA" first occur in the text, -1 for none.
int32_t findInSniff(const char* text, int32_t length, const char* word)
{
    const int32_t n = int32_t(std::strlen(word));
    for (int32_t i = 0; i + n <= length; ++i)
        if (std::memcmp(text + i, word, size_t(n)) == 0)
            return i;
    return -1;
}

// TYPEINFO tallies by instance size until the first object element.
struct TypeTally {
    // The first type counted at this instance size; it stands for the others of that size when the
    // tally is passed to reserve.
    const PElementType* type;
    int64_t count;
};

} // namespace

// The leading bytes pick the reader, which is built in scene memory, run through loadFrom and
// destroyed before the result is judged. Peeking does not use up the bytes, so the reader still
// meets the header itself. kPOk may come back with links still pending; the resolved notice is
// sent only when there are none.
PResult PDatabase::load(PStream& stream)
{
    // Eight bytes are just enough for the three-byte UTF-8 mark followed by the five characters of
    // "<?xml".
    char head[8];
    if (stream.peek(head, 8, nullptr) != kPOk)
        return kPAccessDenied;
    const bool bom = static_cast<uint8_t>(head[0]) == 0xEF && static_cast<uint8_t>(head[1]) == 0xBB &&
                     static_cast<uint8_t>(head[2]) == 0xBF;
    if (std::memcmp(head, "<?xml", 5) == 0 || (bom && std::memcmp(head + 3, "<?xml", 5) == 0)) {
        char sniff[kSniffBytes];
        int32_t got = 0;
        stream.peek(sniff, kSniffBytes, &got);
        if (got == 0)
            return kPAccessDenied;
        // Whichever marker comes first decides: with the PSSGFILE root at 60 and COLLADA at 900
        // the file is read as a scene, while COLLADA at 60 and the root at 900 is refused.
        const int32_t collada = findInSniff(sniff, got, "COLLADA");
        // Our own files carry "ZADA" nowhere of themselves (the root is
        // PSSGFILE), so the root's start tag marks a scene file too.
        int32_t zada = findInSniff(sniff, got, "ZADA");
        const int32_t root = findInSniff(sniff, got, "<PSSGFILE");
        if (root >= 0 && (zada < 0 || root < zada))
            zada = root;
        if (collada >= 0 && (zada < 0 || zada > collada))
            return kPInsufficientInformation; // no importer is registered
        if (zada < 0)
            return kPCorrupt;
        // The XML reader does not know the mark: left in place it would begin the first token,
        // which would then not start with '<', and readHeader would fail.
        if (bom)
            stream.skip(3);
        void* storage = sceneAlloc(sizeof(PXmlFile));
        if (!storage)
            return kPOutOfMemory;
        PXmlFile* reader = new (storage) PXmlFile(&stream, this);
        const PResult result = loadFrom(*reader);
        reader->~PXmlFile();
        sceneFree(reader);
        if (result != kPOk)
            return result;
        return pendingLinkCount() == 0 ? notifyLinksResolved() : kPOk;
    }
    if (std::memcmp(head, "ZADA", 4) != 0)
        return kPCorrupt; // neither encoding: not a scene file
    void* storage = sceneAlloc(sizeof(PBinaryFile));
    if (!storage)
        return kPOutOfMemory;
    PBinaryFile* reader = new (storage) PBinaryFile(&stream, this);
    const PResult result = loadFrom(*reader);
    reader->~PBinaryFile();
    sceneFree(reader);
    if (result != kPOk)
        return result;
    return pendingLinkCount() == 0 ? notifyLinksResolved() : kPOk;
}

// After an optional PSSGDATABASE element the loop takes elements as a flat run, without reported
// ends. TYPEINFO counts feed reserve, and each type with a factory becomes an object through
// readElement. A failure returns at once and leaves the objects added so far in the database.
PResult PDatabase::loadFrom(PFileFormat& reader)
{
    if (const PResult result = reader.readHeader())
        return result;
    if (!reader.nextElement(false))
        return reader.getReadError() ? reader.getReadError() : kPOk;
    if (reader.currentType() == &PTypes::PSSGDATABASE) {
        const char* text;
        const PElementType& db = PTypes::PSSGDATABASE;
        if (reader.getStringAttribute(db.attributeId(0), &text))
            std::snprintf(m_creator, kTextCapacity, "%s", text);
        if (reader.getStringAttribute(db.attributeId(1), &text))
            std::snprintf(m_creationMachine, kTextCapacity, "%s", text);
        if (reader.getStringAttribute(db.attributeId(2), &text))
            std::snprintf(m_creationDate, kTextCapacity, "%s", text);
        reader.getAttribute(db.attributeId(3), m_scale);
        reader.getAttribute(db.attributeId(4), m_up);
        if (!reader.nextElement(false))
            return reader.getReadError();
    }
    TypeTally tallies[32];
    int32_t tallyCount = 0;
    bool tallying = true;
    for (bool more = true; more; more = reader.nextElement(false)) {
        const PElementType* type = reader.currentType();
        if (type == &PTypes::TYPEINFO) {
            const char* name = nullptr;
            int32_t count = 0;
            const PElementType* counted = reader.getStringAttribute(PTypes::TYPEINFO.attributeId(0), &name)
                                              ? PElementType::find(name)
                                              : nullptr;
            if (!counted || !reader.getAttribute(PTypes::TYPEINFO.attributeId(1), &count) || count == 0)
                continue;
            // Each object takes at least an element header of what is left.
            if (count < 0 || int64_t(count) * 12 > reader.bytesLeftInFile())
                return kPCorrupt;
            if (counted->getInstanceSize() == 0)
                continue;
            int32_t at = 0;
            // Types of equal instance size share one tally: 10 objects of one type and 5 of
            // another, both 64 bytes, end in a single reserve for 15.
            while (at < tallyCount && tallies[at].type->getInstanceSize() != counted->getInstanceSize())
                ++at;
            // Once the tallies are flushed, or all 32 slots hold other sizes, the count is
            // reserved directly instead of being lost.
            if (!tallying || (at == tallyCount && tallyCount == 32)) {
                if (const PResult result = reserve(counted, count))
                    return result;
                continue;
            }
            if (at == tallyCount)
                tallies[tallyCount++] = {counted, 0};
            tallies[at].count += count;
            continue;
        }
        // The first element that is not a TYPEINFO flushes the tallies, so the space is reserved
        // before the first object is created.
        if (tallying) {
            tallying = false;
            for (int32_t i = 0; i < tallyCount; ++i)
                if (const PResult result = reserve(tallies[i].type, int32_t(tallies[i].count)))
                    return result;
        }
        // A null type is what the text reader reports for loose text, which has no place between
        // objects.
        if (!type || type == &PTypes::END_MARKER)
            return kPCorrupt;
        if (!type->getFactory())
            continue; // its children are read on as top-level elements
        PObject* object = nullptr;
        if (const PResult result = readElement(reader, &object))
            return result;
        if (object->isKindOf(&PTypes::ROOTNODE))
            if (const PResult added = addRootNode(object))
                return added;
    }
    return reader.getReadError();
}

// The object joins the database only after its own load has succeeded. Until addObject accepts it
// this function owns it and deletes it on failure, and the caller's pointer stays null.
PResult PDatabase::readElement(PFileFormat& reader, PObject** out)
{
    *out = nullptr;
    PResult result;
    PObject* object = createObject(reader.currentType(), PObject::kBeingLoaded, &result);
    if (!object)
        return result;
    result = object->load(reader);
    if (result == kPOk)
        result = addObject(object);
    if (result != kPOk) {
        delete object;
        return result;
    }
    *out = object;
    return kPOk;
}

// Both passes must make the same calls in the same order, because a measuring pass notes sizes in
// begin order for the output pass to use. The first failed step blocks the later ones through
// result and ends the save.
PResult PDatabase::save(PFileFormat& file)
{
    const int passes = file.wantsMeasuringPass() ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        // With two passes the argument is true for pass 0 (1 < 2) and false for pass 1 (2 < 2); a
        // single pass is output at once (1 < 1 is false).
        PResult result = file.beginWrite(pass + 1 < passes);
        if (result == kPOk)
            result = file.beginElement(&PTypes::PSSGDATABASE);
        const PElementType& db = PTypes::PSSGDATABASE;
        if (result == kPOk)
            result = file.writeAttribute(db.attributeId(0), kPValueString, m_creator);
        if (result == kPOk)
            result = file.writeAttribute(db.attributeId(1), kPValueString, m_creationMachine);
        if (result == kPOk)
            result = file.writeAttribute(db.attributeId(2), kPValueString, m_creationDate);
        if (result == kPOk)
            result = file.writeAttribute(db.attributeId(3), kPValueFloat3, m_scale);
        if (result == kPOk)
            result = file.writeAttribute(db.attributeId(4), kPValueFloat3, m_up);
        ObjectIterator it;
        for (PObject* object = it.begin(this, &PTypes::XXX); object && result == kPOk; object = it.next()) {
            // Owned and transient objects get no record at this level; passing over them leaves
            // result as it was.
            if (object->getOwner() || object->isTransient())
                continue;
            result = file.beginElement(object->getElementType());
            if (result == kPOk)
                result = object->save(file);
            if (result == kPOk)
                result = file.endElement(object->getElementType());
        }
        if (result == kPOk)
            result = file.endElement(&PTypes::PSSGDATABASE);
        if (result == kPOk)
            result = file.endWrite();
        if (result != kPOk)
            return result;
    }
    return kPOk;
}
