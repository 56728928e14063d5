/*
 * Passes named, sized entries on to a bandwidth sink, grouped into five categories whose names and
 * flags come from one table. The constructor publishes that table, and later reports refer to a
 * category by the same name. Every report checks the sink first, so a monitor that was detached,
 * or never had a sink, can still be called. The script wrappers check their arguments before they
 * reach the native methods.
 */
#include "engine/panet/transport/analytics/CBandwidthMonitor.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/panet/sync/paBandwidthSink.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

#include <cstdio>

namespace {

// ORDER BANDWIDTH. The flag tells the display whether the category's entries
// are measured sizes.
struct CategoryRecord {
    const char* name;
    bool flag;
};
// Indexed by EBandwidthCategory, so the rows must stay in the enum's order. The array size catches
// a surplus row but not a missing one, which would be left with a null name.
constexpr CategoryRecord kCategories[kBandwidthCategoryCount] = {
    {"RuleState", false}, {"Request", true}, {"Package", true}, {"Frame", true}, {"Event", false},
};

} // namespace

const paString& CBandwidthMonitor::categoryName(EBandwidthCategory category)
{
    // The table is filled once, on the first call, and the names then live until the program ends,
    // so the returned reference stays good. The category is not checked here: it must be 0 to 4.
    static const paString* names = [] {
        static paString table[kBandwidthCategoryCount];
        for (int32_t i = 0; i < kBandwidthCategoryCount; ++i)
            table[i] = paString::makePermanent(kCategories[i].name);
        return table;
    }();
    return names[category];
}

void* CBandwidthMonitor::operator new(size_t size) { return paAllocObject(size, nullptr, "a bandwidth monitor"); }
void CBandwidthMonitor::operator delete(void* block) { paFree(block); }

CBandwidthMonitor::CBandwidthMonitor(paBandwidthSink* sink) : m_sink(sink)
{
    if (!m_sink)
        return;
    // The ids are the enum values, so the sink learns the same numbering the table uses.
    paBandwidthCategory records[kBandwidthCategoryCount];
    for (int32_t i = 0; i < kBandwidthCategoryCount; ++i) {
        records[i].name = categoryName(EBandwidthCategory(i));
        records[i].id = uint8_t(i);
        records[i].enabled = kCategories[i].flag;
    }
    m_sink->publishCategories(records, kBandwidthCategoryCount);
}

void CBandwidthMonitor::addEntry(EBandwidthCategory category, const char* name, uint32_t bytes)
{
    // The range check must come before categoryName, which would otherwise index past its table.
    // An entry outside the range is dropped silently.
    if (m_sink && category >= 0 && category < kBandwidthCategoryCount)
        m_sink->reportEntry(0, categoryName(category), name, bytes);
}

void CBandwidthMonitor::addRulestate(const char* a, const char* b)
{
    if (!m_sink)
        return;
    char text[kRuleStateTextLength + 1];
    // snprintf cuts the text to fit and terminates it. With a of 200 characters and b of 100, a,
    // the space and the first 58 characters of b remain: 259 in all.
    snprintf(text, sizeof text, "%s %s", a, b);
    m_sink->reportEntry(0, categoryName(kBandwidthRuleState), text, 0);
}

// ---------------------------------------------------------------- Lua class "CBandwidthMonitor"

namespace {

void addEntryChecked(CBandwidthMonitor& monitor, lua_State* L, EBandwidthCategory category, const char* name,
                     paLuaInteger bytes)
{
    // Checked at full width, because the cast below would wrap: 4294967296 would be reported as 0
    // bytes.
    if (bytes.value < 0 || bytes.value > lua_Integer(UINT32_MAX)) {
        char message[80];
        snprintf(message, sizeof message, "byte count %lld is outside 0 to 4294967295",
                 static_cast<long long>(bytes.value));
        // Argument 4 counts as scripts do with a method call: monitor, category, name, bytes. The
        // call raises a Lua error and does not return.
        luaL_argerror(L, 4, message);
    }
    monitor.addEntry(category, name, uint32_t(bytes.value));
}

// addEvents(events): one Event entry named events[i].type for i = 1 to #events.
// Every element is checked before anything is reported.
void addEvents(CBandwidthMonitor* monitor, lua_State* L, paLuaTable events)
{
    const int top = lua_gettop(L);
    const int count = int(lua_objlen(L, events.index()));
    // Pass 0 only checks and pass 1 checks again and reports, so a bad element at the end raises
    // its error before the first entry goes out. An empty table reports nothing.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, events.index(), i);
            if (!lua_istable(L, -1))
                luaL_error(L, "addEvents: event %d is a %s, not a table", i, luaL_typename(L, -1));
            lua_getfield(L, -1, "type");
            // lua_type is used because lua_isstring also accepts numbers.
            if (lua_type(L, -1) != LUA_TSTRING)
                luaL_error(L, "addEvents: event %d has a %s \"type\", not a string", i, luaL_typename(L, -1));
            if (pass == 1)
                monitor->addEntry(kBandwidthEvent, lua_tostring(L, -1), 0);
            // Drops the event and its type string, so the stack does not grow with the list. It
            // must follow addEntry, since the name pointer is only sure to hold while the string
            // is on the stack.
            lua_settop(L, top);
        }
    }
}

} // namespace

paLuaClassInfo g_CBandwidthMonitorClassInfo;
paLuaClassInfo g_EBandwidthCategoryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBandwidthMonitor, g_CBandwidthMonitorRegistration);

void luaRegisterCBandwidthMonitor(paLuaTableScope& scope)
{
    paLuaEnumBuilder category;
    luaBeginEnum(scope.state(), category, &g_EBandwidthCategoryClassInfo, "EBandwidthCategory");
    // These names repeat those in kCategories, and the count must follow the enum when a category
    // is added.
    category.addValue(kBandwidthRuleState, "RuleState")
        .addValue(kBandwidthRequest, "Request")
        .addValue(kBandwidthPackage, "Package")
        .addValue(kBandwidthFrame, "Frame")
        .addValue(kBandwidthEvent, "Event")
        .setCount(kBandwidthCategoryCount);
    category.close();
    luaBeginClass<CBandwidthMonitor>(scope, "CBandwidthMonitor")
        .method("addEntry", addEntryChecked)
        .method("addEvents", &addEvents)
        .method("addRulestate", &CBandwidthMonitor::addRulestate);
}
