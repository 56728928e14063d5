/*
 * Lets scripts read a copied wave bank record. The plain fields share one getter template, while
 * the name has its own, because it must be turned from a character array into a string.
 */
#include "engine/sound/report/CFmodWaveBankInfo.h"

#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

namespace {
// The name is cut at 255 characters whether or not the kit ended it.
paString waveBankInfoName(const CFmodWaveBankInfo& bank)
{
    // The length below takes sizeof of the array member; sizeof of this pointer would give the
    // pointer's size. A four-letter name gives 4.
    const char* name = bank.info.name;
    return paString::fromChars(name, int32_t(strnlen(name, sizeof bank.info.name - 1)));
}
// Returns the field by value. An array field would decay to a pointer into the record.
template <auto M>
auto waveBankInfoField(const CFmodWaveBankInfo& bank)
{
    return bank.info.*M;
}
} // namespace

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFmodWaveBankInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFmodWaveBankInfo, g_CFmodWaveBankInfoRegistration);

void luaRegisterCFmodWaveBankInfo(paLuaTableScope& scope)
{
    using W = plat::audio::WaveBankInfo;
    luaBeginValueClass<CFmodWaveBankInfo>(scope, "CFmodWaveBankInfo", 0, nullptr, false)
        .property("name", &waveBankInfoName)
        .property("streamrefcnt", &waveBankInfoField<&W::streamRefCount>)
        .property("samplerefcnt", &waveBankInfoField<&W::sampleRefCount>)
        .property("numstreams", &waveBankInfoField<&W::numStreams>)
        .property("maxstreams", &waveBankInfoField<&W::maxStreams>)
        .property("streammemory", &waveBankInfoField<&W::streamMemory>)
        .property("samplememory", &waveBankInfoField<&W::sampleMemory>)
        .property("type", &waveBankInfoField<&W::type>);
}
