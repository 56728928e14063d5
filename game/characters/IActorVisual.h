#pragma once
// What an actor model (CActorModel) and the simulation that reads it need of
// the actor's character visual, which the character rendering builds: its
// visible flag, its appearance flags, the model of one of its component
// slots and the joint an attachment hangs on. The simulation links no
// rendering, so it reads the visual through this.
#include <cstdint>

class IActorVisual {
public:
    virtual ~IActorVisual() = default;

    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
    // The visual's flag word (bit 16 the face protected by headgear, bit 17
    // eyewear).
    virtual uint32_t appearanceFlags() const = 0;
    // The model path of the component slot; "" when the slot has none or is
    // out of range.
    virtual const char* componentModelName(int32_t slot) const = 0;
    // The skeleton joint index that attachment slot hangs on (-1: none).
    virtual int32_t attachmentJointIndex(int32_t slot) const = 0;
    virtual void setAttachmentJoint(int32_t slot, const char* jointName, bool keepScale) = 0;
    // Disposes the visual, ends the views scripts hold of it and deletes it.
    virtual void destroy() = 0;
};
