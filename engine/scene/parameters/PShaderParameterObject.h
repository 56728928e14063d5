#pragma once
// A shareable, named parameter value (the element SHADERPARAMETEROBJECT):
// a value linked to one reads through it. The renderer services enter the
// engine-wide ones by name into one process-wide list.
#include "engine/scene/objects/PObject.h"
#include "engine/scene/parameters/PShaderParameterValue.h"

class PShaderParameterObject : public PObject {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    ~PShaderParameterObject() override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;
    void releaseUserData() override;

    PShaderParameterValue& getValue() { return m_value; }
    const PShaderParameterValue& getValue() const { return m_value; }

    PShaderParameterObject(PDatabase* database, const char* id);

private:
    PShaderParameterValue m_value;
};

// An entry of the list of named parameter objects; the caller keeps it
// alive while it is registered.
struct PShaderParameterObjectEntry {
    const char* name = nullptr;
    PShaderParameterObjectEntry* next = nullptr;
    PShaderParameterObject* object = nullptr;
};

// Enters the entry at the head of the list: 1 for a null name, 23 when the
// entry already has a name, 18 when a registered entry of that name already
// has an object; else 0.
PResult registerShaderParameterObject(PShaderParameterObjectEntry* entry, const char* name,
                                      PShaderParameterObject* object);
// Takes the entry off the list and clears its name.
void unregisterShaderParameterObject(PShaderParameterObjectEntry* entry);
// The object of the first entry of exactly that name; null for none.
PShaderParameterObject* findParameterObject(const char* name);
