/*
 * Checks a component's description file and then reads its records in place. open follows the
 * header's self-relative fields to the submeshes, materials, skin binding and the vertex formats
 * the submeshes name, and stores the table positions only after its checks have passed. The
 * accessors then compute addresses from those positions without testing the index they are given,
 * so they need a successful open and an index below the matching count. The data is not copied: it
 * must stay in place for as long as this object or a pointer obtained from it is used.
 */
#include "game/charrender/model/paModelComponentFile.h"

#include "engine/animation/blob/paBlobBytes.h"

#include <cstring>

// The position of a name is the attribute kind stored in a format, so both name lists must keep
// the order of the kind constants. They differ only for "Position"/"Vertex" and "TexCoord"/"ST".
const char* const paModelComponentFile::kAttributeNames[kAttributeKindCount] = {
    "Position", "Normal", "Tangent", "Binormal", "TexCoord", "SkinIndices", "SkinWeights"};
const char* const paModelComponentFile::kRenderTypeNames[kAttributeKindCount] = {
    "Vertex", "Normal", "Tangent", "Binormal", "ST", "SkinIndices", "SkinWeights"};

namespace {

// float3, float2, float4, half4, half2: sizes and the scene library's ids.
constexpr int32_t kTypeSizes[] = {12, 8, 16, 8, 4};
// Indexed by the file's type number, in step with kTypeSizes: type 3 is half4, 8 bytes, id 27.
constexpr int32_t kTypeIds[] = {2, 1, 3, 27, 25};

// The target of the self-relative field at `field`, or -1 when it is none
// (0) or lies outside [0, size].
int64_t componentTarget(const uint8_t* data, int32_t size, int64_t field)
{
    // Offsets count from the field itself: a field at 16 holding 48 points to 64. The caller must
    // know that the four bytes at field lie inside the file. The sum is made in 64 bits, so a huge
    // value cannot wrap back into range.
    const int32_t value = paReadBlob<int32_t>(data, field);
    if (value == 0)
        return -1;
    const int64_t target = field + value;
    return target >= 0 && target <= size ? target : -1;
}

// A table of count records of recordSize at the field's target: true when it
// lies inside the file (an empty table needs no target) and, with align4,
// starts on a 4-byte boundary.
bool tableInside(const uint8_t* data, int32_t size, int64_t field, int32_t count, int32_t recordSize, bool align4,
                 int64_t* at)
{
    *at = 0;
    // Refused before the empty case, so callers need to test only their upper limit. For a count
    // of 0 the position stays 0 and must not be read from.
    if (count < 0)
        return false;
    if (count == 0)
        return true;
    *at = componentTarget(data, size, field);
    return paBlobRangeInside(*at, int64_t(count) * recordSize, size) && (!align4 || *at % 4 == 0);
}

// Reads format `index` (its entry and attributes already known to lie in the
// file) into out; false with the reason for an unknown name or type.
bool readFormat(const uint8_t* data, int32_t size, int64_t table, int32_t index, paComponentFormat* out, char* error,
                int32_t capacity)
{
    // An entry is 8 bytes: the self-relative position of its attributes, then their count.
    const int64_t entry = table + int64_t(index) * 8;
    const int32_t count = paReadBlob<int32_t>(data, entry + 4);
    int64_t attributes = 0;
    if (count > paComponentFormat::kMaxAttributes ||
        !tableInside(data, size, entry, count, paModelComponentFile::kAttributeSize, false, &attributes))
        return paBlobFail(error, capacity, "format %d's %d attributes do not fit", index, count);
    *out = paComponentFormat();
    for (int32_t a = 0; a < count; ++a) {
        const uint8_t* attribute = data + attributes + int64_t(a) * paModelComponentFile::kAttributeSize;
        // The name must end within its 16 bytes, or the strcmp below would run on into the
        // following data.
        if (!memchr(attribute, 0, 16))
            return paBlobFail(error, capacity, "format %d attribute %d has an unterminated name", index, a);
        int32_t kind = 0;
        while (kind < kAttributeKindCount &&
               strcmp(reinterpret_cast<const char*>(attribute), paModelComponentFile::kAttributeNames[kind]) != 0)
            ++kind;
        if (kind == kAttributeKindCount)
            return paBlobFail(error, capacity, "format %d attribute %d is named \"%s\"", index, a,
                              reinterpret_cast<const char*>(attribute));
        const int32_t type = paReadBlob<int32_t>(attribute, 16);
        if (type < 0 || type > 4)
            return paBlobFail(error, capacity, "format %d attribute %d has type %d, outside 0 to 4", index, a, type);
        // Attributes are packed in file order, each starting where the stride stood before it.
        // Position as float3, Normal as half4 and TexCoord as half2 land at 0, 12 and 20 and give
        // a stride of 24.
        out->attributes[a] = {kind, kTypeIds[type], kTypeSizes[type], out->stride};
        out->stride += kTypeSizes[type];
        out->skinned = out->skinned || kind == kAttributeSkinIndices || kind == kAttributeSkinWeights;
    }
    out->count = count;
    return true;
}

} // namespace

