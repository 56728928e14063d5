#pragma once
// The top of a scene (the element ROOTNODE). It keeps the lights of its
// tree in a list, each once, in order of addition: a light added or removed
// anywhere below the root reaches it through the child notifications. A
// root without a parent leaves its database's root list when it goes.
#include "engine/scene/objects/PNode.h"

#include <cstdint>

class PLightNode;

class PRootNode : public PNode {
public:
    struct LightEntry {
        LightEntry* next;
        LightEntry* prev;
        PLightNode* light;
    };

    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    ~PRootNode() override;
    // The node's load, then every light of the loaded tree is listed.
    PResult load(PFileFormat& file) override;
    void onChildAdded(PNode* node, PNode* child) override;
    void onChildRemoved(PNode* node, PNode* child) override;

    // 5 when already listed, 13 without memory.
    PResult addLight(PLightNode* light);
    // 5 when not listed.
    PResult removeLight(PLightNode* light);
    bool hasLight(const PLightNode* light) const;
    int32_t lightCount() const;
    // The first entry; null when the list is empty.
    const LightEntry* firstLight() const { return m_lights.next == &m_lights ? nullptr : m_lights.next; }
    const LightEntry* nextLight(const LightEntry* entry) const
    {
        return entry->next == &m_lights ? nullptr : entry->next;
    }

    PRootNode(PDatabase* database, const char* id);

private:
    LightEntry* findEntry(const PLightNode* light) const;

    LightEntry m_lights{&m_lights, &m_lights, nullptr};
};

// The object when it is a kind of ROOTNODE, else null.
PRootNode* asRootNode(PObject* object);
