#pragma once
// A player's body channel: plays body commands now or at scheduled times,
// blends each newly started command in over the older ones (up to four play
// at once), advances their clips, loops and ends them, and keeps the root's
// position, direction and velocity on the ground plane.
//
// The channel works in steps within a frame: a step ends at the frame's end
// or where something changes (a blend ends, a command ends, a target time
// passes); queued commands that fall due start at step boundaries. Its
// output is a four-input node over four blocks, each a three-input node over
// the samplers of one command's context clips.
//
// Root motion is simulation state: every path through evaluate is bounded
// (at most kMaxSteps steps a frame) and no NaN reaches a fraction.
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/commands/CTransitionTable.h"
#include "engine/animation/graph/CAnimationSampleNode.h"
#include "engine/animation/graph/CBodyBlendNodes.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"

#include <cstdint>

class CAnimationProvider;

// Told of each command the channel starts.
class CBodyCommandListener {
public:
    virtual void onCommandStarted(CBodyCommand* command) = 0;
    // The channel is done with the listener.
    virtual void destroy() = 0;

protected:
    ~CBodyCommandListener() = default;
};

// A blend-in: the newest command's weight rises from 0 at start to 1 at end.
struct CBodyBlendIn {
    Time start;
    Time end;
    Time current;
    CTransitionType type;
};

// The joint transforms and sampler state sampleJoint reports, block by block.
struct CBodyJointSamples {
    static constexpr int32_t kCount = 12;
    quat rotation[kCount];
    vec3 translation[kCount];
    vec3 scale[kCount];
    int32_t handle[kCount];
    float time[kCount];
    float weight[kCount];
};

// What fillNodesDebug copies for one block.
struct CBodyBlockDebug {
    const char* clipName; // "" when the block shows no command
    int32_t handle[3];
    float time[3];
    float playRate[3];
    float weight[3];
    int32_t priority[3];
    float slotWeight;
    int32_t slotPriority;
};
struct CBodyNodesDebug {
    CBodyBlockDebug blocks[4];
};

class CBodyAnimationChannel {
public:
    static constexpr int32_t kListCapacity = 32;
    static constexpr int32_t kSlotCount = 4;
    static constexpr int32_t kSamplerCount = 3;
    static constexpr int32_t kMaxSteps = 256;
    static constexpr int64_t kAfterCurrent = INT64_MAX;
    static constexpr float kMaxVelocity = 10.0f;
    static constexpr uint32_t kBindPoseUnit = 0xffffffffu;

    // Outputs of one evaluate; the pointers that may be null are optional.
    struct Output {
        vec2 position;
        vec2 direction;
        vec2 velocity;
        bool velocityValid;
    };

    CBodyAnimationChannel(CAnimationProvider* provider, const char* rootJointName);
    ~CBodyAnimationChannel();
    CBodyAnimationChannel(const CBodyAnimationChannel&) = delete;
    CBodyAnimationChannel& operator=(const CBodyAnimationChannel&) = delete;

    // Hand a command in (state Queued, one reference taken): to play at its
    // startTime, or now without one; or to queue behind the current command.
    // With 32 commands already pending the command is refused: it becomes
    // Finished, no reference is taken, and the answer is false (a script's
    // caller checks getPendingCount first and raises its error).
    bool playCommand(CBodyCommand* command);
    bool queueCommand(CBodyCommand* command);
    // Runs the frame [now, now + dt). started receives a held reference to
    // the last command started (the one it held before is dropped).
    void evaluate(float dt, Time now, vec2* position, vec2* direction, vec2* velocity, bool* velocityValid,
                  CBodyCommand** started, float* blendLayerCancellation, float* emotionLayerCancellation);

    void reset(const vec2& position, const vec2& direction);
    void resetInPlace() { reset(m_position, m_direction); }
    void moveBy(const vec2& delta);
    void setPosition(const vec2& point);
    void setDirection(const vec2& direction);

    CBodyCommand* getCurrentCommand() const;
    CBodyCommand* getPreviousCommand() const;
    // The newest slot's blend-in while two or more slots play, else null.
    const CBodyBlendIn* getCurrentBlend() const;
    static float getBlendWeight(const CBodyBlendIn* blend, Time t);

    // The table is held by the caller's Lua value while set.
    void setTransitionTable(CTransitionTable* table) { m_transitions = table; }
    CTransitionTable* getTransitionTable() const { return m_transitions; }
    void setBindPose(int32_t handle) { m_bindPose = handle; }
    int32_t getBindPose() const { return m_bindPose; }
    CBodySlotBlendNode* getNetworkNode() { return &m_output; }
    const CBodySlotBlendNode* getNetworkNode() const { return &m_output; }
    CAnimationProvider* getProvider() const { return m_provider; }
    // The channel calls destroy on it when it is replaced or the channel dies.
    void setCommandListener(CBodyCommandListener* listener);
    CBodyCommandListener* getCommandListener() const { return m_listener; }