bool paModelComponentFile::open(const uint8_t* data, int32_t size, const uint16_t* indices, int32_t indexCount,
                                int32_t vertexBytes, char* error, int32_t capacity)
{
    *this = paModelComponentFile();
    // A negative size is passed on as 0 rather than turning into a huge unsigned one.
    if (!paBlobCheckStart(data, uint32_t(size < 0 ? 0 : size), kHeaderSize, error, capacity))
        return false;
    // A file checked before (a build's) is opened again without its indices.
    const bool checkIndices = !(indices == nullptr && indexCount == -1);
    // Null indices with a count of -1 skip the index checks; null with 0 is still checked, and
    // then a submesh that uses any index is refused.
    if (checkIndices && (indexCount < 0 || (indexCount > 0 && !indices)))
        return paBlobFail(error, capacity, "no index data");

    const int32_t submeshCount = paReadBlob<int32_t>(data, 20);
    int64_t submeshes = 0;
    if (!tableInside(data, size, 16, submeshCount, kSubmeshSize, true, &submeshes))
        return paBlobFail(error, capacity, "the %d submeshes lie outside the file", submeshCount);
    const int32_t materialCount = paReadBlob<int32_t>(data, 32);
    int64_t materials = 0;
    if (!tableInside(data, size, 28, materialCount, kMaterialSize, true, &materials))
        return paBlobFail(error, capacity, "the %d materials lie outside the file", materialCount);

    int64_t binding = componentTarget(data, size, 24);
    int32_t bindingCount = 0;
    int64_t entries = 0;
    // Tests the raw field because componentTarget gives -1 both for no binding and for one outside
    // the file. Without a binding the joint count stays 0, so a submesh that remaps any joint is
    // refused below.
    if (paReadBlob<int32_t>(data, 24) != 0) {
        if (!paBlobRangeInside(binding, 8, size))
            return paBlobFail(error, capacity, "the skin binding block lies outside the file");
        bindingCount = paReadBlob<int32_t>(data, binding + 4);
        if (bindingCount > kMaxJoints)
            return paBlobFail(error, capacity, "the skin binding has %d joints, more than %d", bindingCount,
                              kMaxJoints);
        if (!tableInside(data, size, binding, bindingCount, kBindingEntrySize, true, &entries))
            return paBlobFail(error, capacity, "the %d skin binding entries lie outside the file", bindingCount);
        // Each entry starts with a self-relative field leading to its joint name, which binding
        // returns as plain text, so its end must lie inside the file.
        for (int32_t j = 0; j < bindingCount; ++j)
            if (!paBlobTextInside(data, componentTarget(data, size, entries + int64_t(j) * kBindingEntrySize), size))
                return paBlobFail(error, capacity, "skin binding entry %d has no name ending inside the file", j);
    }

    // The format table has no count: each submesh's entry must lie inside.
    const int64_t formatTable = paReadBlob<int32_t>(data, 8) == 0 ? -1 : componentTarget(data, size, 8);
    for (int32_t s = 0; s < submeshCount; ++s) {
        const int64_t record = submeshes + int64_t(s) * kSubmeshSize;
        const int32_t first = paReadBlob<int32_t>(data, record);
        const int32_t count = paReadBlob<int32_t>(data, record + 4);
        const int32_t extra = paReadBlob<int32_t>(data, record + 8);
        const int32_t formatIndex = paReadBlob<int32_t>(data, record + 16);
        const int32_t remapCount = paReadBlob<int32_t>(data, record + 24);
        // A missing table must be refused by itself: with formatTable at -1, format 1 would give
        // position 7, which looks as if it were inside the file.
        if (formatIndex < 0 || formatTable < 0 || !paBlobRangeInside(formatTable + int64_t(formatIndex) * 8, 8, size))
            return paBlobFail(error, capacity, "submesh %d names format %d outside the file", s, formatIndex);
        paComponentFormat format;
        if (!readFormat(data, size, formatTable, formatIndex, &format, error, capacity))
            return false;
        // The extra indices follow directly after the main ones and count only when positive. The
        // 64-bit sum keeps large counts from wrapping below indexCount.
        const int64_t used = int64_t(count) + (extra > 0 ? extra : 0);
        if (checkIndices && (first < 0 || count < 0 || int64_t(first) + used > indexCount))
            return paBlobFail(error, capacity, "submesh %d's indices (%d, %d + %d) leave the %d indices", s, first,
                              count, extra, indexCount);
        // The whole vertex must fit, hence the + 1. With a stride of 24 and 2400 vertex bytes,
        // index 99 ends exactly at 2400 and passes, while index 100 would need 2424.
        for (int64_t i = first; checkIndices && i < first + used; ++i)
            if ((int64_t(indices[i]) + 1) * format.stride > vertexBytes)
                return paBlobFail(error, capacity, "submesh %d's index %u lies past the %d-byte vertex region", s,
                                  unsigned(indices[i]), vertexBytes);
        if (remapCount > kMaxRemap)
            return paBlobFail(error, capacity, "submesh %d remaps %d joints, more than %d", s, remapCount, kMaxRemap);
        int64_t remap = 0;
        if (!tableInside(data, size, record + 20, remapCount, 4, true, &remap))
            return paBlobFail(error, capacity, "submesh %d's remap list lies outside the file", s);
        // Remap values are positions in the skin binding table, so each must be below its count.
        for (int32_t r = 0; r < remapCount; ++r) {
            const int32_t joint = paReadBlob<int32_t>(data, remap + int64_t(r) * 4);
            if (joint < 0 || joint >= bindingCount)
                return paBlobFail(error, capacity, "submesh %d remaps joint %d of %d", s, joint, bindingCount);
        }
    }

    for (int32_t m = 0; m < materialCount; ++m) {
        const int64_t record = materials + int64_t(m) * kMaterialSize;
        // The record opens with three fixed-width names of 32, 16 and 16 bytes, each of which
        // needs its terminator within its own width.
        if (!memchr(data + record, 0, 32) || !memchr(data + record + 32, 0, 16) || !memchr(data + record + 48, 0, 16))
            return paBlobFail(error, capacity, "material %d has an unterminated name", m);
        // In the order of the record's table fields. Table t has its position at 64 + 8t and its
        // count at 68 + 8t, so the parameters (t = 1) use 72 and 76.
        const int32_t recordSizes[3] = {kOptionSize, kParameterSize, kTextureSize};
        for (int32_t t = 0; t < 3; ++t) {
            const int32_t count = paReadBlob<int32_t>(data, record + 68 + t * 8);
            int64_t table = 0;
            // The count limit matters to material, which copies the records into arrays of the
            // caller's object without testing it again. These tables need no alignment, so their
            // numbers must be read bytewise.
            if (count > paComponentMaterial::kMaxRecords ||
                !tableInside(data, size, record + 64 + t * 8, count, recordSizes[t], false, &table))
                return paBlobFail(error, capacity, "material %d's table %d of %d records does not fit", m, t, count);
            for (int32_t i = 0; i < count; ++i)
                if (!memchr(data + table + int64_t(i) * recordSizes[t], 0, 32))
                    return paBlobFail(error, capacity, "material %d's record %d of table %d has an unterminated name",
                                      m, i, t);
        }
    }

    // Set only here, so a refused file leaves the object in its reset state, not half filled.
    m_data = data;
    m_size = size;
    m_submeshes = int32_t(submeshes);
    m_submeshCount = submeshCount;
    m_formatTable = int32_t(formatTable);
    m_bindingEntries = int32_t(entries);
    m_bindingCount = bindingCount;
    m_materials = int32_t(materials);
    m_materialCount = materialCount;
    return true;
}

