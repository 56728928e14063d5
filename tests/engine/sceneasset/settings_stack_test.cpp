// The settings stack the image-chain stages keep: its operations read off
// (count, top name, top record) after each sequence, natively and from
// scripts on every stage class that has one; the five-slot limit and the
// emptied stack are refused or skipped, never read past.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/sceneasset/frame/CBloomStage.h"
#include "engine/sceneasset/frame/CPostZFogStage.h"
#include "engine/sceneasset/frame/CToneMapStage.h"
#include "engine/sceneasset/frame/chain/CDofStage.h"
#include "engine/sceneasset/marks/CAmbientOcclusionStage.h"
#include "engine/sceneasset/stages/paSettingsStack.h"
#include "tests/engine/sceneasset/post_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <string>
#include <vector>

namespace {

// Runs settings stacks through short sequences of operations and compares the end state with a
// table. The native tests keep their operations as stored functions, so a case is just a list
// applied in order to a new stack. The script test wraps each stage class in a set of closures
// over one shared pointer, which lets a single loop drive five unrelated classes. There the order
// matters: a stage is made, set as the Lua global `s`, changed by the script and read natively,
// then `s` is cleared before the stage is destroyed, because the readers dereference that pointer.
struct Record {
    // The value a new stack's "default" entry shows in the cases below, so 7 at the top means that
    // no operation has written there.
    float value = 7.0f;
};

paString name(const char* text) { return paString::fromCString(text); }
Record rec(float v) { return Record{v}; }

std::string activeOf(const paSettingsStack<Record>& s)
{
    // The name is null once the stack is empty; "(none)" stands for that, so the cases can compare
    // plain strings.
    const paString* n = s.activeName();
    return n ? n->c_str() : "(none)";
}

TEST(SettingsStackOps, OperationSequences)
{
    using Op = std::function<void(paSettingsStack<Record>&)>;
    // count, active and top describe the stack after the last operation; nothing is compared
    // between the steps except what an operation checks itself.
    struct Case {
        const char* what;
        std::vector<Op> ops;
        int32_t count;
        const char* active;
        float top;
    };
    // Captures by value, so the operation can run long after this call returns. The expectation
    // inside makes a refused push fail the case even if the end state happens to match.
    auto push = [](const char* n, float v) { return Op([=](auto& s) { EXPECT_TRUE(s.push(rec(v), name(n))); }); };
    auto poke = [](const char* n, float v) { return Op([=](auto& s) { EXPECT_TRUE(s.poke(rec(v), name(n))); }); };
    auto remove = [](const char* n) { return Op([=](auto& s) { s.remove(name(n)); }); };
    auto replace = [](float v) { return Op([=](auto& s) { s.replaceTop(rec(v)); }); };
    // "duplicate names" goes from default 7, d 1, d 2 to default 7, d 2: a remove takes the lowest
    // entry of that name and leaves the other. "remove default" shows that the bottom entry has no
    // special protection.
    const Case cases[] = {
        {"fresh", {}, 1, "default", 7},
        {"push a, b, remove a", {push("a", 1), push("b", 2), remove("a")}, 2, "b", 2},
        {"then remove b", {push("a", 1), push("b", 2), remove("a"), remove("b")}, 1, "default", 7},
        {"poke default under replay", {push("replay", 3), poke("default", 4)}, 2, "replay", 3},
        {"poke a new name", {poke("new", 5)}, 2, "new", 5},
        {"duplicate names", {push("d", 1), push("d", 2), remove("d")}, 2, "d", 2},
        {"replace the top", {push("r", 1), replace(9)}, 2, "r", 9},
        {"remove an absent name", {remove("absent")}, 1, "default", 7},
        {"remove default", {push("p", 1), remove("default")}, 1, "p", 1},
    };
    for (const Case& c : cases) {
        paSettingsStack<Record> s;
        for (const Op& op : c.ops)
            op(s);
        EXPECT_EQ(s.count(), c.count) << c.what;
        EXPECT_EQ(activeOf(s), c.active) << c.what;
        // An assertion, because the next line dereferences the top; no case in this table empties
        // the stack.
        ASSERT_NE(s.top(), nullptr) << c.what;
        EXPECT_EQ(s.top()->value, c.top) << c.what;
    }
}

TEST(SettingsStackOps, PeekFindsTheLowestOfAName)
{
    // The stack is default 7, d 1, d 2. Peek finds the 1, and the poke turns that entry into 3
    // while the top stays 2.
    paSettingsStack<Record> s;
    s.push(rec(1), name("d"));
    s.push(rec(2), name("d"));
    ASSERT_NE(s.peek(name("d")), nullptr);
    EXPECT_EQ(s.peek(name("d"))->value, 1);
    EXPECT_EQ(s.peek(name("none")), nullptr);
    s.poke(rec(3), name("d"));
    EXPECT_EQ(s.peek(name("d"))->value, 3) << "a poke writes the lowest";
    EXPECT_EQ(s.top()->value, 2);
}

TEST(SettingsStackOps, FiveSlotsThenRefusedAndAnEmptyStackHasNoTop)
{
    paSettingsStack<Record> s;
    // Four pushes on top of the "default" entry fill the five slots. They share one name, since a
    // push does not look for an existing entry.
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(s.push(rec(float(i)), name("e")));
    EXPECT_EQ(s.count(), 5);
    EXPECT_FALSE(s.push(rec(6), name("sixth")));
    // Poking an unknown name has to add an entry, so on a full stack it is refused just as a push
    // is.
    EXPECT_FALSE(s.poke(rec(6), name("sixth")));
    EXPECT_TRUE(s.poke(rec(8), name("default"))) << "an existing name still pokes";
    EXPECT_EQ(s.count(), 5);
    // Still the last push of the loop: the two refused calls left no trace, and the poke wrote to
    // the bottom entry.
    EXPECT_EQ(s.top()->value, 4);

    paSettingsStack<Record> empty;
    empty.remove(name("default"));
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.top(), nullptr);
    EXPECT_EQ(empty.activeName(), nullptr);
    empty.replaceTop(rec(1)); // nothing to replace
    empty.remove(name("default"));
    EXPECT_EQ(empty.count(), 0);
    // An emptied stack is not finished: the next push becomes its bottom and top at once.
    EXPECT_TRUE(empty.push(rec(2), name("again")));
    EXPECT_EQ(activeOf(empty), "again");
}