    // Root motion.
    vec2 getHeading(const CBodyCommand* command, float fraction) const;
    // The command's root displacement over span seconds from the fraction.
    vec2 predictMotion(const CBodyCommand* command, float fromFraction, float span, float* endFraction) const;
    // Where the newest command's root will be after the seconds.
    void predictPosition(vec2* out, float seconds) const;

    void sampleJoint(const char* jointName, CBodyJointSamples* out) const;
    // Per slot, newest first, four lines: "[clip]" then "   [handle]: weight"
    // per context clip; truncated to the capacity, always terminated.
    void dumpDebug(char* out, int32_t capacity) const;
    void fillNodesDebug(CBodyNodesDebug* out) const;

    const vec2& getPosition() const { return m_position; }
    const vec2& getDirection() const { return m_direction; }
    const vec2& getVelocity() const { return m_velocity; }
    int32_t getSlotCount() const { return m_slotCount; }
    int32_t getPendingCount() const { return m_pendingCount; }
    int32_t getQueueCount() const { return m_queueCount; }
    // Slot i counted from the oldest; null past the count.
    CBodyCommand* getSlotCommand(int32_t i) const;
    int32_t getSlotDepth(int32_t i) const;
    const CBodyBlendIn* getSlotBlend(int32_t i) const;
    const CAnimationSampleNode& getSampler(int32_t block, int32_t i) const { return m_blocks[block].samplers[i]; }
    const CBodyContextBlendNode& getBlockNode(int32_t block) const { return m_blocks[block].node; }
    // Writable for a snapshot's restore, which sets the network's inputs
    // without stepping the channel.
    CAnimationSampleNode& getSampler(int32_t block, int32_t i) { return m_blocks[block].samplers[i]; }
    CBodyContextBlendNode& getBlockNode(int32_t block) { return m_blocks[block].node; }
    // What the block shows, as a number of this channel: 0 for nothing, a
    // new number each time the block takes another command, kBindPoseUnit
    // while it shows the bind pose. Snapshots match units by it.
    uint32_t getBlockUnitId(int32_t block) const { return m_blocks[block].unitId; }
    void setBlockUnitId(int32_t block, uint32_t id) { m_blocks[block].unitId = id; }
    CBodyCommand* getBlockCommand(int32_t block) const { return m_blocks[block].command; }
    // Steps of the last evaluate.
    int32_t getLastStepCount() const { return m_lastSteps; }

private:
    struct Pending {
        CBodyCommand* command;
        uint8_t playNow;
    };
    struct Queued {
        CBodyCommand* command;
        Time start;
    };
    struct Slot {
        CBodyCommand* command;
        int32_t depth;
        CBodyBlendIn* blending; // &blendIn or null
        CBodyBlendIn blendIn;
    };
    struct Block {
        CAnimationSampleNode samplers[kSamplerCount];
        CBodyContextBlendNode node;
        CBodyCommand* command; // a held reference, null when free
        uint32_t unitId;
    };

    bool handIn(CBodyCommand* command, bool playNow);
    void insertQueued(CBodyCommand* command, Time start);
    Slot& slotAt(int32_t i) { return m_slots[(m_head + i) % kSlotCount]; }
    const Slot& slotAt(int32_t i) const { return m_slots[(m_head + i) % kSlotCount]; }
    void dropOldest();
    void startCommand(CBodyCommand* command, Time now, Time scheduled);
    void synchroniseRates(CBodyCommand* a, CBodyCommand* b, float w);
    Time endTime(const CBodyCommand* command) const;
    bool isFrozen(const CBodyCommand* command) const;
    void startMotion(CBodyCommand* command, CBodyCommand* previous, Time now);
    void applyTargets(CBodyCommand* command, bool newest, Time stepEnd, float dt);
    void writeOutput(float dt, float* blendLayerCancellation, float* emotionLayerCancellation);
    vec2 motion(const CBodyCommand* command, float from, float to) const;

    vec2 m_position{0, 0};
    vec2 m_direction{0, 1};
    vec2 m_velocity{0, 0};
    vec2 m_blendSourcePosition{0, 0};
    vec2 m_blendSourceDirection{0, 1};
    Pending m_pending[kListCapacity] = {};
    int32_t m_pendingCount = 0;
    Queued m_queue[kListCapacity] = {};
    int32_t m_queueCount = 0;
    Slot m_slots[kSlotCount] = {};
    int32_t m_head = 0;
    int32_t m_slotCount = 0;
    Block m_blocks[kSlotCount];
    CBodySlotBlendNode m_output;
    CAnimationProvider* m_provider; // lifetime: held by the owner's Lua value
    paString m_rootJoint;
    CTransitionTable* m_transitions = nullptr; // lifetime: held by the owner's Lua value
    CBodyCommandListener* m_listener = nullptr;
    int32_t m_bindPose = 0;
    Time m_cursor{};
    int32_t m_lastSteps = 0;
    uint32_t m_lastUnitId = 0;
};
