/*
 * Converts one parameter value between its record and a SHADERINPUT element. Both directions
 * settle type and format first, then branch by the type's family: plain values travel as element
 * data, while textures, lights and custom globals travel as attributes. Reading overwrites only
 * what the element supplies, so the record should arrive fresh. Writing must keep to the
 * attributes and data types that reading expects, or saved files will not load again.
 */
#include "engine/scene/parameters/PShaderInputFile.h"

#include "engine/scene/host/PSceneHost.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/parameters/PShaderGlobal.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/parameters/detail/PLightLink.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"

namespace {

// SHADERINPUT's attributes in declaration order.
enum ShaderInputAttribute : int32_t {
    // These positions are passed to attributeId, so their order must stay that of the element's
    // declaration.
    kInputParameterId,
    kInputType,
    kInputFormat,
    kInputCustom,
    kInputTexture,
    kInputTexture2,
    kInputLight,
    kInputObject,
    kInputWrapS,
    kInputWrapT,
    kInputWrapR,
    kInputMinFilter,
    kInputMagFilter,
    kInputMaxAnisotropy,
    kInputLodBias,
    kInputBorderColor,
    kInputSrgb,
};

constexpr uint32_t kHalfFirst = 24; // "half" to "half4"
constexpr uint32_t kHalfLast = 27;

uint32_t inputAttribute(ShaderInputAttribute attribute) { return PTypes::SHADERINPUT.attributeId(attribute); }

// A half type is held as the float type of the same component count.
uint32_t valueDataType(uint32_t format)
{
    // Format 25 becomes 25 - 24 = 1 and format 27 becomes 3, while 23 or 28 passes through
    // unchanged.
    return format >= kHalfFirst && format <= kHalfLast ? format - kHalfFirst : format;
}

bool isTextureKindInFile(int32_t type) { return type >= kPParamTexture && type <= kPParamTextureRect; }

void readSampler(PFileFormat& file, PSamplerState& sampler)
{
    // An attribute the element lacks leaves its sampler field as it was, so the defaults come from
    // the caller's record.
    file.getAttribute(inputAttribute(kInputWrapS), &sampler.wrapS);
    file.getAttribute(inputAttribute(kInputWrapT), &sampler.wrapT);
    file.getAttribute(inputAttribute(kInputWrapR), &sampler.wrapR);
    file.getAttribute(inputAttribute(kInputMinFilter), &sampler.minFilter);
    file.getAttribute(inputAttribute(kInputMagFilter), &sampler.magFilter);
    float anisotropy = 0.0f;
    // The limits keep the cast within int32_t, and a NaN fails both comparisons. For example 3.6
    // gives int(4.1) = 4, and -1.5 gives int(-2.0) = -2.
    if (file.getAttribute(inputAttribute(kInputMaxAnisotropy), &anisotropy))
        // Rounded; a value no level could be (or not a number) reads as 0.
        sampler.maxAnisotropy = anisotropy > -65536.0f && anisotropy < 65536.0f
                                    ? int32_t(anisotropy + (anisotropy < 0.0f ? -0.5f : 0.5f))
                                    : 0;
    float bias = 0.0f;
    // The upper limit is exclusive: -16 is kept, but 16 turns into 0, as does a NaN.
    if (file.getAttribute(inputAttribute(kInputLodBias), &bias))
        sampler.lodBias = bias >= -16.0f && bias < 16.0f ? bias : 0.0f;
    int32_t border = 0;
    if (file.getAttribute(inputAttribute(kInputBorderColor), &border))
        sampler.borderColor = uint32_t(border);
    int32_t srgb = 0;
    if (file.getAttribute(inputAttribute(kInputSrgb), &srgb))
        sampler.srgb = uint8_t(srgb != 0);
}

PResult writeSampler(PFileFormat& file, const PSamplerState& sampler)
{
    PResult result = file.writeAttribute(inputAttribute(kInputWrapS), kPValueInt, &sampler.wrapS);
    if (result == kPOk)
        result = file.writeAttribute(inputAttribute(kInputWrapT), kPValueInt, &sampler.wrapT);
    if (result == kPOk)
        result = file.writeAttribute(inputAttribute(kInputWrapR), kPValueInt, &sampler.wrapR);
    if (result == kPOk)
        result = file.writeAttribute(inputAttribute(kInputMinFilter), kPValueInt, &sampler.minFilter);
    if (result == kPOk)
        result = file.writeAttribute(inputAttribute(kInputMagFilter), kPValueInt, &sampler.magFilter);
    // Held as an integer but stored as a float, which is how readSampler fetches it. Levels of 1
    // and below are left out.
    const float anisotropy = float(sampler.maxAnisotropy);
    if (result == kPOk && sampler.maxAnisotropy > 1)
        result = file.writeAttribute(inputAttribute(kInputMaxAnisotropy), kPValueFloat, &anisotropy);
    // Zero bias and zero border colour are omitted, so reading them back relies on a record that
    // starts with zeros there.
    if (result == kPOk && sampler.lodBias != 0.0f)
        result = file.writeAttribute(inputAttribute(kInputLodBias), kPValueFloat, &sampler.lodBias);
    if (result == kPOk && sampler.borderColor != 0)
        result = file.writeAttribute(inputAttribute(kInputBorderColor), kPValueInt, &sampler.borderColor);
    // Widened from the one-byte field, because the writer is given a pointer to a kPValueInt.
    const int32_t srgb = sampler.srgb;
    if (result == kPOk)
        result = file.writeAttribute(inputAttribute(kInputSrgb), kPValueInt, &srgb);
    return result;
}

} // namespace

