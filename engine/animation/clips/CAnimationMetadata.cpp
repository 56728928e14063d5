/*
 * Reads a clip's metadata block straight from the bytes of its animation blob and exposes it, with
 * copies of its events, to Lua. The object pointer is the block itself, so the accessors read at
 * fixed offsets from this and resolve names through the table that getNames finds. They do no
 * range checks of their own: check must have accepted the block first, and the Lua wrappers test a
 * script's index before they pass it on. An event handed to a script carries a blob serial and
 * offsets instead of a pointer, and looks its blob up again each time its name is asked for.
 */
#include "engine/animation/clips/CAnimationMetadata.h"

#include "engine/animation/blob/paAnimationBlob.h"
#include "engine/animation/blob/paBlobBytes.h"
#include "engine/luabind/strings/CStringTableU16.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

// Each step makes the next read possible: the header must fit before its counts are read, the
// counts before the arrays are walked, and the name table before an index is compared with its
// size. The name indices at +8 and +10 are not tested here, as their getters give null for one
// outside the table.
bool CAnimationMetadata::check(const uint8_t* blob, uint32_t size, int64_t offset, char* error, int32_t capacity)
{
    if (!paBlobRangeInside(offset, kHeaderSize, size))
        return paBlobFail(error, capacity, "metadata at %lld lies outside the blob", static_cast<long long>(offset));
    const int32_t events = paReadBlob<int32_t>(blob, offset + 24);
    const int32_t aliases = paReadBlob<int32_t>(blob, offset + 28);
    // Negative counts are refused before they can make a negative length. The lengths are widened
    // to 64 bits because 2^30 events times 4 would wrap to 0 in 32 bits and pass. With 3 events
    // and 2 aliases the arrays take 12 + 4 bytes, so the block ends at offset + 48.
    if (events < 0 || aliases < 0 ||
        !paBlobRangeInside(offset + kHeaderSize, int64_t(events) * 4 + int64_t(aliases) * 2, size))
        return paBlobFail(error, capacity, "the %d events and %d group aliases of metadata at %lld lie outside the blob",
                          events, aliases, static_cast<long long>(offset));
    // The stored table offset is signed and counts from the block, not from the blob, so the sum
    // is tested against the blob before a pointer is formed. The table gets the rest of the blob
    // as its size limit.
    const int64_t table = offset + paReadBlob<int32_t>(blob, offset);
    const CStringTableU16* names =
        paBlobRangeInside(table, 0, size) ? CStringTableU16::fromBlock(blob + table, int32_t(size - table)) : nullptr;
    if (!names)
        return paBlobFail(error, capacity, "the name table of metadata at %lld is malformed",
                          static_cast<long long>(offset));
    const int32_t count = names->getCount();
    // Event records are 4 bytes apart with the name index in the first two; the frame in the other
    // two is not restricted.
    for (int32_t e = 0; e < events; ++e)
        if (paReadBlob<uint16_t>(blob, offset + kHeaderSize + int64_t(e) * 4) >= count)
            return paBlobFail(error, capacity, "event %d of metadata at %lld names %u of %d names", e,
                              static_cast<long long>(offset),
                              unsigned(paReadBlob<uint16_t>(blob, offset + kHeaderSize + int64_t(e) * 4)), count);
    for (int32_t a = 0; a < aliases; ++a)
        if (paReadBlob<uint16_t>(blob, offset + kHeaderSize + int64_t(events) * 4 + int64_t(a) * 2) >= count)
            return paBlobFail(error, capacity, "group alias %d of metadata at %lld is outside its %d names", a,
                              static_cast<long long>(offset), count);
    return true;
}

// The pointer leads into the blob, so it is good only while the blob's bytes are.
const CStringTableU16* CAnimationMetadata::getNames() const
{
    return reinterpret_cast<const CStringTableU16*>(bytes() + paReadBlob<int32_t>(bytes(), 0));
}

// A byte of 0x21 gives 1 (Right) at the start and 2 (None) at the end.
CHand CAnimationMetadata::getStartHoldingHand() const { return CHand(bytes()[7] & 3); }

CHand CAnimationMetadata::getEndHoldingHand() const { return CHand((bytes()[7] >> 4) & 3); }

const char* CAnimationMetadata::getTransitionAlias() const { return getNames()->get(paReadBlob<uint16_t>(bytes(), 8)); }

const char* CAnimationMetadata::getJointClassName() const { return getNames()->get(paReadBlob<uint16_t>(bytes(), 10)); }

float CAnimationMetadata::getBlendLayerCancellationFactor() const { return paReadBlob<float>(bytes(), 16); }

float CAnimationMetadata::getEmotionLayerCancellationFactor() const { return paReadBlob<float>(bytes(), 20); }

int32_t CAnimationMetadata::getEventCount() const { return paReadBlob<int32_t>(bytes(), 24); }

// The index must be below getEventCount; nothing here tests it.
uint16_t CAnimationMetadata::getEventNameIndex(int32_t index) const
{
    return paReadBlob<uint16_t>(bytes(), kHeaderSize + int64_t(index) * 4);
}

int16_t CAnimationMetadata::getEventFrame(int32_t index) const
{
    return paReadBlob<int16_t>(bytes(), kHeaderSize + int64_t(index) * 4 + 2);
}

const char* CAnimationMetadata::getEventName(int32_t index) const { return getNames()->get(getEventNameIndex(index)); }

int32_t CAnimationMetadata::getGroupAliasCount() const { return paReadBlob<int32_t>(bytes(), 28); }

