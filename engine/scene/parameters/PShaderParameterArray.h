#pragma once
// An array of optional parameter values, one per parameter of its owner (a
// shader group's defaults, a shader instance's own values). The indirect
// form holds pointers to records from the process-wide pool, null meaning
// "no value"; the direct form one block of records, all present. Every
// setter stamps the record with a new change id; a failed one leaves the
// array as it was.
#include "engine/scene/parameters/PParameterList.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/types/PResult.h"

#include <cstdint>

class paReleasable;
class PCloneContext;
class PFileFormat;
class PObject;
class PShaderParameterObject;
struct PShaderGlobal;

class PShaderParameterArray : public PParameterList {
public:
    // owner: the object whose links the values take (null: no links).
    explicit PShaderParameterArray(PObject* owner = nullptr, bool indirect = true);
    // Releases every value.
    ~PShaderParameterArray() override;
    PShaderParameterArray(const PShaderParameterArray&) = delete;
    PShaderParameterArray& operator=(const PShaderParameterArray&) = delete;

    // Without an owner that knows definitions, none.
    const PShaderParameterDefinition* getDefinition(int32_t) const override { return nullptr; }
    int32_t getDefinitionCount() const override { return m_count; }

    int32_t getCount() const { return m_count; }
    bool isIndirect() const { return m_indirect; }
    // The record at the index; null when it has none or the index is out of
    // range.
    PShaderParameterValue* getValue(int32_t index) const
    {
        if (index < 0 || index >= m_count)
            return nullptr;
        return m_indirect ? static_cast<PShaderParameterValue**>(m_storage)[index]
                          : &static_cast<PShaderParameterValue*>(m_storage)[index];
    }

    // 0; 3 when the index is not below the count, 7 without storage, 13 when
    // the pool is empty.
    PResult setFloat(int32_t index, float value, int32_t type, int32_t format);
    PResult setVector(int32_t index, const float vector[4], int32_t type, int32_t format);
    PResult setMatrix(int32_t index, const float matrix[16], int32_t type, int32_t format);
    PResult setPointerValue(int32_t index, void* pointer, int32_t type, int32_t format);
    // 3 without a definition, 5 when its kind is not a value kind (0-2);
    // else setVector with the definition's type and format.
    PResult setVectorChecked(int32_t index, const float vector[4]);
    PResult setFloatChecked(int32_t index, float value);
    // 3 without a definition, 5 unless it is "custom"; else the global.
    PResult setCustom(int32_t index, PShaderGlobal* global);
    // The texture (the record takes a reference of its own) with the
    // sampler state, or the default state when the record held another kind
    // and none is given; mode 1 marks a texture the vertex program samples
    // (kind 116). Neither texture nor state removes the value.
    PResult setTextureValue(int32_t index, paReleasable* texture, const PSamplerState* state, int32_t mode);
    // 3 without a definition; the record (made when an object is given)
    // takes the definition's kind and format and is linked to the object
    // through the linker.
    PResult linkToObject(int32_t index, PShaderParameterObject* object, PCloneContext& linker);
    // 3 when the index is not below the count; the value's texture and links
    // are given back and its record goes back to the pool; 0.
    PResult clearValue(int32_t index);
    // 0, 3 for a negative count, 13 without memory. Dropped values are
    // released; new entries have no value (indirect) or fresh records.
    PResult resize(int32_t count);
    // Resizes to the source's count and copies each value: textures take a
    // reference, lights and linked objects are linked through the linker.
    PResult cloneFrom(const PShaderParameterArray& source, PCloneContext& linker);

    // `savedCount` SHADERINPUT elements: 13 when the pool is empty, 6 for an
    // element without a "parameterID" in range (nothing is written).
    PResult load(PFileFormat& file, int32_t savedCount);
    // One SHADERINPUT per entry that holds a record.
    PResult save(PFileFormat& file);
    int32_t countValues() const;
    // Gives back every value's links and textures, keeping the records.
    void releaseLinks();

protected:
    PObject* owner() const { return m_owner; }

private:
    // The definition of a value kind: 3 without one, 5 for another kind.
    PResult valueDefinition(int32_t index, const PShaderParameterDefinition** definition) const;
    // The record to write at the index, taken from the pool when the entry
    // has none (*made set then).
    PResult recordFor(int32_t index, PShaderParameterValue** record, bool* made);
    PResult setRaw(int32_t index, const void* bytes, int32_t size, int32_t type, int32_t format);
    void dropEntry(int32_t index);
    PResult copyValue(PShaderParameterValue& to, const PShaderParameterValue& from, PCloneContext& linker);

    void* m_storage = nullptr;
    int32_t m_count = 0;
    bool m_indirect;
    PObject* m_owner;
};
