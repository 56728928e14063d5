/*
 * Gives typed access to an animation set stored as one block of bytes, without unpacking it:
 * clips, nodes, channels and names are read in place through offsets in a 28-byte header. validate
 * checks the counts, ranges and cross references of a block; the accessors follow the same offsets
 * without repeating those checks, so both must agree on the layout. onBytes builds two maps from
 * names to indices, which the lookups by name use. While there are no bytes, counts are zero and
 * name lookups answer -1. Clip and name pointers handed out lead into the block and last only as
 * long as it does.
 */
#include "engine/animation/sets/CAnimationSet.h"

#include "engine/animation/blob/paBlobBytes.h"
#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/strings/CStringTableU16.h"
#include "engine/luabind/paLuaBind.h"

#include <new>

CAnimationSet::CAnimationSet(const paString& name) : paAnimationBlob(name, "animation set", &g_CAnimationSetClassInfo) {}

CAnimationSet::~CAnimationSet()
{
    m_clipNames.freeStringKeys();
    m_nodeNames.freeStringKeys();
}

CIBlob* CAnimationSet::create(const paString& name) { return new (paAlloc(sizeof(CAnimationSet))) CAnimationSet(name); }

bool CAnimationSet::check(const void* bytes, uint32_t size, char* error, int32_t capacity) const
{
    return validate(bytes, size, error, capacity);
}

// The channel, node and clip-name tables are each checked in two steps: first that the count word
// can be read, then that the records it announces fit. Offsets and counts are 32-bit values held
// in int64_t, so a sum such as channels + 4 + channelCount * 8 cannot wrap around and pass as
// small.
bool CAnimationSet::validate(const void* block, uint32_t size, char* error, int32_t capacity)
{
    if (!block)
        return paBlobFail(error, capacity, "no bytes");
    if (size < uint32_t(kHeaderSize))
        return paBlobFail(error, capacity, "%u bytes are too few for the 28-byte header", size);
    const uint8_t* b = static_cast<const uint8_t*>(block);
    const int64_t clips = paReadBlob<uint32_t>(b, 0);
    const int64_t clipOffsets = paReadBlob<uint32_t>(b, 4);
    const int64_t channels = paReadBlob<uint32_t>(b, 12);
    const int64_t nodes = paReadBlob<uint32_t>(b, 16);
    const int64_t nodeNames = paReadBlob<uint32_t>(b, 20);
    const int64_t clipNames = paReadBlob<uint32_t>(b, 24);
    if (clips > kMaxClips)
        return paBlobFail(error, capacity, "%lld clips (at most %d)", static_cast<long long>(clips), kMaxClips);
    if (!paBlobRangeInside(clipOffsets, clips * 4, size))
        return paBlobFail(error, capacity, "the clip offset table lies outside the blob");
    // The node names come before the other tables because channels, nodes and clips are all
    // checked against their count. The zero-length range test keeps size - nodeNames from going
    // below zero.
    const CStringTableU16* names = paBlobRangeInside(nodeNames, 0, size)
                                       ? CStringTableU16::fromBlock(b + nodeNames, int32_t(size - nodeNames))
                                       : nullptr;
    if (!names)
        return paBlobFail(error, capacity, "the node-name table is malformed");
    const int32_t nameCount = names->getCount();
    if (!paBlobRangeInside(channels, 4, size))
        return paBlobFail(error, capacity, "the channel table lies outside the blob");
    const int64_t channelCount = paReadBlob<uint32_t>(b, channels);
    // Four bytes of count, then 8 per channel: 3 channels at offset 100 take bytes 100 to 127.
    if (!paBlobRangeInside(channels + 4, channelCount * 8, size))
        return paBlobFail(error, capacity, "the %lld channels lie outside the blob", static_cast<long long>(channelCount));
    for (int64_t c = 0; c < channelCount; ++c) {
        const int32_t kind = paReadBlob<uint16_t>(b, channels + 4 + c * 8);
        const int32_t joint = paReadBlob<uint16_t>(b, channels + 4 + c * 8 + 2);
        if (kind != kChannelRotation && kind != kChannelTranslation && kind != kChannelScale)
            return paBlobFail(error, capacity, "skeleton channel %lld has kind %d", static_cast<long long>(c), kind);
        if (joint >= nameCount)
            return paBlobFail(error, capacity, "skeleton channel %lld names joint %d of %d", static_cast<long long>(c),
                              joint, nameCount);
    }
    if (!paBlobRangeInside(nodes, 4, size))
        return paBlobFail(error, capacity, "the node table lies outside the blob");
    const int64_t nodeCount = paReadBlob<uint32_t>(b, nodes);
    if (!paBlobRangeInside(nodes + 4, nodeCount * 16, size))
        return paBlobFail(error, capacity, "the %lld nodes lie outside the blob", static_cast<long long>(nodeCount));
    for (int64_t n = 0; n < nodeCount; ++n) {
        const int64_t at = nodes + 4 + n * 16;
        if (paReadBlob<uint32_t>(b, at) >= uint32_t(nameCount))
            return paBlobFail(error, capacity, "node %lld names %u of %d", static_cast<long long>(n),
                              paReadBlob<uint32_t>(b, at), nameCount);
        // Only set bits have a pose slot, and the slots are packed: flags 5 (bits 0 and 2) reads
        // them at +8 and +10, not at +8 and +12.
        const int32_t flags = paReadBlob<uint16_t>(b, at + 4) & 7;
        int32_t slot = 0;
        for (int32_t bit = 0; bit < 3; ++bit)
            if (flags & (1 << bit)) {
                if (paReadBlob<uint16_t>(b, at + 8 + slot * 2) >= channelCount)
                    return paBlobFail(error, capacity, "node %lld has pose slot %u of %lld channels",
                                      static_cast<long long>(n), unsigned(paReadBlob<uint16_t>(b, at + 8 + slot * 2)),
                                      static_cast<long long>(channelCount));
                ++slot;
            }
    }
    if (!paBlobRangeInside(clipNames, 4, size))
        return paBlobFail(error, capacity, "the clip-name table lies outside the blob");
    const int64_t clipNameCount = paReadBlob<uint32_t>(b, clipNames);
    // More names than clips is allowed, fewer is not, as getAnimationName must have an answer for
    // each clip. Each name takes 8 bytes, one word in each of two arrays.
    if (clipNameCount < clips || !paBlobRangeInside(clipNames + 4, clipNameCount * 8, size))
        return paBlobFail(error, capacity, "the clip-name table of %lld names for %lld clips lies outside the blob",
                          static_cast<long long>(clipNameCount), static_cast<long long>(clips));
    // Text offsets sit in the second array and count from the start of the table: with 3 names,
    // the offset of name 1 is at 4 + 12 + 4 = 20. The text must end inside the block because
    // getAnimationName hands it out as a plain C string.
    for (int64_t i = 0; i < clipNameCount; ++i)
        if (!paBlobTextInside(b, clipNames + paReadBlob<uint32_t>(b, clipNames + 4 + clipNameCount * 4 + i * 4), size))
            return paBlobFail(error, capacity, "clip name %lld does not end inside the blob", static_cast<long long>(i));
    // Clips go last since their check needs the name count. The separate buffer lets the clip's
    // own message be put behind its number.
    for (int64_t i = 0; i < clips; ++i) {
        char clipError[192] = "";
        if (!CAnimation::check(b, size, paReadBlob<uint32_t>(b, clipOffsets + i * 4), nameCount, clipError,
                               int32_t(sizeof clipError)))
            return paBlobFail(error, capacity, "clip %lld: %s", static_cast<long long>(i), clipError);
    }
    return true;
}

