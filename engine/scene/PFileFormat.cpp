/*
 * Gives a file format its element type and guards its text attributes.
 */
#include "engine/scene/PFileFormat.h"

#include "engine/scene/PElementTypes.h"

const PElementType* PFileFormat::getType() const
{
    return &PTypes::FILE_FORMAT;
}

bool PFileFormat::getStringAttribute(uint32_t attributeId, const char** text)
{
    // An unknown id or another kind is refused, because getAttribute takes an untyped pointer.
    const PAttributeDesc* desc = PElementType::attributeById(attributeId);
    if (!desc || (desc->kind != kPValueString && desc->kind != kPValueLink))
        return false;
    return getAttribute(attributeId, static_cast<void*>(text));
}
