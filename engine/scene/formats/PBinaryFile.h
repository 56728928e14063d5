#pragma once
// The binary scene file ("ZADA", big-endian): a schema of the element types
// and attributes it uses, then a tree of element records, each with its
// size, an attribute block and either child records or one raw data array.
//
// The reader checks every count, index and size against what it holds: a
// string past its slot, a name past 1,023 bytes, an index outside its map,
// a value size that is not its kind's, an element smaller than its header
// or larger than its parent's remainder, raw data past the element, schema
// counts the length cannot hold and nesting past 1,024 levels fail the load
// with 6, and a file cut short with 17, before anything is allocated for it.
//
// The writer runs a save twice: measuring (sizes noted in begin order, used
// types and attributes marked), then output with a schema of what is used.
#include "engine/scene/objects/PFileFormat.h"

#include <cstdint>

class PBinaryFile : public PFileFormat {
public:
    static constexpr int32_t kMaxNameBytes = 1023;
    static constexpr int32_t kMaxDepth = 1024;

    PBinaryFile(PStream* stream, PDatabase* database);
    ~PBinaryFile() override;

    const PElementType* getType() const override;

    PResult readHeader() override;
    bool nextElement(bool reportEnds) override;
    PResult readData(uint32_t dataType, void* destination, uint32_t elementCount) override;
    // Bytes left in the current element's content, and in the whole file.
    int64_t bytesLeft() const override { return m_remaining; }
    // The element's bytes are passed over whole.
    PResult skipContent() override;
    int64_t bytesLeftInFile() const override;
    bool wantsMeasuringPass() const override { return true; }

    PResult beginWrite(bool measuring) override;
    PResult endWrite() override;
    PResult beginElement(const PElementType* type) override;
    PResult closeElement() override;
    PResult endElement(const PElementType* type) override;
    PResult writeAttribute(uint32_t attributeId, int32_t kind, const void* value) override;
    PResult writeLinkAttribute(uint32_t attributeId, int32_t kind, const PLink& link) override;
    PResult writeData(uint32_t dataType, const void* source, uint32_t elementCount) override;

private:
    struct OpenBlock {
        int32_t slot;
        int64_t start;
    };

    bool readWords(uint32_t* words, int32_t count);
    bool readAttributes(uint32_t blockBytes);
    PResult readName(char* name, uint32_t length);

    PResult put(const void* bytes, int64_t count);
    PResult putWord(uint32_t word);
    PResult putString(const char* text, uint32_t length);
    PResult reserveSize(int64_t start);
    PResult closeAttributeBlock();
    int32_t tableIndex(const PElementType* type) const;
    int64_t schemaBytes(bool usedOnly) const;
    PResult writeSchema();

    // Reader.
    const PElementType** m_typeMap = nullptr;
    const PAttributeDesc** m_attributeMap = nullptr;
    uint32_t m_typeCount = 0;
    uint32_t m_attributeSlots = 0;
    int64_t m_remaining = 0;
    int64_t* m_saved = nullptr;
    int32_t m_depth = 0;
    int32_t m_savedCapacity = 0;

    // Writer.
    bool m_measuring = false;
    int64_t m_count = 0;
    int64_t* m_sizes = nullptr;
    int32_t m_sizeCount = 0;
    int32_t m_sizeCapacity = 0;
    int32_t m_sizeCursor = 0;
    OpenBlock* m_open = nullptr;
    int32_t m_openCount = 0;
    int32_t m_openCapacity = 0;
    OpenBlock m_attributeBlock = {0, 0};
    bool m_attributeOpen = false;
    const PElementType** m_table = nullptr; // named types by name; used ones first once output starts
    int32_t m_tableCount = 0;
    uint8_t* m_typeUsed = nullptr;      // per table entry
    uint8_t* m_attributeUsed = nullptr; // per global attribute id
    uint32_t* m_attributeIndex = nullptr; // global id to file index
    uint32_t m_usedAttributes = 0;
};
