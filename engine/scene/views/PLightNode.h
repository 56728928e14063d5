#pragma once
// Lights (the element LIGHTNODE): a node with a kind, a colour, an
// attenuation and a cone. Root nodes list the lights of their trees; a
// light leaves every root's list when it goes. Light-influence nodes
// (LIGHTINFLUENCENODE) only keep a node's place in a file.
#include "engine/scene/objects/PNode.h"

#include <cstdint>

class PLightNode : public PNode {
public:
    static constexpr int32_t kPoint = 0;
    static constexpr int32_t kDirectional = 1;
    static constexpr int32_t kAmbient = 2;
    static constexpr int32_t kSpot = 3;
    static constexpr int32_t kUnknown = 4;

    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);
    // The kind of a name in files; kUnknown for another or a null name.
    static int32_t kindByName(const char* name);
    static const char* kindName(int32_t kind);

    const PElementType* getType() const override;
    // Leaves the light list of every root among its ancestors.
    ~PLightNode() override;
    // "type" (one of the four kinds) and "color" are required (6).
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;

    int32_t getKind() const { return m_kind; }
    void setKind(int32_t kind) { m_kind = kind; }
    const float* getColour() const { return m_colour; }
    void setColour(const float colour[4]);
    // x, y, z; the fourth component is kept 0.
    const float* getAttenuation() const { return m_attenuation; }
    void setAttenuation(const float attenuation[3]);
    float getInnerConeAngle() const { return m_innerConeAngle; }
    float getOuterConeAngle() const { return m_outerConeAngle; }
    void setConeAngles(float inner, float outer);

    PLightNode(PDatabase* database, const char* id);

private:
    float m_colour[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float m_attenuation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_kind = kPoint;
    float m_innerConeAngle = 0.0f;
    float m_outerConeAngle = 45.0f;
};

class PLightInfluenceNode : public PNode {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    // Nothing of the element is used: its attributes and content are
    // skipped and the node keeps its defaults.
    PResult load(PFileFormat& file) override;
    // "lightCount" 0, then the node's attributes.
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;

    PLightInfluenceNode(PDatabase* database, const char* id);
};

// The object when it is a kind of LIGHTNODE, else null.
PLightNode* asLightNode(PObject* object);
