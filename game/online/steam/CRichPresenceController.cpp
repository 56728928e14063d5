/*
 * Builds the status line that Steam shows for the player from a named state's text template,
 * filled with the current context and property values. init picks the texts of one language and
 * parses each template into parts that refer to contexts and properties by index. The setters
 * store new values and mark the line dirty when the current state is affected; update later builds
 * the text and sends it, at a limited rate and only while Steam is logged on. Scripts reach all
 * this through the Lua functions at the end, where init first copies five nested tables into a
 * CRichPresenceConfig.
 */
#include "game/online/steam/CRichPresenceController.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaSortedKeys.h"
#include "platform/steam/services.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace steam = plat::steam;

namespace {

const char* const kUnknownPart = "ERROR, ComboStringPart not right!";

// Digits of the given base and nothing else; -1 otherwise.
int64_t readNumber(const char* text, int base)
{
    if (!text || !*text)
        return -1;
    // strtoll reports overflow only through errno and never clears it, so an old error has to be
    // wiped first.
    errno = 0;
    char* end = nullptr;
    const long long value = strtoll(text, &end, base);
    // The end check refuses trailing characters, so "12x" in base 10 gives -1. The first character
    // is tested as well because strtoll accepts a sign or a leading space: "-0" would otherwise
    // pass as 0.
    if (errno != 0 || !end || *end != 0 || value < 0 || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return -1;
    return int64_t(value);
}

// The first text with the id wins; an id without a text gives an empty string, which the callers
// store like any other.
std::string lookUp(const std::vector<CRichPresenceConfig::Text>& texts, int64_t id)
{
    for (const CRichPresenceConfig::Text& t : texts)
        if (t.stringId == id)
            return t.text;
    return std::string();
}

} // namespace

// The prefix is optional: "0x1F" and "1F" both give 31. Null, or a bare "0x", ends as -1 in
// readNumber.
int64_t CRichPresenceController::readHexId(const char* text)
{
    if (text && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    return readNumber(text, 16);
}

CRichPresenceController::~CRichPresenceController()
{
    // The monitor is stopped only if init started it; a controller that was only ever disabled has
    // nothing to undo.
    if (m_watching) {
        m_signIn->endWatching();
        m_signIn->deinit();
    }
}

void CRichPresenceController::init(const char* language, const CRichPresenceConfig& config, bool disabled)
{
    const std::string lang = language ? language : "";
    std::vector<CRichPresenceConfig::Text> texts;
    // Narrowing to one language first lets lookUp match by id alone.
    for (const CRichPresenceConfig::Text& t : config.strings)
        if (t.language == lang)
            texts.push_back(t);

    m_properties.clear();
    for (const CRichPresenceConfig::Property& p : config.properties)
        m_properties.push_back({p.name, lookUp(texts, p.stringId), p.propertyId, 0});
    m_values.clear();
    for (const CRichPresenceConfig::Value& v : config.values)
        m_values.push_back({v.name, lookUp(texts, v.stringId), v.value});
    m_contexts.clear();
    for (const CRichPresenceConfig::Context& c : config.contexts) {
        Context context{c.name, lookUp(texts, c.stringId), c.contextId, 0, {}};
        for (const CRichPresenceConfig::Value& v : c.values)
            context.values.push_back({v.name, lookUp(texts, v.stringId), v.value});
        m_contexts.push_back(std::move(context));
    }
    // States come last because parseTemplate turns ids into indices of m_properties and
    // m_contexts, which must be complete by then and must not be reordered afterwards.
    m_states.clear();
    for (const CRichPresenceConfig::Presence& p : config.presences) {
        State state;
        state.name = p.name;
        state.presenceValue = p.presenceValue;
        parseTemplate(lookUp(texts, p.stringId), state);
        m_states.push_back(std::move(state));
    }
    // The old index pointed into the lists just replaced, so no state is current until a script
    // sets one again.
    m_current = -1;
    m_dirty = false;
    m_timer = 0.0f;
    m_initialised = true;
    m_disabled = disabled;
    // m_watching keeps a second init from starting the monitor twice. The true asks for queued
    // changes, which update reads one by one.
    if (!disabled && !m_watching) {
        m_signIn->init(0, true);
        m_signIn->beginWatching();
        m_watching = true;
    }
}

// Splits a template into text, context and property parts. "In {c16}, {p1A} goals" becomes the
// text "In ", the context with id 16, the text ", ", the property with id 26 and the text "
// goals". A token starting with 'c' carries a decimal context id; with any other first letter, the
// rest is a hexadecimal property id. The ids compared against come from readHexId, so a contextId
// of "0x10" is the one that {c16} finds.
void CRichPresenceController::parseTemplate(const std::string& text, State& state) const
{
    size_t at = 0;
    size_t open = 0;
    while ((open = text.find('{', at)) != std::string::npos) {
        if (open > at)
            state.parts.push_back({Part::kText, text.substr(at, open - at), -1});
        size_t close = text.find('}', open + 1);
        // An unclosed token runs to the end of the text.
        const size_t tokenEnd = close == std::string::npos ? text.size() : close;
        const std::string token = text.substr(open + 1, tokenEnd - open - 1);
        at = close == std::string::npos ? text.size() : close + 1;
        // An empty pair of braces vanishes from the text.
        if (token.empty())
            continue;
        if (token[0] == 'c') {
            const int64_t id = readNumber(token.c_str() + 1, 10);
            // readNumber gives -1 for a malformed id and the loop then never runs; an id that
            // matches nothing adds no part either, so such a token simply disappears.
            for (size_t i = 0; id >= 0 && i < m_contexts.size(); ++i) {
                if (m_contexts[i].id == id) {
                    state.parts.push_back({Part::kContext, std::string(), int32_t(i)});
                    // Remembered so that a change of this context can tell whether the current
                    // state shows it.
                    state.contextsUsed.push_back(int32_t(i));
                    break;
                }
            }
        } else {
            const int64_t id = readNumber(token.c_str() + 1, 16);
            for (size_t i = 0; id >= 0 && i < m_properties.size(); ++i) {
                if (m_properties[i].id == id) {
                    state.parts.push_back({Part::kProperty, std::string(), int32_t(i)});
                    state.propertiesUsed.push_back(int32_t(i));
                    break;
                }
            }
        }
    }
    // Added even when nothing follows the last token, so every parsed state ends in a text part,
    // possibly empty. at never exceeds the text's length, which substr requires.
    state.parts.push_back({Part::kText, text.substr(at), -1});
}

int32_t CRichPresenceController::findState(const char* name) const
{
    for (size_t i = 0; name && i < m_states.size(); ++i)
        if (m_states[i].name == name)
            return int32_t(i);
    return -1;
}

int32_t CRichPresenceController::findContext(const char* name) const
{
    for (size_t i = 0; name && i < m_contexts.size(); ++i)
        if (m_contexts[i].name == name)
            return int32_t(i);
    return -1;
}

int32_t CRichPresenceController::findProperty(const char* name) const
{
    for (size_t i = 0; name && i < m_properties.size(); ++i)
        if (m_properties[i].name == name)
            return int32_t(i);
    return -1;
}

void CRichPresenceController::setPresenceState(int32_t, const char* state)
{
    if (m_disabled || !m_initialised)
        return;
    // The controller index plays no part. An unknown name is logged and the earlier state stays
    // current; a known one is marked for sending even if it was already current.
    const int32_t found = findState(state);
    if (found < 0) {
        paLogLine("rich presence: no state \"%s\"", state ? state : "");
        return;
    }
    m_current = found;
    m_dirty = true;
}

void CRichPresenceController::setPresenceStateForAll(const char* state)
{
    if (m_disabled || !m_initialised)
        return;
    // Kept so that update can apply the state again when a user signs in; the name is stored
    // before it is known whether such a state exists.
    m_allState = state ? state : "";
    setPresenceState(0, state);
}

void CRichPresenceController::applyContext(int32_t context, const NamedValue& value)
{
    // The value is stored even when no state is current or the current one does not show it.
    // Nothing needs sending then, and a later setPresenceState picks the value up.
    m_contexts[size_t(context)].current = value.value;
    if (m_current < 0)
        return;
    const std::vector<int32_t>& used = m_states[size_t(m_current)].contextsUsed;
    for (int32_t c : used)
        if (c == context)
            m_dirty = true;
}

void CRichPresenceController::setContext(int32_t, const char* context, const char* value)
{
    if (m_disabled || !m_initialised || !value)
        return;
    const int32_t c = findContext(context);
    if (c < 0)
        return;
    // A value containing "customClub" anywhere is looked up as "customteam", so "customClub7" and
    // "customClub12" share one entry.
    const char* name = strstr(value, "customClub") ? "customteam" : value;
    for (const NamedValue& v : m_contexts[size_t(c)].values)
        if (v.name == name)
            return applyContext(c, v);
}

void CRichPresenceController::trySetContext(int32_t, const char* context, const char* value, const char* fallback)
{
    if (m_disabled || !m_initialised)
        return;
    const int32_t c = findContext(context);
    if (c < 0)
        return;
    // All values are searched for the first name before the fallback gets a turn, and a null name
    // is skipped. If neither is known, the context keeps its value. Names are matched exactly
    // here, without setContext's substitution.
    for (const char* name : {value, fallback})
        for (const NamedValue& v : m_contexts[size_t(c)].values)
            if (name && v.name == name)
                return applyContext(c, v);
}

void CRichPresenceController::setProperty(int32_t, const char* property, int32_t value)
{
    if (m_disabled || !m_initialised)
        return;
    const int32_t p = findProperty(property);
    if (p < 0)
        return;
    // As with contexts, the number is stored in any case, but only a property used by the current
    // state causes a new send.
    m_properties[size_t(p)].current = value;
    if (m_current < 0)
        return;
    for (int32_t used : m_states[size_t(m_current)].propertiesUsed)
        if (used == p)
            m_dirty = true;
}

std::string CRichPresenceController::buildText() const
{
    std::string text;
    if (m_current < 0)
        return text;
    for (const Part& part : m_states[size_t(m_current)].parts) {
        switch (part.kind) {
        case Part::kText: text += part.text; break;
        case Part::kProperty: text += std::to_string(m_properties[size_t(part.index)].current); break;
        case Part::kContext: {
            const Context& context = m_contexts[size_t(part.index)];
            // Contexts hold a number, and the text shown is that of the first value with the same
            // number. Without a match the context adds nothing, which can also happen before any
            // script sets it, as the number starts at 0.
            for (const NamedValue& v : context.values) {
                if (v.value == context.current) {
                    text += v.text;
                    break;
                }
            }
            break;
        }
        default: text += kUnknownPart; break;
        }
    }
    // Cut by bytes, leaving room for a terminating zero within kTextCapacity.
    if (text.size() > size_t(kTextCapacity - 1))
        text.resize(size_t(kTextCapacity - 1));
    return text;
}

const std::vector<CRichPresenceController::Part>* CRichPresenceController::parts(const char* state) const
{
    const int32_t found = findState(state);
    // The pointer leads into m_states and is good only until the next init rebuilds that list.
    return found < 0 ? nullptr : &m_states[size_t(found)].parts;
}

void CRichPresenceController::update(float seconds)
{
    if (m_disabled || !m_initialised)
        return;
    m_signIn->update(seconds);
    CSignInChange change;
    // Changes are drained on every call, before the send timer can return early. A user who has
    // just signed in and is no guest gets the state last set for all.
    while (m_signIn->getNextChange(&change)) {
        if (change.state.has(SignInState::kSignedIn) && !change.lastState.has(SignInState::kSignedIn) &&
            !change.state.has(SignInState::kGuest))
            setPresenceState(change.index, m_allState.c_str());
    }
    // The timer stops growing once it reaches the interval, so after a quiet spell a change goes
    // out without a further wait. The call that reaches the interval still returns; sending starts
    // with the next one.
    if (m_timer < kSendInterval) {
        m_timer += seconds;
        return;
    }
    steam::User* user = steam::user();
    // Tested before the timer and the flag are reset, so a change made while logged off stays
    // pending and is sent after log-on.
    if (!m_dirty || !user || !user->loggedOn())
        return;
    m_timer = 0.0f;
    m_dirty = false;
    steam::Friends* friends = steam::friends();
    // A failed send marks the text dirty again; with the timer already reset, the next attempt
    // waits a full interval.
    if (!friends || !friends->setRichPresence("status", buildText().c_str()))
        m_dirty = true;
}

// ---------------------------------------------------------------- Lua class "CRichPresenceController"

paLuaClassInfo g_CRichPresenceControllerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRichPresenceController, g_CRichPresenceControllerRegistration);

namespace {

constexpr size_t kMessageSize = 256;

// The value under key as text (numbers read as their decimal text); "" when
// it is neither string nor number.
std::string fieldText(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    std::string text;
    // lua_tostring converts a number in place, but only in the pushed copy, so the script's table
    // keeps its number. The text is copied before the pop because Lua may free the string
    // afterwards.
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
        text = lua_tostring(L, -1);
    lua_settop(L, -2);
    return text;
}

int32_t fieldInteger(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    // Only a true number counts: a missing field, or the string "5", reads as 0.
    const int32_t value = lua_type(L, -1) == LUA_TNUMBER ? int32_t(lua_tointeger(L, -1)) : 0;
    lua_settop(L, -2);
    return value;
}

// Calls visit(name, entry table index) for each key of the table at
// `table`, in sorted key order; keys are taken as text. False, with the
// message set, when an entry is not a table.
template <class Visit>
bool forEachEntry(lua_State* L, int table, const char* what, char* message, Visit visit)
{
    // table must be an absolute stack index, as it is used again after more values have been
    // pushed.
    const int32_t count = luaPushSortedKeys(L, table, nullptr, paLuaOtherKeys::kSkip);
    const int keys = lua_gettop(L);
    for (int32_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, keys, i);
        lua_pushvalue(L, -1);
        // Replaces the copied key with its entry, leaving the list of keys, the key and the entry
        // on the stack in that order.
        lua_rawget(L, table);
        if (!lua_istable(L, -1)) {
            lua_pushvalue(L, -2);
            snprintf(message, kMessageSize, "rich presence %s \"%s\": expected a table", what,
                     lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_settop(L, keys - 1);
            return false;
        }
        const int entry = lua_gettop(L);
        // The name is read from a copy because lua_tostring would turn a numeric key into a string
        // in place.
        lua_pushvalue(L, entry - 1);
        const std::string name = lua_tostring(L, -1);
        lua_settop(L, entry);
        if (!visit(name, entry)) {
            lua_settop(L, keys - 1);
            return false;
        }
        // Also drops whatever visit left on the stack, so the visitors below need not pop their
        // fields.
        lua_settop(L, keys);
    }
    lua_settop(L, keys - 1);
    return true;
}

bool readValues(lua_State* L, int table, const char* what, char* message, std::vector<CRichPresenceConfig::Value>* out)
{
    return forEachEntry(L, table, what, message, [&](const std::string& name, int entry) {
        // A missing stringId becomes -1 and a missing value 0; neither stops the reading.
        out->push_back({name, fieldInteger(L, entry, "value"), readNumber(fieldText(L, entry, "stringId").c_str(), 10)});
        return true;
    });
}

// Reads arguments 3 to 7 in order and stops at the first entry that is not a table. The config may
// then be half filled, so the caller must not use it.
bool readConfig(lua_State* L, const char* language, CRichPresenceConfig* config, char* message)
{
    const bool strings = forEachEntry(L, 3, "string", message, [&](const std::string& name, int entry) {
        lua_getfield(L, entry, language);
        // An entry without text in this language is left out, and whatever refers to its id ends
        // up with an empty text.
        if (lua_type(L, -1) == LUA_TSTRING)
            config->strings.push_back({readNumber(name.c_str(), 10), language, lua_tostring(L, -1)});
        return true;
    });
    if (!strings)
        return false;
    const bool presences = forEachEntry(L, 4, "presence value", message, [&](const std::string& name, int entry) {
        config->presences.push_back({name, fieldInteger(L, entry, "presenceValue"),
                                     readNumber(fieldText(L, entry, "stringId").c_str(), 10)});
        return true;
    });
    if (!presences)
        return false;
    const bool properties = forEachEntry(L, 5, "property", message, [&](const std::string& name, int entry) {
        config->properties.push_back({name, CRichPresenceController::readHexId(fieldText(L, entry, "propertyId").c_str()),
                                      readNumber(fieldText(L, entry, "stringId").c_str(), 10)});
        return true;
    });
    if (!properties)
        return false;
    const bool contexts = forEachEntry(L, 6, "context", message, [&](const std::string& name, int entry) {
        CRichPresenceConfig::Context context{name,
                                             CRichPresenceController::readHexId(fieldText(L, entry, "contextId").c_str()),
                                             readNumber(fieldText(L, entry, "stringId").c_str(), 10),
                                             {}};
        lua_getfield(L, entry, "values");
        const int values = lua_gettop(L);
        // A context without a values table is accepted and has no values. When an inner entry
        // fails, readValues has already written the message, so false only has to be passed on.
        if (lua_istable(L, values) && !readValues(L, values, "context value", message, &context.values))
            return false;
        config->contexts.push_back(std::move(context));
        return true;
    });
    if (!contexts)
        return false;
    return readValues(L, 7, "value", message, &config->values);
}

// Raw: the configuration is five nested tables, read in sorted key order.
int richPresenceInit(lua_State* L)
{
    CRichPresenceController* controller = luaCheckArgument<CRichPresenceController*>(L, 1);
    const char* language = luaL_checkstring(L, 2);
    for (int arg = 3; arg <= 7; ++arg)
        luaL_checktype(L, arg, LUA_TTABLE);
    const bool disabled = lua_toboolean(L, 8) != 0;
    char message[kMessageSize] = {};
    {
        // The inner block destroys config before luaL_error is called, since that call may jump
        // out without running destructors; the message lives in a plain array for the same reason.
        // init runs only on a complete config, so an error leaves the controller as it was.
        CRichPresenceConfig config;
        if (readConfig(L, language, &config, message))
            controller->init(language, config, disabled);
    }
    if (message[0])
        luaL_error(L, "%s", message);
    return 0;
}

// Scripts count controllers from 1 and the controller class from 0, so this wrapper and the three
// after it subtract one.
void richPresenceState(CRichPresenceController* c, int32_t controller, const char* state)
{
    c->setPresenceState(controller - 1, state);
}
void richPresenceContext(CRichPresenceController* c, int32_t controller, const char* context, const char* value)
{
    c->setContext(controller - 1, context, value);
}
void richPresenceTryContext(CRichPresenceController* c, int32_t controller, const char* context, const char* value,
                            const char* fallback)
{
    c->trySetContext(controller - 1, context, value, fallback);
}
void richPresenceProperty(CRichPresenceController* c, int32_t controller, const char* property, int32_t value)
{
    c->setProperty(controller - 1, property, value);
}
// One presence per machine: the game type and mode show nowhere.
void richPresenceIgnored(CRichPresenceController*, int32_t, const char*) {}

} // namespace

// The application owns the controller: scripts construct none.
void luaRegisterCRichPresenceController(paLuaTableScope& scope)
{
    // setPresenceStateForAll is bound directly, as it takes no controller number to convert.
    luaBeginClass<CRichPresenceController>(scope, "CRichPresenceController")
        .rawFunction("init", &richPresenceInit)
        .method("setPresenceState", &richPresenceState)
        .method("setPresenceStateForAll", &CRichPresenceController::setPresenceStateForAll)
        .method("setContext", &richPresenceContext)
        .method("trySetContext", &richPresenceTryContext)
        .method("setProperty", &richPresenceProperty)
        .method("setGameType", &richPresenceIgnored)
        .method("setGameMode", &richPresenceIgnored);
}
