#pragma once
// The file-format interface that both scene-file encodings implement, and
// through which every object class loads and saves itself. A reader stands
// on one element at a time (its type, or the end marker when an element
// closes) with that element's attribute values by global attribute id.
#include "engine/scene/types/PResult.h"
#include "engine/scene/types/PTypedBase.h"

#include <cstdint>
#include <cstring>
#include <span>

class PDatabase;
class PElementType;
class PLink;
class PStream;

// One saved attribute of a scene object: its place among its element type's
// own attributes (whose declaration gives its kind) and the variable it is
// written from and read into - an int32_t, float[n], or a const char* for
// text. An object lists its element's attributes once, in the order its
// files hold them, and saves and loads through the same list.
struct PSavedAttribute {
    enum Rule : uint8_t {
        kOptional, // left as it is when absent; a null text is not written
        kRequired, // a file without it is corrupt
        kCount,    // required, and 0 up to the bytes the element has left
    };
    int32_t index;
    void* value;
    Rule rule = kRequired;
};

class PFileFormat : public PTypedBase {
public:
    static constexpr int32_t kStringSlotBytes = 4096;

    // One value slot per global attribute id, sized by its kind, in one
    // allocation (status 13 when it cannot be had).
    PFileFormat(PStream* stream, PDatabase* database);
    ~PFileFormat() override;
    PFileFormat(const PFileFormat&) = delete;
    PFileFormat& operator=(const PFileFormat&) = delete;

    const PElementType* getType() const override;

    // False when the attribute is not in the current element. Ints and
    // floats copy 4 bytes, float2 8, float3 12, float4 16; a string stores
    // a pointer to its text, valid until the next element is read.
    virtual bool getAttribute(uint32_t attributeId, void* destination);
    virtual PResult writeLinkAttribute(uint32_t attributeId, int32_t kind, const PLink& link) = 0;
    virtual PResult writeAttribute(uint32_t attributeId, int32_t kind, const void* value) = 0;
    virtual PResult readData(uint32_t dataType, void* destination, uint32_t elementCount) = 0;
    virtual PResult readHeader() = 0;
    // Moves to the next element; with reportEnds an element's close is
    // reported as the end marker. False at the end of the stream.
    virtual bool nextElement(bool reportEnds) = 0;
    virtual PResult beginWrite(bool measuring) = 0;
    virtual PResult endWrite() = 0;
    virtual PResult beginElement(const PElementType* type) = 0;
    // Ends the current element, which has no content.
    virtual PResult closeElement() = 0;
    virtual PResult endElement(const PElementType* type) = 0;
    virtual PResult writeData(uint32_t dataType, const void* source, uint32_t elementCount) = 0;

    // What a count from the file may size at most: the bytes left in the
    // current element (binary) or in the stream (XML). A loader checks a
    // count against it before it allocates.
    virtual int64_t bytesLeft() const = 0;

    // Passes over everything inside the current element (its children and
    // raw data) and stands on its end marker; the reader's error when the
    // file ends first.
    virtual PResult skipContent();

    // The bytes left in the whole file, for counts that size a database.
    virtual int64_t bytesLeftInFile() const { return bytesLeft(); }
    // Whether a save runs a measuring pass before the output pass.
    virtual bool wantsMeasuringPass() const { return false; }
    // Why nextElement last answered false: 0 at the end of the file.
    PResult getReadError() const { return m_readError; }

    // A scene object's saved attributes of its element type, written in
    // list order; the first error.
    PResult writeAttributes(const PElementType& type, std::span<const PSavedAttribute> list);
    // The same read back: 3 (corrupt) when a required one is absent or a
    // count is out of range. Texts last until the reader moves.
    PResult readAttributes(const PElementType& type, std::span<const PSavedAttribute> list);
    // A child element holding these attributes and nothing else.
    PResult writeAttributeElement(const PElementType& type, std::span<const PSavedAttribute> list);
    // A child element holding count elements of raw data of the data type.
    PResult writeDataElement(const PElementType& type, uint32_t dataType, const void* data, uint32_t count);
    // Reads such a child and passes its end: 3 (corrupt) when the reader
    // does not stand on one, the reader's error when its data is short.
    PResult readDataElement(const PElementType& type, uint32_t dataType, void* data, uint32_t count);

    // getAttribute for attributes declared as strings (or links).
    bool getStringAttribute(uint32_t attributeId, const char** text);
    // getAttribute for attributes declared as integers.
    bool getIntAttribute(uint32_t attributeId, int32_t* value);

    const PElementType* currentType() const { return m_current; }
    PDatabase* getDatabase() const { return m_database; }
    PResult getStatus() const { return m_status; }

protected:
    // A link's text as files hold it: "#" and the id for an object of this
    // database, its database's name, "#" and the id for another's, empty
    // for none or a transient one; 19 when an id or name is missing.
    PResult linkText(const PLink& link, char* text, int32_t capacity) const;
    bool fail(PResult error)
    {
        m_readError = error;
        m_current = nullptr;
        return false;
    }

    // The slot of an attribute (null outside the ids), its presence flag.
    uint8_t* slot(uint32_t attributeId) const { return attributeId < m_slotCount ? m_slots[attributeId] : nullptr; }
    void setPresent(uint32_t attributeId) { m_present[attributeId] = 1; }
    void clearPresence();

    PStream* m_stream = nullptr;
    PDatabase* m_database = nullptr;
    const PElementType* m_current = nullptr;
    PResult m_status = kPOk;
    PResult m_readError = kPOk;

private:
    void* m_storage = nullptr;
    uint8_t** m_slots = nullptr;
    uint8_t* m_present = nullptr;
    uint32_t m_slotCount = 0;
};