// The aliases begin where the events end, so their place depends on the event count: with 3
// events, alias 1 is read at 32 + 12 + 2 = 46.
const char* CAnimationMetadata::getGroupAlias(int32_t index) const
{
    return getNames()->get(paReadBlob<uint16_t>(bytes(), kHeaderSize + int64_t(getEventCount()) * 4 + int64_t(index) * 2));
}

// The text is looked up once in the name table and the events are then compared by index, without
// further string compares. A name that is in the table but on no event also gives -1.
int32_t CAnimationMetadata::findEventByName(const char* name) const
{
    const int32_t i = name ? getNames()->find(name) : -1;
    if (i < 0)
        return -1;
    const int32_t events = getEventCount();
    for (int32_t e = 0; e < events; ++e)
        if (getEventNameIndex(e) == i)
            return e;
    return -1;
}

// The serial is resolved on every call, so a copy that outlives its blob gets null instead of
// reading released memory.
const char* CAnimationEvent::getName() const
{
    const paAnimationBlob* blob = paAnimationBlob::findBySerial(blobSerial);
    if (!blob || !blob->getData())
        return nullptr;
    return reinterpret_cast<const CStringTableU16*>(blob->getData() + namesOffset)->get(nameIndex);
}

// ---------------------------------------------------------------- Lua classes "CAnimationMetadata", "CAnimationEvent"

paLuaClassInfo g_CAnimationMetadataClassInfo;
paLuaClassInfo g_CAnimationEventClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimationMetadata, g_CAnimationMetadataRegistration);

namespace {

// luaL_error does not return, so callers may read at the index straight after this call. With a
// count of 0 every index is refused.
int32_t checkEventIndex(lua_State* L, const CAnimationMetadata& m, int32_t index, int32_t count, const char* what)
{
    (void)m;
    if (index < 0 || index >= count)
        luaL_error(L, "%s %d is outside 0 to %d", what, index, count - 1);
    return index;
}

// An event copy names its blob by serial, so it never points at freed bytes.
CAnimationEvent metadataGetEvent(const CAnimationMetadata& m, lua_State* L, int32_t index)
{
    // The test comes first because getEventNameIndex and getEventFrame read wherever the index
    // points.
    checkEventIndex(L, m, index, m.getEventCount(), "event index");
    CAnimationEvent event;
    event.nameIndex = m.getEventNameIndex(index);
    event.frame = m.getEventFrame(index);
    // The name table's offset is rebased from the block to the blob's first byte, since the blob
    // is all the event can find again. For a block at 4096 whose table lies 512 further on,
    // namesOffset is 4608. When no blob holds the block, serial and offset stay 0.
    if (const paAnimationBlob* blob = paAnimationBlob::findHolding(&m)) {
        event.blobSerial = blob->getSerial();
        event.namesOffset = uint32_t(reinterpret_cast<const uint8_t*>(m.getNames()) - blob->getData());
    }
    return event;
}

const char* metadataGetGroupAlias(const CAnimationMetadata& m, lua_State* L, int32_t index)
{
    checkEventIndex(L, m, index, m.getGroupAliasCount(), "group alias index");
    return m.getGroupAlias(index);
}

int32_t metadataFindEvent(const CAnimationMetadata& m, const char* name) { return m.findEventByName(name); }

} // namespace

void luaRegisterCAnimationMetadata(paLuaTableScope& scope)
{
    // CHand is registered first because the two holding-hand properties return it.
    luaRunClassRegistration(scope, g_CHandRegistration);
    // getEvent and getGroupAlias are bound to the checking wrappers above, not to the class's own
    // methods, so that an index from a script cannot read outside the arrays.
    luaBeginClass<CAnimationMetadata>(scope, "CAnimationMetadata")
        .property("loopCount", &CAnimationMetadata::getLoopCount)
        .property("looping", &CAnimationMetadata::isLooping)
        .property("footFallMatching", &CAnimationMetadata::matchesFootFalls)
        .property("driveRotation", &CAnimationMetadata::drivesRotation)
        .method("getTransitionAlias", &CAnimationMetadata::getTransitionAlias)
        .method("getJointClassName", &CAnimationMetadata::getJointClassName)
        .property("transitionTime", &CAnimationMetadata::getTransitionTime)
        .property("transitionFrameCount", &CAnimationMetadata::getTransitionFrameCount)
        .property("blendoutTime", &CAnimationMetadata::getBlendoutTime)
        .property("blendoutFrameCount", &CAnimationMetadata::getBlendoutFrameCount)
        .property("getBlendLayerCancellationFactor", &CAnimationMetadata::getBlendLayerCancellationFactor)
        .property("getEmotionLayerCancellationFactor", &CAnimationMetadata::getEmotionLayerCancellationFactor)
        .property("startHoldingHand", &CAnimationMetadata::getStartHoldingHand)
        .property("endHoldingHand", &CAnimationMetadata::getEndHoldingHand)
        .method("getEventCount", &CAnimationMetadata::getEventCount)
        .method("getEvent", &metadataGetEvent)
        .method("findEventByName", &metadataFindEvent)
        .method("getGroupAliasCount", &CAnimationMetadata::getGroupAliasCount)
        .method("getGroupAlias", &metadataGetGroupAlias);
    luaBeginValueClass<CAnimationEvent>(scope, "CAnimationEvent", 0, nullptr, false)
        .property("name", &CAnimationEvent::getName)
        .property("time", &CAnimationEvent::getTime)
        .property("frame", &CAnimationEvent::getFrame);
}
