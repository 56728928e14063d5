#include "game/metagame/CPlayerCareerStats.h"

#include "engine/core/text/paTextUtil.h"
#include "game/metagame/paKeyedFields.h"

#include <cstddef>
#include <cstring>

namespace {

struct Field {
    const char* name;
    size_t offset;
    int32_t size;
};
#define TV_CAREER_ENTRY(name, type) {#name, offsetof(CPlayerCareerStats, name), int32_t(sizeof(type))},
const Field kFields[] = {TV_CAREER_STATS_FIELDS(TV_CAREER_ENTRY)};
#undef TV_CAREER_ENTRY

// prefix + name; field names are hashed when used, so one buffer serves.
const char* fieldName(char (&text)[96], const char* prefix, const char* name)
{
    formatToBuffer(text, sizeof text, "%s%s", prefix, name);
    return text;
}

} // namespace

void CPlayerCareerStats::addKeyedLayout(paKeyedBlob* blob, const char* prefix)
{
    char name[96];
    for (const Field& field : kFields)
        blob->addField(fieldName(name, prefix, field.name), uint32_t(field.size));
}

void CPlayerCareerStats::writeKeyed(const char* prefix, const paKeyedBlob& blob, CDataBuffer* buffer,
                                    int32_t base) const
{
    char name[96];
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(this);
    for (const Field& field : kFields) {
        uint16_t value = bytes[field.offset];
        if (field.size == 2)
            memcpy(&value, bytes + field.offset, 2);
        writeKeyedBe(blob, buffer, base, fieldName(name, prefix, field.name), value, field.size);
    }
}

bool CPlayerCareerStats::readKeyed(const char* prefix, const paKeyedBlob& blob, const CDataBuffer* buffer,
                                   int32_t base)
{
    char name[96];
    uint8_t* bytes = reinterpret_cast<uint8_t*>(this);
    bool sound = true;
    for (const Field& field : kFields) {
        if (field.size == 2) {
            uint16_t value = 0;
            sound &= readKeyedU16(blob, buffer, base, fieldName(name, prefix, field.name), &value, 0);
            memcpy(bytes + field.offset, &value, 2);
        } else {
            sound &= readKeyedU8(blob, buffer, base, fieldName(name, prefix, field.name), bytes + field.offset, 0);
        }
    }
    if (blob.findField(fieldName(name, prefix, "runsConceeded"))) {
        sound &= readKeyedU16(blob, buffer, base, name, &runsConceded, 0);
        sound &= readKeyedU16(blob, buffer, base, fieldName(name, prefix, "bestBowlingInningsRunsConceeded"),
                              &bestBowlingInningsRunsConceded, 0);
        sound &= readKeyedU16(blob, buffer, base, fieldName(name, prefix, "bestBowlingMatchRunsConceeded"),
                              &bestBowlingMatchRunsConceded, 0);
    }
    return sound;
}