paComponentSubmesh paModelComponentFile::submesh(int32_t index) const
{
    const int64_t record = m_submeshes + int64_t(index) * kSubmeshSize;
    paComponentSubmesh out;
    out.firstIndex = paReadBlob<int32_t>(m_data, record);
    out.indexCount = paReadBlob<int32_t>(m_data, record + 4);
    out.extraIndexCount = paReadBlob<int32_t>(m_data, record + 8);
    out.material = paReadBlob<int32_t>(m_data, record + 12);
    out.format = paReadBlob<int32_t>(m_data, record + 16);
    out.remapCount = paReadBlob<int32_t>(m_data, record + 24);
    // Checked 4-byte aligned on open.
    out.remap = out.remapCount > 0
                    ? reinterpret_cast<const int32_t*>(m_data + record + 20 + paReadBlob<int32_t>(m_data, record + 20))
                    : nullptr;
    return out;
}

void paModelComponentFile::format(int32_t index, paComponentFormat* out) const
{
    // Reads again without a place for a message, since open has already accepted the formats its
    // submeshes name. An index that no submesh uses was never checked, so pass only a submesh's
    // format.
    readFormat(m_data, m_size, m_formatTable, index, out, nullptr, 0);
}

paSkinBindingEntry paModelComponentFile::binding(int32_t index) const
{
    // The name field is relative to the entry's own start, and the floats begin right after it.
    // Reading them in place is why open requires this table on a 4-byte boundary.
    const int64_t entry = m_bindingEntries + int64_t(index) * kBindingEntrySize;
    return {reinterpret_cast<const char*>(m_data + entry + paReadBlob<int32_t>(m_data, entry)),
            reinterpret_cast<const float*>(m_data + entry + 4)};
}