uint32_t CAnimationSet::word(int32_t offset) const { return paReadBlob<uint32_t>(getData(), offset); }

void CAnimationSet::onBytes()
{
    // The maps hold the names as stored: stored names are lower case.
    const int32_t clips = getAnimationCount();
    m_clipNames.resizeStringKeys(clips);
    for (int32_t i = 0; i < clips; ++i) {
        bool found;
        const int32_t slot = m_clipNames.insertStringKey(paString::fromCString(getAnimationName(i)), &found);
        // The first of several equal names keeps its index: if clips 2 and 7 share a name, the
        // lookup gives 2.
        if (!found)
            m_clipNames.slotAt(slot).index = i;
    }
    const CStringTableU16* names = getNodeNames();
    m_nodeNames.resizeStringKeys(names->getCount());
    // The stored value is the node's index, not its place in the name table, which
    // getNodeNameIndex gives.
    for (int32_t n = 0; n < getNodeCount(); ++n) {
        bool found;
        const int32_t slot = m_nodeNames.insertStringKey(paString::fromCString(getNodeName(n)), &found);
        if (!found)
            m_nodeNames.slotAt(slot).index = n;
    }
}

// Answering 0 without bytes also makes the range tests of the two methods below fail, so they do
// not read through a null pointer.
int32_t CAnimationSet::getAnimationCount() const { return getData() ? int32_t(word(0)) : 0; }

const CAnimation* CAnimationSet::getAnimationByIndex(int32_t index) const
{
    if (index < 0 || index >= getAnimationCount())
        return nullptr;
    // The clip offset counts from the start of the block, and the clip is the stored bytes
    // themselves, not a copy.
    return reinterpret_cast<const CAnimation*>(getData() + word(int32_t(word(4)) + index * 4));
}

const char* CAnimationSet::getAnimationName(int32_t index) const
{
    if (index < 0 || index >= getAnimationCount())
        return nullptr;
    // Unlike clip offsets, a name's offset counts from the start of its table.
    const uint32_t table = word(24);
    const uint32_t count = word(int32_t(table));
    return reinterpret_cast<const char*>(getData() + table +
                                         paReadBlob<uint32_t>(getData(), int64_t(table) + 4 + count * 4 + index * 4));
}

