/*
 * Stores light parameters, moves them to and from files and copies, and keeps root nodes from
 * listing a light that has gone. Loading checks the required attributes before it changes the
 * light, then hands over to the node's own load. Saving and copying cover the same fields. The
 * light-influence node further down takes only an id from its element and skips the rest, so that
 * a file holding one can still be read and linked.
 */
#include "engine/scene/views/PLightNode.h"

#include "engine/scene/containers/PNameTable.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PRootNode.h"

#include <cstring>

namespace {

// Links the names in files to the kind constants for both directions of lookup. The row with the
// null name ends the table and must stay last; its kUnknown is what an unlisted name yields.
const PNameTableEntry kLightKinds[] = {
    {"point", PLightNode::kPoint},
    {"directional", PLightNode::kDirectional},
    {"ambient", PLightNode::kAmbient},
    {"spot", PLightNode::kSpot},
    {nullptr, PLightNode::kUnknown},
};

// The attribute ids of LIGHTNODE in declaration order.
enum LightAttribute : int32_t { kLightType, kLightColour, kLightAttenuation, kLightInnerCone, kLightOuterCone };
// As the enum values are positions in the element type's attribute list, their order has to match
// it.
uint32_t lightAttribute(LightAttribute index) { return PTypes::LIGHTNODE.attributeId(index); }

} // namespace

const PElementType* PLightNode::staticType() { return &PTypes::LIGHTNODE; }
const PElementType* PLightNode::getType() const { return &PTypes::LIGHTNODE; }

PObject* PLightNode::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PLightNode>(pool, database, id);
}

// A null name is answered here and never reaches the table lookup.
int32_t PLightNode::kindByName(const char* name) { return name ? nameTableValue(kLightKinds, name) : kUnknown; }
const char* PLightNode::kindName(int32_t kind) { return nameTableName(kLightKinds, kind); }

PLightNode::PLightNode(PDatabase* database, const char* id) : PNode(database, id) {}

PLightNode::~PLightNode()
{
    // The walk goes on past the first root because nested roots each list the lights below them.
    // Their entries are plain pointers and would dangle if left. A root that doesn't list the
    // light returns kPInvalid, which doesn't matter here.
    for (PNode* at = getParent(); at; at = at->getParent())
        if (PRootNode* root = asRootNode(at))
            root->removeLight(this);
}

void PLightNode::setColour(const float colour[4]) { std::memcpy(m_colour, colour, sizeof m_colour); }

void PLightNode::setAttenuation(const float attenuation[3])
{
    // Reads only three floats from the caller; the fourth is set so that the stored vector can be
    // used as four.
    std::memcpy(m_attenuation, attenuation, 3 * sizeof(float));
    m_attenuation[3] = 0.0f;
}

void PLightNode::setConeAngles(float inner, float outer)
{
    m_innerConeAngle = inner;
    m_outerConeAngle = outer;
}

PResult PLightNode::load(PFileFormat& file)
{
    const char* name = nullptr;
    // Type and colour go into locals until both are known to be good, so a file lacking either
    // leaves the light's own fields unchanged.
    if (!file.getStringAttribute(lightAttribute(kLightType), &name))
        return kPCorrupt;
    const int32_t kind = kindByName(name);
    if (kind == kUnknown)
        return kPCorrupt;
    float colour[4];
    if (!file.getAttribute(lightAttribute(kLightColour), colour))
        return kPCorrupt;
    m_kind = kind;
    setColour(colour);
    float attenuation[3];
    // Attenuation and the cone angles are optional; when absent, the present values stay.
    if (file.getAttribute(lightAttribute(kLightAttenuation), attenuation))
        setAttenuation(attenuation);
    file.getAttribute(lightAttribute(kLightInnerCone), &m_innerConeAngle);
    file.getAttribute(lightAttribute(kLightOuterCone), &m_outerConeAngle);
    return PNode::load(file);
}

PResult PLightNode::save(PFileFormat& file)
{
    // The kind is stored by name, not number, so the constants' values don't matter to files. Each
    // later write runs only while the result is kPOk, so the first failure is what the caller
    // gets.
    PResult result = file.writeAttribute(lightAttribute(kLightType), kPValueString, kindName(m_kind));
    if (result == kPOk)
        result = file.writeAttribute(lightAttribute(kLightColour), kPValueFloat4, m_colour);
    if (result == kPOk)
        result = file.writeAttribute(lightAttribute(kLightAttenuation), kPValueFloat3, m_attenuation);
    if (result == kPOk)
        result = file.writeAttribute(lightAttribute(kLightInnerCone), kPValueFloat, &m_innerConeAngle);
    if (result == kPOk)
        result = file.writeAttribute(lightAttribute(kLightOuterCone), kPValueFloat, &m_outerConeAngle);
    if (result == kPOk)
        result = PNode::save(file);
    return result;
}

PResult PLightNode::copyInto(PObject* target, PCloneContext* context)
{
    // The node's part is copied before the type is checked, so a target of another kind may have
    // received it by the time kPWrongType is returned.
    if (const PResult result = PNode::copyInto(target, context))
        return result;
    PLightNode* copy = asLightNode(target);
    if (!copy)
        return kPWrongType;
    // The fields are set directly, as no matrix or other derived value depends on them. Lists of
    // lights in root nodes are not touched.
    std::memcpy(copy->m_colour, m_colour, sizeof m_colour);
    std::memcpy(copy->m_attenuation, m_attenuation, sizeof m_attenuation);
    copy->m_kind = m_kind;
    copy->m_innerConeAngle = m_innerConeAngle;
    copy->m_outerConeAngle = m_outerConeAngle;
    return kPOk;
}

PLightNode* asLightNode(PObject* object)
{
    return object && object->isKindOf(&PTypes::LIGHTNODE) ? static_cast<PLightNode*>(object) : nullptr;
}

// ------------------------------------------------------------------ influence

const PElementType* PLightInfluenceNode::staticType() { return &PTypes::LIGHTINFLUENCENODE; }
const PElementType* PLightInfluenceNode::getType() const { return &PTypes::LIGHTINFLUENCENODE; }

PObject* PLightInfluenceNode::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PLightInfluenceNode>(pool, database, id);
}

PLightInfluenceNode::PLightInfluenceNode(PDatabase* database, const char* id) : PNode(database, id) {}

PResult PLightInfluenceNode::load(PFileFormat& file)
{
    // Only the id is taken, so that the node can be entered and linked.
    const char* id = nullptr;
    // An element without an id gets a generated one based on "unnamedObject". If no text could be
    // made, the generator's own result is returned as the error. PNode::load is not called, so the
    // node's other attributes are not read.
    PResult named = kPOk;
    if (file.getStringAttribute(PTypes::XXX.attributeId(0), &id)) {
        named = setId(id);
    } else {
        PUniqueName unique(getDatabase(), "unnamedObject");
        named = unique.getText() ? setId(unique.getText()) : unique.getResult();
    }
    if (named != kPOk)
        return named;
    // Past everything inside the element, onto its end; the caller moves on.
    return file.skipContent();
}

PResult PLightInfluenceNode::save(PFileFormat& file)
{
    // The count is written as 0 whatever the loaded element held, since load keeps none of its
    // lights.
    const int32_t none = 0;
    PResult result = file.writeAttribute(PTypes::LIGHTINFLUENCENODE.attributeId(0), kPValueInt, &none);
    if (result == kPOk)
        result = PNode::save(file);
    return result;
}

PResult PLightInfluenceNode::copyInto(PObject* target, PCloneContext* context)
{
    // The class has no fields of its own, so the node's copy is the whole of it.
    return PNode::copyInto(target, context);
}
