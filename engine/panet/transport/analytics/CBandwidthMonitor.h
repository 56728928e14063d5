#pragma once
// The developer's bandwidth monitor: coded requests, messages and frames, and
// whatever scripts report, become entries of the sync client's bandwidth
// display. Holders (request lists, the network, package managers) keep it
// without owning it; a monitor without a sink reports nothing.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

class paBandwidthSink;
class paString;

// ORDER BANDWIDTH: the category table in CBandwidthMonitor.cpp follows it.
enum EBandwidthCategory : int32_t {
    kBandwidthRuleState = 0,
    kBandwidthRequest = 1,
    kBandwidthPackage = 2,
    kBandwidthFrame = 3,
    kBandwidthEvent = 4,
    kBandwidthCategoryCount = 5,
};

class CBandwidthMonitor {
public:
    // "%s %s" of a rule-state report keeps at most this many characters.
    static constexpr int32_t kRuleStateTextLength = 259;

    // Publishes the five categories to the sink (with their ids and flags),
    // when there is one.
    explicit CBandwidthMonitor(paBandwidthSink* sink);
    CBandwidthMonitor(const CBandwidthMonitor&) = delete;
    CBandwidthMonitor& operator=(const CBandwidthMonitor&) = delete;

    // Shutdown: the sink goes away before the monitor's holders do.
    void detach() { m_sink = nullptr; }
    paBandwidthSink* sink() const { return m_sink; }

    // The category's interned name ("RuleState", "Request", ...).
    static const paString& categoryName(EBandwidthCategory category);

    void addEntry(EBandwidthCategory category, const char* name, uint32_t bytes);
    // a and b joined by one space, cut to kRuleStateTextLength characters,
    // under RuleState with 0 bytes.
    void addRulestate(const char* a, const char* b);

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    paBandwidthSink* m_sink;
};

PA_LUA_CLASS(CBandwidthMonitor, g_CBandwidthMonitorClassInfo);
PA_LUA_VALUE_CLASS(EBandwidthCategory, g_EBandwidthCategoryClassInfo);
extern int32_t g_CBandwidthMonitorRegistration;
// CBandwidthMonitor and the enum EBandwidthCategory.
void luaRegisterCBandwidthMonitor(paLuaTableScope& scope);
