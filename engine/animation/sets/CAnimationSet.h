#pragma once
// An animation set: one blob of the manager "AnimationManager" holding clips,
// the skeleton they animate and the clips' names. Offsets from the blob's
// start (u32): +0 clip count, +4 the clip offset table, +12 the channel table
// {count; {u16 kind, u16 joint name, u16 weight slot, u16}}, +16 the node
// table {count; {u32 name, u16 channel flags, u16, three u16 pose slots,
// u16}}, +20 the node-name table (CStringTableU16), +24 the clip-name table
// {count; count unread words; count name offsets from the table}.
//
// The blob is checked whole when it arrives (every offset, count, table,
// clip and name index; at most 2,048 clips) and refused with one log line
// naming it and the first fault; sampling then trusts it. Until it has
// loaded the set reads as empty: counts 0, names null.
#include "engine/animation/blob/paAnimationBlob.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/core/containers/paHashMap.h"

class CStringTableU16;

class CAnimationSet final : public paAnimationBlob {
public:
    static constexpr int32_t kMaxClips = 2048;
    static constexpr int32_t kHeaderSize = 28;

    // The factory "AnimationManager" is given.
    static CIBlob* create(const paString& name);
    // Checks a set blob whole; false with the first fault in error.
    static bool validate(const void* bytes, uint32_t size, char* error, int32_t capacity);

    int32_t getAnimationCount() const;
    // Null for an index outside the set.
    const CAnimation* getAnimationByIndex(int32_t index) const;
    const char* getAnimationName(int32_t index) const;
    // The name lower-cased (at most 259 characters) in the clip-name map; -1 absent.
    int32_t getAnimationIndex(const char* name) const;

    // The skeleton.
    int32_t getNodeCount() const;
    const CStringTableU16* getNodeNames() const; // null until loaded
    int32_t getNodeNameIndex(int32_t node) const;
    int32_t getNodeChannelFlags(int32_t node) const;
    // The pose slot of the node's j-th present channel (j 0 to 2, in the
    // order rotation, translation, scale of its flags).
    int32_t getNodePoseSlot(int32_t node, int32_t j) const;
    const char* getNodeName(int32_t node) const;
    // The name lower-cased in the node-name map; -1 absent.
    int32_t getNodeIndex(const char* name) const;
    int32_t getChannelCount() const;
    int32_t getChannelKind(int32_t channel) const;
    int32_t getChannelJointNameIndex(int32_t channel) const;
    int32_t getChannelWeightSlot(int32_t channel) const;
    // The channel table as stored: u32 count, then 8 bytes per channel; null
    // until loaded.
    const uint8_t* getChannelTable() const;

private:
    explicit CAnimationSet(const paString& name);
    ~CAnimationSet() override;
    bool check(const void* bytes, uint32_t size, char* error, int32_t capacity) const override;
    void onBytes() override;
    uint32_t word(int32_t offset) const;

    struct NameSlot {
        paString key;
        int32_t index;
    };
    paHashMap<NameSlot, paStringKey> m_clipNames;
    paHashMap<NameSlot, paStringKey> m_nodeNames;
};

PA_LUA_CLASS(CAnimationSet, g_CAnimationSetClassInfo);
extern int32_t g_CAnimationSetRegistration;
// "CAnimationSet".
void luaRegisterCAnimationSet(paLuaTableScope& scope);
