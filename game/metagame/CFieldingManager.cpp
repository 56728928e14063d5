#include "game/metagame/CFieldingManager.h"

#include "engine/luabind/paLuaBind.h"
#include "game/metagame/paKeyedFields.h"

#include <cstring>

namespace {

void benefitsLayout(paKeyedBlob* blob)
{
    blob->addField("bits", 1);
}
void criteriaLayout(paKeyedBlob* blob)
{
    blob->addField("criteria", 1);
}
int32_t nestedSize(void (*layout)(paKeyedBlob*), int32_t n)
{
    paKeyedBlob inner;
    layout(&inner);
    return inner.headerSize() + int32_t(inner.getDataSize()) * n;
}

} // namespace

void CPreSetField::addKeyedLayout(paKeyedBlob* blob)
{
    blob->addField("name", sizeof name);
    blob->addField("benefits", uint32_t(nestedSize(benefitsLayout, 1)));
    blob->addField("positions", kFielders);
    blob->addField("readOnly", 1);
}

void CPreSetField::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    blob.writeField(buffer, base, "name", name, sizeof name);
    paKeyedBlob inner;
    benefitsLayout(&inner);
    inner.writeField(buffer, writeNestedArrayHeader(blob, buffer, base, "benefits", inner), "bits", &benefits.bits, 1);
    blob.writeField(buffer, base, "positions", positions, kFielders);
    blob.writeField(buffer, base, "readOnly", &readOnly, 1);
}

bool CPreSetField::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readKeyedRaw(blob, buffer, base, "name", name, sizeof name);
    name[NAME_MAX_LENGTH] = 0;
    paKeyedBlob inner;
    int32_t first = 0, stride = 0;
    switch (readNestedArray(blob, buffer, base, "benefits", 1, &inner, &first, &stride)) {
    case paNestedArrayRead::Absent: break;
    case paNestedArrayRead::Read: sound &= readKeyedRaw(inner, buffer, first, "bits", &benefits.bits, 1); break;
    case paNestedArrayRead::Corrupt: sound = false; break;
    }
    sound &= readKeyedRaw(blob, buffer, base, "positions", positions, kFielders);
    sound &= readKeyedFlag(blob, buffer, base, "readOnly", &readOnly);
    return sound;
}

CFieldingManager::CFieldingManager()
{
    memset(static_cast<void*>(fields), 0, sizeof fields);
}

void CFieldingManager::addKeyedLayout(paKeyedBlob* blob)
{
    blob->addField("fieldsCount", 2);
    blob->addField("fields", uint32_t(nestedSize(CPreSetField::addKeyedLayout, kCapacity)));
    blob->addField("positionsCount", 2);
    blob->addField("positions", uint32_t(nestedSize(criteriaLayout, kPositions)));
}

void CFieldingManager::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    const int32_t n = fieldCount();
    writeKeyedBe(blob, buffer, base, "fieldsCount", uint32_t(n), 2);
    paKeyedBlob preset;
    CPreSetField::addKeyedLayout(&preset);
    const int32_t first = writeNestedArrayHeader(blob, buffer, base, "fields", preset);
    for (int32_t i = 0; i < n; ++i)
        fields[i].writeKeyed(preset, buffer, first + i * int32_t(preset.getDataSize()));
    writeKeyedBe(blob, buffer, base, "positionsCount", kPositions, 2);
    paKeyedBlob criterion;
    criteriaLayout(&criterion);
    const int32_t criteriaFirst = writeNestedArrayHeader(blob, buffer, base, "positions", criterion);
    for (int32_t i = 0; i < kPositions; ++i)
        criterion.writeField(buffer, criteriaFirst + i, "criteria", &criteria[i].criteria, 1);
}

bool CFieldingManager::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    uint16_t stored = 0;
    bool sound = readKeyedU16(blob, buffer, base, "fieldsCount", &stored, 0);
    int32_t n = stored;
    if (n > kCapacity) {
        n = kCapacity;
        sound = false;
    }
    paKeyedBlob preset;
    int32_t first = 0, stride = 0;
    switch (readNestedArray(blob, buffer, base, "fields", n, &preset, &first, &stride)) {
    case paNestedArrayRead::Absent: break;
    case paNestedArrayRead::Corrupt: sound = false; break;
    case paNestedArrayRead::Read:
        count = 0;
        for (int32_t i = 0; i < n; ++i) {
            CPreSetField field;
            sound &= field.readKeyed(preset, buffer, first + i * stride);
            fields[i] = field;
            count = i + 1;
        }
        break;
    }
    uint16_t positions = 0;
    sound &= readKeyedU16(blob, buffer, base, "positionsCount", &positions, 0);
    int32_t p = positions;
    if (p > kPositions) {
        p = kPositions;
        sound = false;
    }
    paKeyedBlob criterion;
    switch (readNestedArray(blob, buffer, base, "positions", p, &criterion, &first, &stride)) {
    case paNestedArrayRead::Absent: break;
    case paNestedArrayRead::Corrupt: sound = false; break;
    case paNestedArrayRead::Read:
        for (int32_t i = 0; i < p; ++i)
            sound &= readKeyedRaw(criterion, buffer, first + i * stride, "criteria", &criteria[i].criteria, 1);
        break;
    }
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CFieldingManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFieldingManager, g_CFieldingManagerRegistration);

namespace {

void luaSetManager(CFieldingManager& manager, const CFieldingManager& other)
{
    manager = other;
}

} // namespace

void luaRegisterCFieldingManager(paLuaTableScope& scope)
{
    luaBeginClass<CFieldingManager>(scope, "CFieldingManager")
        .ownedConstructor<>()
        .property("fieldCount", &CFieldingManager::fieldCount)
        .property("fieldCanCreateCount", &CFieldingManager::fieldCanCreateCount)
        .method("set", luaSetManager);
}
