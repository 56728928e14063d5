#pragma once
// A blend channel plays blend commands: at most two at a time, in two slots
// that cross-fade, with a queue of pending starts and stops ordered by key.
// Its output is a two-input blend node over the slots' sample nodes.
//
// Queue keys: an explicit time (0 or more), -1 (at once; the default
// startTime and every stop) and -2 (after the current primary command).
// Entries stay sorted by key, equal keys in arrival order. A full queue (32
// entries) drops a new submission with a log line; the dropped command
// keeps state 1.
#include "engine/animation/graph/CAnimationBlendNode.h"
#include "engine/animation/graph/CAnimationSampleNode.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"

#include <cstdint>

class CAnimationProvider;
class CBlendCommand;
class CJointClassSet;
struct CJointClass;

class CBlendAnimationChannel {
public:
    static constexpr int32_t kQueueCapacity = 32;
    static constexpr int64_t kKeyAtOnce = -1;
    static constexpr int64_t kKeyAfterPrimary = -2;

    struct SlotDebugInfo {
        const char* clipName; // "" when empty
        int32_t slot;
        int32_t handle;
        float time;
        float playRate;
        float weight;
    };

    CBlendAnimationChannel(CAnimationProvider* provider, CJointClassSet* classes);
    // Releases the slots and the queued commands.
    ~CBlendAnimationChannel();
    CBlendAnimationChannel(const CBlendAnimationChannel&) = delete;
    CBlendAnimationChannel& operator=(const CBlendAnimationChannel&) = delete;

    // State 1, queued under its own startTime (after every entry at or below).
    void execute(CBlendCommand* command);
    // State 1, queued under -2 (after the other -2 entries).
    void queue(CBlendCommand* command);
    // A stop behind every negative key; frames -1 means each playing
    // command's own blendoutTime.
    void stop(int32_t blendFrames);
    // Advances from time now by dt seconds: due entries start (or stop) at
    // their due times and both slots advance between them. Reports the joint
    // class of the heavier slot (none at weight 0), the last command started
    // (a held reference the caller drops; null for a stop) and the clips'
    // blend-layer cancellation sum; each may be absent.
    void update(float dt, Time now, const CJointClass** jointClass, CBlendCommand** started, float* cancellation);
    // The primary slot's command unless it is blending out.
    CBlendCommand* getActivePrimary() const;
    void reset();
    void setName(const paString& name) { m_name.assign(name); }
    const paString& getName() const { return m_name; }
    void getDebugInfo(SlotDebugInfo out[2]) const;

    CAnimationBlendNode* getOutput() { return &m_blend; }
    const CAnimationBlendNode* getOutput() const { return &m_blend; }
    CBlendCommand* getSlot(int32_t i) const { return i == 0 || i == 1 ? m_slots[i] : nullptr; }
    int32_t getPrimaryIndex() const { return m_primary; }
    int32_t getQueueCount() const { return m_queueCount; }
    const CAnimationSampleNode& getSampleNode(int32_t i) const { return m_samples[i]; }
    // Writable for a snapshot's restore, which sets the network's inputs
    // without stepping the channel.
    CAnimationSampleNode& getSampleNode(int32_t i) { return m_samples[i]; }

private:
    struct Entry {
        Time key;
        CBlendCommand* command; // a held reference; null for a stop
        int32_t blendFrames;
    };

    bool insert(const Entry& entry, bool (*before)(const Entry& queued, const Entry& incoming));
    Time dueTime(const Entry& entry, Time cur) const;
    void start(CBlendCommand* command);
    void stopSlots(int32_t blendFrames);
    void advanceSlot(int32_t slot, float seconds, float* cancellation);
    void releaseSlot(int32_t slot);

    CBlendCommand* m_slots[2] = {};
    int32_t m_primary = 0;
    CAnimationSampleNode m_samples[2];
    uint32_t m_slotClassHashes[2] = {};
    Entry m_queue[kQueueCapacity] = {};
    int32_t m_queueCount = 0;
    CAnimationBlendNode m_blend;
    CAnimationProvider* m_provider; // lifetime: the owner's, which outlives the channel
    CJointClassSet* m_classes;      // lifetime: the owner's
    paString m_name;
    uint8_t m_reset = 1;
};