// ---- from scripts, on each stage class with a stack ----------------------------------

// A stage class as the table sees it: made natively and handed to Lua as `s`,
// its record class, the field the cases mark records with, and the stack.
struct StackClass {
    // The name under which a script creates a record, as in native.CFogSettings().
    const char* recordClass;
    const char* field;
    std::function<void(lua_State*)> make;             // pushes the stage
    std::function<int32_t()> count;
    std::function<std::string()> active;
    std::function<float()> top;
    std::function<void()> destroy;
};

// The member pointer is a template argument, so the closures can read the marked field of any
// record type while StackClass itself stays untemplated.
template <class S, class R, float R::*Field>
StackClass stackClass(const char* recordClass, const char* field, std::function<S*()> construct,
                      const paLuaClassInfo* info)
{
    // The pointer itself is shared, not just its value: the closures copy this handle, and a stage
    // stored by make is then seen by count, active, top and destroy, also in copies of the
    // StackClass.
    auto held = std::make_shared<S*>(nullptr);
    StackClass c;
    c.recordClass = recordClass;
    c.field = field;
    c.make = [=](lua_State* L) {
        *held = construct();
        luaPushObjectPointer(L, info, *held);
    };
    c.count = [=] { return (*held)->settings.count(); };
    c.active = [=] {
        const paString* n = (*held)->settings.activeName();
        return std::string(n ? n->c_str() : "(none)");
    };
    // -1 reports an empty stack, matching the mark used in the case table; none of the cases
    // writes a negative field value.
    c.top = [=] { return (*held)->settings.top() ? (*held)->settings.top()->*Field : -1.0f; };
    c.destroy = [=] {
        // A counted stage is the script's once pushed: its last value takes it.
        if constexpr (!std::is_base_of_v<CRenderingStep, S>)
            delete *held;
        *held = nullptr;
    };
    return c;
}

// The tone-map stage needs a texture manager and graphics settings.
class SettingsStack : public PostGpuTest {
protected:
    std::vector<StackClass> stackClasses()
    {
        // Local copies let the closures capture plain pointers rather than the fixture's `this`.
        // Both objects must outlive every stage made from the returned table.
        CGraphicsSettings* g = &graphics;
        paTextureManager* t = textures;
        return {
            stackClass<CPostZFogStage, CFogSettings, &CFogSettings::intensity>(
                "CFogSettings", "intensity", [] { return new CPostZFogStage(0, 1, 0); }, &g_CPostZFogStageClassInfo),
            stackClass<CBloomStage, CBloomSettings, &CBloomSettings::intensity>(
                "CBloomSettings", "intensity", [=] { return new CBloomStage(g); }, &g_CBloomStageClassInfo),
            stackClass<CToneMapStage, CToneMapSettings, &CToneMapSettings::white>(
                "CToneMapSettings", "white", [=] { return new CToneMapStage(g, t, "textures/tint_fx/default.texture"); },
                &g_CToneMapStageClassInfo),
            stackClass<CDofStage, CDofSettings, &CDofSettings::intensity>(
                "CDofSettings", "intensity", [=] { return new CDofStage(g); }, &g_CDofStageClassInfo),
            stackClass<CAmbientOcclusionStage, CSsaoParams, &CSsaoParams::strength>(
                "CSsaoParams", "strength", [=] { return new CAmbientOcclusionStage(t, "", 0, 1, 0); },
                &g_CAmbientOcclusionStageClassInfo),
        };
    }
    CGraphicsSettings graphics{true};
};

