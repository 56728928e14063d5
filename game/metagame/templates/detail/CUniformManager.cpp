#include "game/metagame/templates/detail/CUniformManager.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "game/metagame/records/paVisualLayouts.h"

namespace {

void uniformManagerAddEntry(paKeyedBlob* blob)
{
    const std::span<const paSchemaField> kit = uniformVisualLayout();
    addSchemaFields(*blob, kit.data(), kit.size());
}

} // namespace

CUniformManager::CUniformManager(int32_t count) : m_configs(new CCricketUniformVisualConfig[count]), m_count(count) {}

CUniformManager::~CUniformManager() { delete[] m_configs; }

void CUniformManager::reset()
{
    for (int32_t i = 0; i < m_count; ++i)
        m_configs[i] = CCricketUniformVisualConfig();
}

CCricketUniformVisualConfig& CUniformManager::get(int32_t index)
{
    if (index < 0 || index >= m_count)
        paFatal("uniform manager: entry %d of %d", index, m_count);
    return m_configs[index];
}

void CUniformManager::addManagerLayout(paKeyedBlob* blob, int32_t count)
{
    blob->addField("count", 1);
    blob->addField("data", uint32_t(nestedArraySize(uniformManagerAddEntry, count)));
}

void CUniformManager::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    const uint8_t count = uint8_t(m_count);
    blob.writeField(buffer, base, "count", &count, 1);
    // Each entry as held: its version byte is not changed.
    const std::span<const paSchemaField> kit = uniformVisualLayout();
    writeArray(blob, buffer, base, "data", m_count, uniformManagerAddEntry,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   writeSchemaFields(inner, buffer, at, &m_configs[i], kit.data(), kit.size());
               });
}

bool CUniformManager::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    uint8_t stored = 0;
    bool sound = blob.readFieldInt8(buffer, base, "count", &stored, 0) != paKeyedBlob::kError;
    const int32_t n = stored < m_count ? stored : m_count;
    const std::span<const paSchemaField> kit = uniformVisualLayout();
    sound &= readArray(blob, buffer, base, "data", n, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                 // A missing field reads 0, as the layout's fields do.
                 const bool inside = readSchemaFields(inner, buffer, at, &m_configs[i], kit.data(), kit.size());
                 m_configs[i].upgrade();
                 return inside;
             }) != paArrayRead::Corrupt;
    for (int32_t i = 0; i < m_count; ++i)
        m_configs[i].markCurrentVersion();
    return sound;
}
