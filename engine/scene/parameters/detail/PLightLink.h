#pragma once
// The link of a light value's first word: any object of a kind of
// LIGHTNODE, held as a plain object pointer until light nodes have a class.
#include "engine/scene/objects/PLink.h"
#include "engine/scene/types/PElementTypes.h"

class PLightLink final : public PLink {
public:
    explicit PLightLink(PObject** field) : m_field(field) {}
    void setTarget(PObject* target) override { *m_field = target; }
    PObject* getTarget() const override { return *m_field; }
    const PElementType* targetType() const override { return &PTypes::LIGHTNODE; }
    const void* targetField() const override { return m_field; }
    void copyInto(void* storage) const override
    {
        static_assert(sizeof(PLightLink) <= kHolderBytes);
        new (storage) PLightLink(*this);
    }

private:
    PObject** m_field;
};