void paModelComponentFile::material(int32_t index, paComponentMaterial* out) const
{
    const uint8_t* record = m_data + m_materials + int64_t(index) * kMaterialSize;
    paCharacterMaterial& material = out->material;
    material = paCharacterMaterial();
    material.name = reinterpret_cast<const char*>(record);
    material.className = reinterpret_cast<const char*>(record + 32);
    material.passName = reinterpret_cast<const char*>(record + 48);
    const uint8_t* tables[3];
    int32_t counts[3];
    // The self-relative fields are followed from the record's address this time, which leads to
    // the same place as the file positions open checked.
    for (int32_t t = 0; t < 3; ++t) {
        counts[t] = paReadBlob<int32_t>(record, 68 + t * 8);
        tables[t] = counts[t] > 0 ? record + 64 + t * 8 + paReadBlob<int32_t>(record, 64 + t * 8) : nullptr;
    }
    for (int32_t i = 0; i < counts[0]; ++i) {
        const uint8_t* option = tables[0] + int64_t(i) * kOptionSize;
        out->options[i] = {reinterpret_cast<const char*>(option), option[32] != 0};
    }
    for (int32_t i = 0; i < counts[1]; ++i) {
        const uint8_t* parameter = tables[1] + int64_t(i) * kParameterSize;
        out->parameters[i].name = reinterpret_cast<const char*>(parameter);
        // Copied as bytes because the parameter table may start at any address.
        memcpy(out->parameters[i].value, parameter + 32, 16);
    }
    for (int32_t i = 0; i < counts[2]; ++i) {
        const uint8_t* texture = tables[2] + int64_t(i) * kTextureSize;
        out->textures[i] = {reinterpret_cast<const char*>(texture), paReadBlob<int32_t>(texture, 32)};
    }
    // These point into out itself, so a plain copy of out would still refer to the arrays of the
    // original, which must outlive it.
    material.options = out->options;
    material.optionCount = counts[0];
    material.parameters = out->parameters;
    material.parameterCount = counts[1];
    material.textures = out->textures;
    material.textureCount = counts[2];
}