namespace {

// A name looked up without regard to case: lower-cased, cut at 259.
template <class Map>
int32_t lookupLowered(const Map& map, const char* name)
{
    // Only the query is lowered, so this finds names that are stored in lower case. One template
    // serves both maps, whose slots each have an index.
    if (!name)
        return -1;
    char lowered[260];
    copyStringTruncate(lowered, sizeof lowered, name);
    toLowerInPlace(lowered);
    const auto* slot = map.find(paString::fromCString(lowered));
    return slot ? slot->index : -1;
}

} // namespace

int32_t CAnimationSet::getAnimationIndex(const char* name) const
{
    return getData() ? lookupLowered(m_clipNames, name) : -1;
}

int32_t CAnimationSet::getNodeIndex(const char* name) const { return getData() ? lookupLowered(m_nodeNames, name) : -1; }

// The node table starts with its count, so the first node lies 4 bytes in, and each node takes 16.
int32_t CAnimationSet::getNodeCount() const { return getData() ? int32_t(word(int32_t(word(16)))) : 0; }

const CStringTableU16* CAnimationSet::getNodeNames() const
{
    return getData() ? reinterpret_cast<const CStringTableU16*>(getData() + word(20)) : nullptr;
}

// The caller must have bytes present and pass a node from 0 to getNodeCount() - 1, as getNodeName
// makes sure before it calls this.
int32_t CAnimationSet::getNodeNameIndex(int32_t node) const { return int32_t(word(int32_t(word(16)) + 4 + node * 16)); }

int32_t CAnimationSet::getNodeChannelFlags(int32_t node) const
{
    return paReadBlob<uint16_t>(getData(), int64_t(word(16)) + 4 + node * 16 + 4);
}

// j counts the set flags, not their bit numbers: for flags 5 the slot of bit 2 is at j = 1.
int32_t CAnimationSet::getNodePoseSlot(int32_t node, int32_t j) const
{
    return paReadBlob<uint16_t>(getData(), int64_t(word(16)) + 4 + node * 16 + 8 + j * 2);
}

const uint8_t* CAnimationSet::getChannelTable() const { return getData() ? getData() + word(12) : nullptr; }

const char* CAnimationSet::getNodeName(int32_t node) const
{
    if (node < 0 || node >= getNodeCount())
        return nullptr;
    return getNodeNames()->get(getNodeNameIndex(node));
}

int32_t CAnimationSet::getChannelCount() const { return getData() ? int32_t(word(int32_t(word(12)))) : 0; }

// A channel record is 8 bytes, with the kind at +0, the joint's name index at +2 and the weight
// slot at +4. Like the node readers, these three expect a channel in range and bytes present.
int32_t CAnimationSet::getChannelKind(int32_t channel) const
{
    return paReadBlob<uint16_t>(getData(), int64_t(word(12)) + 4 + channel * 8);
}

int32_t CAnimationSet::getChannelJointNameIndex(int32_t channel) const
{
    return paReadBlob<uint16_t>(getData(), int64_t(word(12)) + 4 + channel * 8 + 2);
}

int32_t CAnimationSet::getChannelWeightSlot(int32_t channel) const
{
    return paReadBlob<uint16_t>(getData(), int64_t(word(12)) + 4 + channel * 8 + 4);
}

// ---------------------------------------------------------------- Lua class "CAnimationSet"

paLuaClassInfo g_CAnimationSetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimationSet, g_CAnimationSetRegistration);

namespace {

// A clip lies inside the set's blob: pushed as a cached pointer, it is
// forgotten when the blob goes.
const CAnimation* setGetAnimationByIndex(const CAnimationSet& set, int32_t index)
{
    return set.getAnimationByIndex(index);
}

const char* setGetAnimationName(const CAnimationSet& set, int32_t index) { return set.getAnimationName(index); }
int32_t setGetAnimationIndex(const CAnimationSet& set, const char* name) { return set.getAnimationIndex(name); }
const char* setName(CAnimationSet& set) { return set.getName(); }
bool setIsLoaded(CAnimationSet& set) { return set.isLoaded(); }

} // namespace

void luaRegisterCAnimationSet(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBlobManagerRegistration);
    luaRunClassRegistration(scope, g_CAnimationRegistration);
    // registerVtable takes a real object, so a set without bytes is made for it and destroyed once
    // the chain is done.
    CIBlob* sample = CAnimationSet::create(paString());
    luaBeginClass<CAnimationSet, CIBlob>(scope, "CAnimationSet")
        .registerVtable(*static_cast<CAnimationSet*>(sample))
        .method("getNodeCount", &CAnimationSet::getNodeCount)
        .method("getAnimationCount", &CAnimationSet::getAnimationCount)
        .method("getAnimationByIndex", &setGetAnimationByIndex)
        .method("getAnimationIndex", &setGetAnimationIndex)
        .method("getAnimationName", &setGetAnimationName)
        .method("isLoaded", &setIsLoaded)
        .property("name", &setName);
    sample->destroy();
}