void skipShaderChild(PFileFormat& file)
{
    // loadShaderInput leaves the reader on its element, so a caller going through several elements
    // needs this after each one.
    file.nextElement(true);
    file.nextElement(true);
}

PResult loadShaderInput(PFileFormat& file, PShaderParameterValue& record, PObject* holder)
{
    if (file.currentType() != &PTypes::SHADERINPUT)
        return kPCorrupt;
    const char* typeName = nullptr;
    if (!file.getStringAttribute(inputAttribute(kInputType), &typeName))
        return kPCorrupt;
    record.type = PShaderParameterTypes::find(typeName);
    const char* formatName = nullptr;
    // The format is optional; without it the record keeps the one it came with.
    if (file.getStringAttribute(inputAttribute(kInputFormat), &formatName))
        record.format = int32_t(PDataType::findByName(formatName));
    const int32_t type = record.type;
    if (PShaderParameterTypes::isValue(type)) {
        // Without a format the size of the data is unknown, so the value stays untouched and the
        // load still succeeds.
        if (record.format == PShaderParameterValue::kNoFormat)
            return kPOk;
        const uint32_t dataType = valueDataType(uint32_t(record.format));
        const PDataType* data = PDataType::get(dataType);
        // The data goes straight into the record's value area, so a type whose element is larger
        // than that area must be refused before the read.
        if (!data || data->elementSize > sizeof record.value)
            return kPCorrupt;
        // Only the data type is mapped from half to float; record.format keeps the half format, so
        // saving writes the same format name again.
        return file.readData(dataType, record.value.bytes, 1);
    }
    if (isTextureKindInFile(type)) {
        const char* name = nullptr;
        // A missing or empty name leaves the texture as it was, and the sampler is still read.
        if (file.getStringAttribute(inputAttribute(kInputTexture), &name) && name && *name) {
            // The dimension: 0 one-dimensional to 4 rectangle; "texture" as 0.
            const uint32_t dimension = type >= kPParamTexture1D ? uint32_t(type - kPParamTexture1D) : 0;
            record.value.texture.texture = sceneFindTexture(name, dimension);
        }
        readSampler(file, record.value.texture.sampler);
        return kPOk;
    }
    if (PShaderParameterTypes::isLight(type)) {
        const char* text = nullptr;
        // A link needs an object to belong to. Without a holder the light is skipped and the load
        // counts as successful.
        if (!file.getStringAttribute(inputAttribute(kInputLight), &text) || !holder)
            return kPOk;
        PLightLink link(&record.value.light);
        return requestLink(holder, text, link);
    }
    if (type == kPParamCustom) {
        const char* name = nullptr;
        PShaderGlobal* global = file.getStringAttribute(inputAttribute(kInputCustom), &name)
                                    ? findRegisteredShaderGlobal(name)
                                    : nullptr;
        // The global must be registered before the file is loaded, since an unknown name fails the
        // load instead of being resolved later.
        if (!global)
            return kPCorrupt;
        record.value.global = global;
    }
    // A type of none of these families loads with its type and format alone.
    return kPOk;
}

PResult saveShaderInput(PFileFormat& file, PShaderParameterValue& record, int32_t parameterId)
{
    PResult result = file.beginElement(&PTypes::SHADERINPUT);
    // A negative id marks a value that stands outside an array, so it gets no index.
    if (result == kPOk && parameterId >= 0)
        result = file.writeAttribute(inputAttribute(kInputParameterId), kPValueInt, &parameterId);
    // The file has no separate vertex texture kind: such a value is written as a 2D texture, and
    // the record itself keeps its type.
    const int32_t type = record.type == kPParamVertexTexture ? int32_t(kPParamTexture2D) : record.type;
    const char* typeName = PShaderParameterTypes::name(type);
    if (result == kPOk)
        result = file.writeAttribute(inputAttribute(kInputType), kPValueString, typeName ? typeName : "unknown");
    const PDataType* format =
        record.format != PShaderParameterValue::kNoFormat ? PDataType::get(uint32_t(record.format)) : nullptr;
    if (result == kPOk && format)
        result = file.writeAttribute(inputAttribute(kInputFormat), kPValueString, format->name);
    if (result != kPOk)
        return result;
    bool hasData = false;
    if (PShaderParameterTypes::isValue(type)) {
        // A value without a known format is written with attributes only, matching the early
        // success in loadShaderInput.
        hasData = format != nullptr;
    } else if (isTextureKindInFile(type)) {
        // A texture for which the host gives no name is left out, but its sampler is still
        // written.
        if (const char* name = sceneTextureName(record.value.texture.texture))
            result = file.writeAttribute(inputAttribute(kInputTexture), kPValueString, name);
        if (result == kPOk)
            result = writeSampler(file, record.value.texture.sampler);
    } else if (PShaderParameterTypes::isLight(type)) {
        PLightLink link(&record.value.light);
        result = file.writeLinkAttribute(inputAttribute(kInputLight), kPValueLink, link);
    } else if (type == kPParamCustom && record.value.global && record.value.global->name) {
        result = file.writeAttribute(inputAttribute(kInputCustom), kPValueString, record.value.global->name);
    }
    if (result != kPOk)
        return result;
    // An element without data is finished with closeElement; one that had data written needs
    // endElement.
    if (!hasData)
        return file.closeElement();
    // The same mapping as in loadShaderInput, so a half format is written as the float data that
    // reading expects.
    const uint32_t dataType = valueDataType(uint32_t(record.format));
    const PDataType* data = PDataType::get(dataType);
    if (!data || data->elementSize > sizeof record.value)
        return kPInvalid;
    result = file.writeData(dataType, record.value.bytes, 1);
    return result == kPOk ? file.endElement(&PTypes::SHADERINPUT) : result;
}