TEST_F(SettingsStack, LuaTable)
{
    lua_State* L = sceneLuaState();
    struct Case {
        const char* script; // R(v) is a record with the marked field v
        int32_t count;
        const char* active;
        float top; // -1: no top
    };
    // A top of -2 is not a value to compare: it sends the case to a check against a freshly made
    // record, because the default of the marked field differs by class. The scripts use R and F
    // from the prelude built below.
    const Case cases[] = {
        {"", 1, "default", -2},
        {"s:pushSettings(R(1), 'a') s:pushSettings(R(2), 'b') s:removeSettings('a')", 2, "b", 2},
        {"s:pushSettings(R(3), 'replay') s:pokeSettings(R(4), 'default')", 2, "replay", 3},
        {"s:pokeSettings(R(5), 'new')", 2, "new", 5},
        {"s:pushSettings(R(1), 'd') s:pushSettings(R(2), 'd') s:removeSettings('d')", 2, "d", 2},
        {"s:pushSettings(R(1), 'r') s:replaceTopmostSettings(R(9))", 2, "r", 9},
        // A copy read back and changed does nothing until it goes back in.
        {"local c = s.currentSettings c[F] = 6", 1, "default", -2},
        {"local c = s.currentSettings c[F] = 6 s:replaceTopmostSettings(c)", 1, "default", 6},
        {"s:removeSettings('default') s:replaceTopmostSettings(R(1)) assert(s.currentSettings == nil)", 0, "(none)",
         -1},
        {"for i = 1, 4 do s:pushSettings(R(i), 'x' .. i) end", 5, "x4", 4},
    };
    for (const StackClass& k : stackClasses()) {
        for (const Case& c : cases) {
            // Every case gets its own stage, so nothing left on the stack by one script reaches
            // the next.
            k.make(L);
            lua_setglobal(L, "s");
            // For the fog stage this yields F as 'intensity' and an R(v) that makes a
            // native.CFogSettings(), sets its intensity to v and returns it. The case's script
            // follows on the next line and sees both locals.
            const std::string prelude = std::string("local F = '") + k.field + "' local function R(v) local r = native." +
                                        k.recordClass + "() r[F] = v return r end\n";
            // runLua returns the error text, so an empty string means the script ran to its end.
            EXPECT_EQ(tvtest::runLua(L, (prelude + c.script).c_str()), "") << k.recordClass << ": " << c.script;
            EXPECT_EQ(k.count(), c.count) << k.recordClass << ": " << c.script;
            EXPECT_EQ(k.active(), c.active) << k.recordClass << ": " << c.script;
            if (c.top == -2) {
                // The record's own default, whatever it is.
                const std::string check = std::string("assert(s.currentSettings.") + k.field + " == native." +
                                          k.recordClass + "()." + k.field + ")";
                EXPECT_EQ(tvtest::runLua(L, check.c_str()), "") << k.recordClass << ": " << c.script;
            } else {
                EXPECT_EQ(k.top(), c.top) << k.recordClass << ": " << c.script;
            }
            // Lua's reference goes first, because destroy deletes a stage that is not counted.
            EXPECT_EQ(tvtest::runLua(L, "s = nil"), "");
            k.destroy();
        }
        // A sixth entry and a wrong record class are Lua errors, and the stack is unchanged.
        k.make(L);
        lua_setglobal(L, "s");
        // With the "default" entry these four make five, so both calls that follow need a sixth
        // slot.
        const std::string fill = std::string("for i = 1, 4 do s:pushSettings(native.") + k.recordClass + "(), 'f') end";
        EXPECT_EQ(tvtest::runLua(L, fill.c_str()), "");
        const std::string sixth = std::string("s:pushSettings(native.") + k.recordClass + "(), 'sixth')";
        EXPECT_NE(tvtest::runLua(L, sixth.c_str()).find("\"sixth\" is not added"), std::string::npos);
        const std::string poke = std::string("s:pokeSettings(native.") + k.recordClass + "(), 'sixth')";
        EXPECT_NE(tvtest::runLua(L, poke.c_str()).find("\"sixth\" is not added"), std::string::npos);
        EXPECT_EQ(k.count(), 5);
        // A record of another class and nil must both raise an error; the count below shows that
        // neither took effect.
        EXPECT_NE(tvtest::runLua(L, "s:pushSettings(native.CCamera(), 'c')"), "");
        EXPECT_NE(tvtest::runLua(L, "s:pushSettings(nil, 'c')"), "");
        EXPECT_EQ(k.count(), 5);
        // The collection runs before destroy, so the script side has let go of this stage before
        // the next class is tried.
        EXPECT_EQ(tvtest::runLua(L, "s = nil collectgarbage()"), "");
        k.destroy();
    }
}

} // namespace
