#pragma once
// A list of typed values a scene file attaches to nothing in particular
// (USERATTRIBUTELIST): each entry has a value type, an optional semantic (a
// tag interned library-wide) and one value in a 64-byte area. Texts of up
// to 63 characters live in the area ("static"), longer ones on the heap
// with their pointer there ("dynamic").
#include "engine/scene/objects/PObject.h"

#include <cstdint>

// A semantic tag: one record serves every entry with that text.
struct PUserAttributeSemantic {
    const char* name;
    PUserAttributeSemantic* next;
    bool dynamic;
};

class PUserAttributeList : public PObject {
public:
    enum ValueType : int32_t {
        kUnknown = 0,
        kBool = 1,
        kInt = 2,
        kFloat = 3,
        kStaticText = 4,
        kDynamicText = 5,
        kVector = 6,
        kMatrix = 7,
        kTypeCount = 8, // also what an unknown name maps to
    };
    static constexpr int32_t kStaticTextBytes = 64;

    struct Entry {
        PUserAttributeSemantic* semantic;
        alignas(8) uint8_t value[64];
        int32_t type;
        int32_t spare;
    };

    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);
    static const char* typeName(int32_t type);
    static int32_t typeByName(const char* name);
    // The record of the text, listed anew when missing; null without memory.
    static PUserAttributeSemantic* findOrAddSemantic(const char* name);
    static PResult startSemantics();
    static void stopSemantics();

    const PElementType* getType() const override;
    ~PUserAttributeList() override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;

    // count entries (type 0, no semantic), keeping the first ones; 13
    // without memory.
    PResult resize(int32_t count);
    int32_t getCount() const { return m_count; }
    const Entry& getEntry(int32_t index) const { return m_entries[index]; }
    void setSemantic(int32_t index, PUserAttributeSemantic* semantic) { m_entries[index].semantic = semantic; }

    void setBool(int32_t index, bool value);
    void setInt(int32_t index, int32_t value);
    void setFloat(int32_t index, float value);
    // 1 for a null text, 13 when a long one cannot be copied.
    PResult setText(int32_t index, const char* text);
    void setVector(int32_t index, const float value[4]);
    void setMatrix(int32_t index, const float value[16]);
    // The text of a text entry (null for other types).
    const char* getText(int32_t index) const;

protected:
    friend class PObject;
    PUserAttributeList(PDatabase* database, const char* id) : PObject(database, id) {}

private:
    static void clearEntry(Entry& entry);
    PResult loadEntry(PFileFormat& file, int32_t index);

    Entry* m_entries = nullptr;
    int32_t m_count = 0;
};
static_assert(sizeof(PUserAttributeList::Entry) == 80);
