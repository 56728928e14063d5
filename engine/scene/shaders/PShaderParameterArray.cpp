/*
 * Keeps one optional value record per parameter index; each successful set marks its record
 * present and stamps it from one counter shared by all arrays.
 */
#include "engine/scene/shaders/PShaderParameterArray.h"

#include "engine/core/malloc/paMemory.h"

#include <cstring>
#include <new>

namespace {

// The scene library's change counter; values are set on the main thread.
uint32_t s_nextChangeId = 0;

} // namespace

PShaderParameterArray::PShaderParameterArray(int32_t count)
{
    if (count <= 0)
        return;
    m_values = static_cast<PShaderParameterValue*>(paAlloc(int32_t(sizeof(PShaderParameterValue)) * count));
    for (int32_t i = 0; i < count; ++i)
        ::new (&m_values[i]) PShaderParameterValue();
    m_count = count;
}

PShaderParameterArray::~PShaderParameterArray() { paFree(m_values); }

int32_t PShaderParameterArray::setPointerValue(int32_t index, uint64_t word, int32_t type, int32_t format)
{
    // Checked before the index, so an array built with count 0 answers kNoStorage whatever the
    // index.
    if (!m_values)
        return kNoStorage;
    if (index < 0 || index >= m_count)
        return kBadIndex;
    PShaderParameterValue& value = m_values[index];
    // The word fills only the first 8 of the 64 bytes; zeroing the rest leaves nothing of an
    // earlier, longer value.
    std::memset(value.value, 0, sizeof value.value);
    std::memcpy(value.value, &word, sizeof word);
    value.type = type;
    value.format = format;
    value.changeId = s_nextChangeId++;
    value.present = true;
    return kOk;
}

const PShaderParameterValue* PShaderParameterArray::getValue(int32_t index) const
{
    if (index < 0 || index >= m_count || !m_values[index].present)
        return nullptr;
    return &m_values[index];
}
