#pragma once
// What friends see of the user in their Steam friends list. Scripts describe
// the possible texts once (localised templates whose tokens name contexts,
// {c<decimal id>}, and numeric properties, {<letter><hex id>}), then only
// switch the state and set context and property values. The controller
// builds the text of the current state and sends it as the rich presence
// key "status", at most once every 15 seconds and only after something the
// text depends on has changed.
//
// Names the configuration does not declare change nothing; a context whose
// value matches no named value shows as empty text.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/online/signin/CSignInMonitor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The configuration as init reads it from the scripts' tables, each list in
// the byte order of its names (so "the first" match is the same everywhere).
struct CRichPresenceConfig {
    struct Text {
        int64_t stringId = 0;
        std::string language;
        std::string text;
    };
    struct Value {
        std::string name;
        int32_t value = 0;
        int64_t stringId = -1;
    };
    struct Presence {
        std::string name;
        int32_t presenceValue = 0;
        int64_t stringId = -1;
    };
    struct Property {
        std::string name;
        int64_t propertyId = -1; // -1: unreadable, matches no token
        int64_t stringId = -1;
    };
    struct Context {
        std::string name;
        int64_t contextId = -1;
        int64_t stringId = -1;
        std::vector<Value> values;
    };
    std::vector<Text> strings;
    std::vector<Presence> presences;
    std::vector<Property> properties;
    std::vector<Context> contexts;
    std::vector<Value> values;
};

class CRichPresenceController {
public:
    static constexpr float kSendInterval = 15.0f;
    static constexpr int32_t kTextCapacity = 260; // with the terminating zero

    struct Part {
        enum Kind : int32_t { kText = 0, kProperty = 1, kContext = 2 };
        int32_t kind = kText;
        std::string text;   // kText
        int32_t index = -1; // kProperty, kContext: the record's index
    };

    CRichPresenceController() = default;
    ~CRichPresenceController();
    CRichPresenceController(const CRichPresenceController&) = delete;
    CRichPresenceController& operator=(const CRichPresenceController&) = delete;

    // Builds the model for the language; not disabled: watches controller 0
    // (changes queued). Disabled: every other call does nothing.
    void init(const char* language, const CRichPresenceConfig& config, bool disabled);
    void setPresenceState(int32_t controllerIndex, const char* state);
    void setPresenceStateForAll(const char* state);
    void setContext(int32_t controllerIndex, const char* context, const char* value);
    void trySetContext(int32_t controllerIndex, const char* context, const char* value, const char* fallback);
    void setProperty(int32_t controllerIndex, const char* property, int32_t value);
    // Once per frame with the frame's seconds.
    void update(float seconds);

    // The current state's text as it would be sent now ("" without a state).
    std::string buildText() const;
    // The parts of a state's template (null for an unknown state).
    const std::vector<Part>* parts(const char* state) const;
    bool isDirty() const { return m_dirty; }
    float timer() const { return m_timer; }
    bool isWatching() const { return m_watching; }
    // Reads an id the way the configuration writes it: hexadecimal digits
    // with an optional "0x" (-1 when it does not read).
    static int64_t readHexId(const char* text);

private:
    struct NamedValue {
        std::string name;
        std::string text;
        int32_t value = 0;
    };
    struct Property {
        std::string name;
        std::string text;
        int64_t id = -1;
        int32_t current = 0;
    };
    struct Context {
        std::string name;
        std::string text;
        int64_t id = -1;
        int32_t current = 0;
        std::vector<NamedValue> values;
    };
    struct State {
        std::string name;
        int32_t presenceValue = 0;
        std::vector<Part> parts;
        std::vector<int32_t> propertiesUsed;
        std::vector<int32_t> contextsUsed;
    };

    void parseTemplate(const std::string& text, State& state) const;
    int32_t findState(const char* name) const;
    int32_t findContext(const char* name) const;
    int32_t findProperty(const char* name) const;
    void applyContext(int32_t context, const NamedValue& value);

    std::vector<Property> m_properties;
    std::vector<NamedValue> m_values; // kept; the Steam text uses none
    std::vector<Context> m_contexts;
    std::vector<State> m_states;
    int32_t m_current = -1;
    bool m_dirty = false;
    float m_timer = 0.0f;
    std::unique_ptr<CSignInMonitor> m_signIn = std::make_unique<CSignInMonitor>();
    std::string m_allState;
    bool m_initialised = false;
    bool m_watching = false;
    bool m_disabled = false;
};

PA_LUA_CLASS(CRichPresenceController, g_CRichPresenceControllerClassInfo);
extern int32_t g_CRichPresenceControllerRegistration;
// "CRichPresenceController" (no constructor; the application's): init,
// setPresenceState, setPresenceStateForAll, setContext, trySetContext,
// setProperty, setGameType, setGameMode. Controller indices are 1-based.
void luaRegisterCRichPresenceController(paLuaTableScope& scope);
