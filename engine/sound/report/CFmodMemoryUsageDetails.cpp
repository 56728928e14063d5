/*
 * Lets scripts read a copied memory usage record, one named property for each counter. The record
 * keeps its counters in a single array, so a property is tied to a slot of that array at compile
 * time, by the kit's own index constant. Reading one is a plain array access on the copy, and the
 * values stay as they were when the copy was made.
 */
#include "engine/sound/report/CFmodMemoryUsageDetails.h"

#include "engine/luabind/paLuaBind.h"

namespace {
// Getter for the counter at index I. The index is a template argument because a property is given
// only a function address, with no place for an extra value: each index makes its own function.
// For instance, memoryUsageCounter<M::kDsp> reads the slot kDsp and nothing else.
template <int32_t I>
uint32_t memoryUsageCounter(const CFmodMemoryUsageDetails& report)
{
    return report.details.bytes[I];
}
} // namespace

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFmodMemoryUsageDetailsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFmodMemoryUsageDetails, g_CFmodMemoryUsageDetailsRegistration);

void luaRegisterCFmodMemoryUsageDetails(paLuaTableScope& scope)
{
    using M = plat::audio::MemoryUsageDetails;
    // Stops the build when the kit's number of counters changes. It compares only that number and
    // does not count the properties below, so a new counter needs both a new line in the list and
    // the new number here.
    static_assert(M::kCount == 48, "one property a counter");
    // Each property name has to be matched with its constant by hand: two swapped constants still
    // compile, as all these getters have the same type.
    luaBeginValueClass<CFmodMemoryUsageDetails>(scope, "CFmodMemoryUsageDetails", 0, nullptr, false)
        .property("other", &memoryUsageCounter<M::kOther>)
        .property("string", &memoryUsageCounter<M::kString>)
        .property("system", &memoryUsageCounter<M::kSystem>)
        .property("plugins", &memoryUsageCounter<M::kPlugins>)
        .property("output", &memoryUsageCounter<M::kOutput>)
        .property("channel", &memoryUsageCounter<M::kChannel>)
        .property("channelgroup", &memoryUsageCounter<M::kChannelGroup>)
        .property("codec", &memoryUsageCounter<M::kCodec>)
        .property("file", &memoryUsageCounter<M::kFile>)
        .property("sound", &memoryUsageCounter<M::kSound>)
        .property("secondaryram", &memoryUsageCounter<M::kSecondaryRam>)
        .property("soundgroup", &memoryUsageCounter<M::kSoundGroup>)
        .property("streambuffer", &memoryUsageCounter<M::kStreamBuffer>)
        .property("dspconnection", &memoryUsageCounter<M::kDspConnection>)
        .property("dsp", &memoryUsageCounter<M::kDsp>)
        .property("dspcodec", &memoryUsageCounter<M::kDspCodec>)
        .property("profile", &memoryUsageCounter<M::kProfile>)
        .property("recordbuffer", &memoryUsageCounter<M::kRecordBuffer>)
        .property("reverb", &memoryUsageCounter<M::kReverb>)
        .property("reverbchannelprops", &memoryUsageCounter<M::kReverbChannelProps>)
        .property("geometry", &memoryUsageCounter<M::kGeometry>)
        .property("syncpoint", &memoryUsageCounter<M::kSyncPoint>)
        .property("eventsystem", &memoryUsageCounter<M::kEventSystem>)
        .property("musicsystem", &memoryUsageCounter<M::kMusicSystem>)
        .property("fev", &memoryUsageCounter<M::kFev>)
        .property("memoryfsb", &memoryUsageCounter<M::kMemoryFsb>)
        .property("eventproject", &memoryUsageCounter<M::kEventProject>)
        .property("eventgroupi", &memoryUsageCounter<M::kEventGroupI>)
        .property("soundbankclass", &memoryUsageCounter<M::kSoundBankClass>)
        .property("soundbanklist", &memoryUsageCounter<M::kSoundBankList>)
        .property("streaminstance", &memoryUsageCounter<M::kStreamInstance>)
        .property("sounddefclass", &memoryUsageCounter<M::kSoundDefClass>)
        .property("sounddefdefclass", &memoryUsageCounter<M::kSoundDefDefClass>)
        .property("sounddefpool", &memoryUsageCounter<M::kSoundDefPool>)
        .property("reverbdef", &memoryUsageCounter<M::kReverbDef>)
        .property("eventreverb", &memoryUsageCounter<M::kEventReverb>)
        .property("userproperty", &memoryUsageCounter<M::kUserProperty>)
        .property("eventinstance", &memoryUsageCounter<M::kEventInstance>)
        .property("eventinstance_complex", &memoryUsageCounter<M::kEventInstanceComplex>)
        .property("eventinstance_simple", &memoryUsageCounter<M::kEventInstanceSimple>)
        .property("eventinstance_layer", &memoryUsageCounter<M::kEventInstanceLayer>)
        .property("eventinstance_sound", &memoryUsageCounter<M::kEventInstanceSound>)
        .property("eventenvelope", &memoryUsageCounter<M::kEventEnvelope>)
        .property("eventenvelopedef", &memoryUsageCounter<M::kEventEnvelopeDef>)
        .property("eventparameter", &memoryUsageCounter<M::kEventParameter>)
        .property("eventcategory", &memoryUsageCounter<M::kEventCategory>)
        .property("eventenvelopepoint", &memoryUsageCounter<M::kEventEnvelopePoint>)
        .property("eventinstancepool", &memoryUsageCounter<M::kEventInstancePool>);
}
