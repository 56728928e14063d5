// Builder entries for what bindings used to write by hand: checked and
// untyped arguments (self found again once they are read), a varying number
// of results, views (and member objects read as fields) that keep their
// owner alive, new owned instances, held values as results, results a
// function pushes itself, and a handle constructor written by hand.
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <cstring>
#include <string>

// Small C++ types and free functions are bound to a `native` table through the class builder, and
// short scripts then exercise each kind of entry. The first fixture covers arguments, results,
// ownership and constructors on a crate of parts; the second covers fields, flags, enums, views
// and record copying. A script chunk that succeeds yields an empty string and one that fails
// yields its error text, so the tests compare that string and then look at the C++ objects
// directly. Live-instance counters show when the userdata have let go of what they own.
struct CBuilderPart {
    int32_t weight;
};
struct CBuilderCrate {
    // The tests lean on these defaults: part weights 10 and 20 sum to 30, and the spare's 30 is
    // kept out of that sum. Changing one breaks the literal numbers in the scripts.
    CBuilderPart parts[2] = {{10}, {20}};
    CBuilderPart spare{30};
    paLuaRef label;
    // Both constructors add one and the destructor takes one away, so temporaries and copies
    // balance out and the count is the number of crates that exist right now.
    static int32_t s_live;
    CBuilderCrate() { ++s_live; }
    // Copies (an owned result is copied into its userdata) keep no label.
    CBuilderCrate(const CBuilderCrate& other) : parts{other.parts[0], other.parts[1]}, spare(other.spare) { ++s_live; }
    // With assignment deleted, a crate can only be duplicated through the copy constructor above,
    // which counts the new instance and leaves its label empty.
    CBuilderCrate& operator=(const CBuilderCrate&) = delete;
    ~CBuilderCrate()
    {
        // The script value held by the label is let go here, before the crate leaves the live
        // count.
        label.release();
        --s_live;
    }
};
int32_t CBuilderCrate::s_live = 0;
PA_LUA_CLASS(CBuilderPart, g_CBuilderPartClassInfo);
PA_LUA_CLASS(CBuilderCrate, g_CBuilderCrateClassInfo);
paLuaClassInfo g_CBuilderPartClassInfo;
paLuaClassInfo g_CBuilderCrateClassInfo;

// A handle whose constructor scripts call through a hand-written function.
extern paLuaClassInfo g_CBuilderTicketClassInfo;
// The handle hands its own address to the base class and counts its instances, so a test can tell
// when the last reference to a ticket has gone.
class CBuilderTicket : public paLuaRefCountedHandle {
public:
    explicit CBuilderTicket(int32_t number) : paLuaRefCountedHandle(this), m_number(number) { ++s_live; }
    ~CBuilderTicket() override { --s_live; }
    PA_LUA_HANDLE_CLASS_TABLE(g_CBuilderTicketClassInfo)
    int32_t number() const { return m_number; }
    static int32_t s_live;

private:
    int32_t m_number;
};
int32_t CBuilderTicket::s_live = 0;
PA_LUA_CLASS(CBuilderTicket, g_CBuilderTicketClassInfo);
paLuaClassInfo g_CBuilderTicketClassInfo;

namespace {

// A label a script may give: 1 to 8 characters, else its argument error.
const char* checkLabel(lua_State* L, int index)
{
    // The length is in bytes and includes embedded zeros, while the callers below measure with
    // strlen. luaL_checklstring also accepts a number, turning it into text, and luaL_argerror
    // does not return, so the return is reached only with 1 to 8 bytes.
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    if (length < 1 || length > 8)
        luaL_argerror(L, index, "a label of 1 to 8 characters expected");
    return text;
}

// The label arrives already checked and converts to plain text, so the body needs no test of its
// own: 'abc' with an extra of 2 gives 3 + 2 = 5.
int32_t labelLength(CBuilderCrate*, paLuaChecked<checkLabel> label, int32_t extra)
{
    return int32_t(strlen(label)) + extra;
}

paLuaOptional<int32_t> optionalLabelLength(paLuaOptional<paLuaChecked<checkLabel>> label)
{
    // The result starts out as absent and is marked present only when a label was given; scripts
    // see an absent result as nil.
    paLuaOptional<int32_t> length;
    if (label.present) {
        length.value = int32_t(strlen(label.value));
        length.present = true;
    }
    return length;
}

// Only the stack index is passed on, so a missing argument stays distinct from nil: lua_typename
// answers 'no value' for the first and 'nil' for the second.
const char* typeOf(lua_State* L, paLuaAny value) { return lua_typename(L, lua_type(L, value.index)); }

// The parts heavier than `least`: none, one or both.
paLuaResults<int32_t, 2> heavierThan(CBuilderCrate* crate, int32_t least)
{
    // Room for two results matches the two parts, so the loop cannot add more than fit. The
    // comparison is strict: with weights 10 and 20, a limit of 15 yields 20 alone and a limit of
    // 20 yields nothing.
    paLuaResults<int32_t, 2> found;
    for (const CBuilderPart& part : crate->parts)
        if (part.weight > least)
            found.add(part.weight);
    return found;
}

paLuaView<CBuilderPart> partAt(CBuilderCrate* crate, lua_State* L, paLuaInteger i)
{
    // The range is tested before the subtraction, so script indices 1 and 2 become array slots 0
    // and 1. The error names stack position 2 because the crate itself is at 1; for a call written
    // with a colon Lua leaves self out and reports argument #1.
    if (i.value < 1 || i.value > 2)
        luaL_argerror(L, 2, "part 1 or 2 expected");
    // The view points into the crate's own array and copies nothing, so it is valid only while the
    // crate lives; the binding keeps the owner alive for it.
    return paLuaView<CBuilderPart>{&crate->parts[i.value - 1]};
}

// A weight read from a table's field "weight" (its metamethods may run).
int32_t readWeight(lua_State* L, int index)
{
    // The lookup can run an arbitrary __index function, which may even finalise the object the
    // method was called on. The test of self being found again depends on this.
    lua_getfield(L, index, "weight");
    const int32_t weight = int32_t(luaL_checkinteger(L, -1));
    // Drops the one value the lookup pushed, leaving the stack as it was for the arguments still
    // to be read. It must come after the integer has been taken from the top.
    lua_settop(L, -2);
    return weight;
}
// The weight has been read, with any metamethod it triggers, before this body runs, so the crate
// pointer must be one obtained after that reading.
void setFirstWeight(CBuilderCrate* crate, paLuaChecked<readWeight> weight) { crate->parts[0].weight = weight; }

int32_t builderPartWeight(const CBuilderPart* part) { return part->weight; }
void setWeight(CBuilderPart* part, int32_t weight) { part->weight = weight; }

// A table of the weights, filled in place.
paLuaPushed weights(CBuilderCrate* crate, lua_State* L)
{
    // Each number is pushed above the table, which is why the store addresses the table at -2; the
    // store also pops the number, so the table is back on top for the next round and at the end.
    lua_createtable(L, 2, 0);
    for (int i = 0; i < 2; ++i) {
        lua_pushinteger(L, crate->parts[i].weight);
        lua_rawseti(L, -2, i + 1);
    }
    // The count tells the binding how many values on top of the stack are results, so it has to
    // match what was really pushed: one table.
    return paLuaPushed{1};
}

// A count of zero makes the call return no values at all, which select('#') can tell from a single
// nil.
paLuaPushed nothingPushed(lua_State*) { return paLuaPushed{0}; }

// A new crate whose first part weighs what the script says.
paLuaOwned<CBuilderCrate> crateOf(int32_t weight)
{
    // The crate is built in place by its default constructor and only the first weight is
    // replaced, so of(7) has parts weighing 7 and 20.
    paLuaOwned<CBuilderCrate> crate;
    crate.value.parts[0].weight = weight;
    return crate;
}

// Returns the held reference itself; the binding turns it into the script value, or nil when no
// label was set.
const paLuaRef& labelOf(const CBuilderCrate* crate) { return crate->label; }
void setLabel(CBuilderCrate* crate, const paLuaRef& value) { crate->label.copyFrom(value); }

// CBuilderTicket(number): the class table is argument 1; a negative number
// is refused before any ticket exists.
int newTicket(lua_State* L)
{
    // Both checks leave by a Lua error, which does not return here, so they have to precede the
    // allocation: a ticket created earlier would have no owner to free it.
    const lua_Integer number = luaL_checkinteger(L, 2);
    if (number < 0)
        return luaL_error(L, "CBuilderTicket: number %d is negative", int(number));
    // The new ticket passes straight to the pushed handle value, and the result of the push serves
    // as the number of values returned to Lua.
    return luaPushValue<CBuilderTicket*>(L, new CBuilderTicket(int32_t(number)));
}

class LuaBuilderResults : public tvtest::LuaStateTest {
protected:
    // Parts get no constructor, so scripts reach them only through a crate, by the part method or
    // the spare field. Names given here are the ones the expected error messages quote.
    void registerClasses(paLuaTableScope& scope) override
    {
        luaBeginClass<CBuilderPart>(scope, "CBuilderPart").property("weight", &builderPartWeight, &setWeight);
        luaBeginClass<CBuilderCrate>(scope, "CBuilderCrate")
            .ownedConstructor<>()
            .method("labelLength", &labelLength)
            .method("heavierThan", &heavierThan)
            .method("part", &partAt)
            .method("weights", &weights)
            .method("setFirstWeight", &setFirstWeight)
            .property("label", &labelOf, &setLabel)
            .readOnlyField("spare", &CBuilderCrate::spare)
            .function("of", &crateOf)
            .function("optionalLabelLength", &optionalLabelLength)
            .function("typeOf", &typeOf)
            .function("nothing", &nothingPushed)
            .number("MAX_PARTS", 2)
            .number("SPARE_SHARE", 0.25);
        luaBeginClass<CBuilderTicket>(scope, "CBuilderTicket")
            .handleConstructor(newTicket)
            .method("number", &CBuilderTicket::number);
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
    // How many crates live once Lua has collected everything it can.
    int32_t cratesAfterCollection()
    {
        // One pass runs the finalisers of unreachable userdata, but something that a finaliser
        // itself lets go may need another pass, hence two.
        EXPECT_EQ(run("collectgarbage() collectgarbage()"), "");
        return CBuilderCrate::s_live;
    }
};

TEST_F(LuaBuilderResults, CheckedArgumentRaisesItsErrorBeforeTheCall)
{
    // A crate's constructor takes no arguments here, and the colon call supplies it as self, so
    // the label is the first argument a script author counts.
    EXPECT_EQ(run("local c = native.CBuilderCrate() assert(c:labelLength('abc', 2) == 5)"), "");
    const struct {
        const char* call;
        const char* error;
    } refused[] = {
        {"c:labelLength('', 1)", "test:1: bad argument #1 to 'labelLength' (a label of 1 to 8 characters expected)"},
        {"c:labelLength('ninechars', 1)",
         "test:1: bad argument #1 to 'labelLength' (a label of 1 to 8 characters expected)"},
        {"c:labelLength({}, 1)", "test:1: bad argument #1 to 'labelLength' (string expected, got table)"},
        // the arguments are read in order: the label's error comes first
        {"c:labelLength('', 'x')",
         "test:1: bad argument #1 to 'labelLength' (a label of 1 to 8 characters expected)"},
        {"c:labelLength('ok', 'x')", "test:1: bad argument #2 to 'labelLength' (number expected, got string)"},
    };
    // Each refused call gets a fresh crate in its own chunk, and the call text is printed on
    // failure to show which row went wrong.
    for (const auto& c : refused)
        EXPECT_EQ(run(std::string("local c = native.CBuilderCrate() ") + c.call), c.error) << c.call;
}

TEST_F(LuaBuilderResults, OptionalCheckedArgumentChecksOnlyAValueGiven)
{
    // An explicit nil and a missing argument are both treated as absent, so the checking function
    // is not run for either.
    EXPECT_EQ(run("local f = native.CBuilderCrate.optionalLabelLength\n"
                  "assert(f('abcd') == 4)\n"
                  "assert(f(nil) == nil and f() == nil)"),
              "");
    // An empty string is a value that was given, so it goes through the length check and is
    // refused, not taken as absent.
    EXPECT_EQ(run("native.CBuilderCrate.optionalLabelLength('')"),
              "test:1: bad argument #1 to 'optionalLabelLength' (a label of 1 to 8 characters expected)");
}

TEST_F(LuaBuilderResults, AnyArgumentSeesTheValueAsGiven)
{
    EXPECT_EQ(run("local t = native.CBuilderCrate.typeOf\n"
                  "assert(t(1) == 'number' and t('x') == 'string' and t({}) == 'table')\n"
                  "assert(t(nil) == 'nil' and t() == 'no value')"),
              "");
}

TEST_F(LuaBuilderResults, ResultsVaryInNumberAndNoneIsNothing)
{
    // The counts are taken with select('#') because a plain comparison could not tell no result
    // from a nil one.
    EXPECT_EQ(run("local c = native.CBuilderCrate()\n"
                  "assert(select('#', c:heavierThan(0)) == 2)\n"
                  "local a, b = c:heavierThan(0) assert(a == 10 and b == 20)\n"
                  "assert(select('#', c:heavierThan(15)) == 1 and c:heavierThan(15) == 20)\n"
                  "assert(select('#', c:heavierThan(20)) == 0)"),
              "");
}

TEST_F(LuaBuilderResults, ViewWritesThroughAndKeepsItsOwnerAlive)
{
    // The crate and part are globals on purpose: they must outlast this chunk so that later chunks
    // can drop them one at a time.
    EXPECT_EQ(run("crate = native.CBuilderCrate()\n"
                  "part = crate:part(2)\n"
                  "part.weight = 25\n"
                  "assert(crate:part(2).weight == 25 and crate:part(1).weight == 10)"),
              "");
    EXPECT_EQ(run("crate:part(3)"), "test:1: bad argument #1 to 'part' (part 1 or 2 expected)");
    // Still a single crate after several part calls, which shows that the views share it and do
    // not copy it.
    ASSERT_EQ(CBuilderCrate::s_live, 1);
    EXPECT_EQ(run("crate = nil"), "");
    EXPECT_EQ(cratesAfterCollection(), 1); // the view holds it
    EXPECT_EQ(run("assert(part.weight == 25)"), "");
    EXPECT_EQ(run("part = nil"), "");
    // Once the view has gone too, nothing refers to the crate and it is destroyed.
    EXPECT_EQ(cratesAfterCollection(), 0);
}

TEST_F(LuaBuilderResults, MemberObjectFieldKeepsItsOwnerAlive)
{
    // Read-only applies to replacing the member, not to its contents: the spare's weight can still
    // be written. Reading the field twice gives the same userdata while the first is alive.
    EXPECT_EQ(run("crate = native.CBuilderCrate()\n"
                  "spare = crate.spare\n"
                  "spare.weight = 35\n"
                  "assert(crate.spare.weight == 35 and rawequal(crate.spare, spare))"),
              "");
    EXPECT_EQ(run("crate = nil"), "");
    EXPECT_EQ(cratesAfterCollection(), 1); // the member's userdata holds it
    EXPECT_EQ(run("assert(spare.weight == 35)"), "");
    EXPECT_EQ(run("spare = nil"), "");
    EXPECT_EQ(cratesAfterCollection(), 0);
}

// The last call gets its weight from a table whose __index finalises the crate and then returns
// 13. A self pointer taken before that would be stale, so the binding must look it up after
// reading the arguments.
TEST_F(LuaBuilderResults, SelfIsFoundAgainAfterTheArgumentsAreRead)
{
    // Reading the argument runs a metamethod that finalises self: the call
    // is a Lua error, not a write to the finalised crate.
    EXPECT_EQ(run("local crate = native.CBuilderCrate()\n"
                  "crate:setFirstWeight({weight = 12})\n"
                  "assert(crate:part(1).weight == 12)\n"
                  "local ending = setmetatable({}, {__index = function()\n"
                  "    getmetatable(crate).__gc(crate)\n"
                  "    return 13\n"
                  "end})\n"
                  "local ok, message = pcall(crate.setFirstWeight, crate, ending)\n"
                  "assert(not ok and message:find('CBuilderCrate used after it was collected or disposed'), message)"),
              "");
    // The crate was finalised by hand and its userdata is then collected as well; a count of
    // exactly 0, not -1, shows it was destroyed once.
    EXPECT_EQ(cratesAfterCollection(), 0);
}

TEST_F(LuaBuilderResults, OwnedResultIsANewInstanceItsUserdataFrees)
{
    // The second part keeps its default 20, and two calls with the same weight still give distinct
    // objects.
    EXPECT_EQ(run("local c = native.CBuilderCrate.of(7)\n"
                  "assert(c:part(1).weight == 7 and c:part(2).weight == 20)\n"
                  "assert(native.CBuilderCrate.of(8) ~= native.CBuilderCrate.of(8))"),
              "");
    EXPECT_EQ(run("native.CBuilderCrate.of('x')"), "test:1: bad argument #1 to 'of' (number expected, got string)");
    // Also proves that the temporaries made while returning crates by value were destroyed, since
    // each of them was counted.
    EXPECT_EQ(cratesAfterCollection(), 0);
}

TEST_F(LuaBuilderResults, HeldValueResultIsTheValueOrNil)
{
    // A table label comes back as the very same table, so the crate holds a reference and not a
    // copy; assigning text afterwards replaces it.
    EXPECT_EQ(run("local c = native.CBuilderCrate()\n"
                  "assert(c.label == nil)\n"
                  "local t = {}\n"
                  "c.label = t assert(rawequal(c.label, t))\n"
                  "c.label = 'text' assert(c.label == 'text')"),
              "");
    EXPECT_EQ(cratesAfterCollection(), 0);
}

TEST_F(LuaBuilderResults, PushedResultsAreWhatTheFunctionLeft)
{
    // The temporary crate is needed only during the call, since the weights are copied into a new
    // table as numbers.
    EXPECT_EQ(run("local w = native.CBuilderCrate():weights()\n"
                  "assert(#w == 2 and w[1] == 10 and w[2] == 20)\n"
                  "assert(select('#', native.CBuilderCrate.nothing()) == 0)"),
              "");
    // self is checked before the function runs
    EXPECT_EQ(run("native.CBuilderCrate.weights({})"),
              "test:1: bad argument #1 to 'weights' (CBuilderCrate expected, got table)");
}

TEST_F(LuaBuilderResults, NumbersAreValuesOfTheClassTableNotFunctions)
{
    // rawget finds the constant in the class table itself, without any metamethod. 2 and 0.25 are
    // exact in binary, so equality is a sound comparison.
    EXPECT_EQ(run("local C = native.CBuilderCrate\n"
                  "assert(rawget(C, 'MAX_PARTS') == 2 and bit.band(C.MAX_PARTS, 3) == 2)\n"
                  "assert(C.SPARE_SHARE == 0.25)"),
              "");
}

TEST_F(LuaBuilderResults, HandConstructorIsTheClassTablesCall)
{
    // The ticket is referred to only by the temporary value in this expression, so it can be
    // collected as soon as the chunk ends.
    EXPECT_EQ(run("assert(native.CBuilderTicket(12):number() == 12)"), "");
    EXPECT_EQ(run("native.CBuilderTicket(-1)"), "test:1: CBuilderTicket: number -1 is negative");
    EXPECT_EQ(run("collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(CBuilderTicket::s_live, 0); // the handle's value was its only owner
}

int32_t totalWeight(const CBuilderCrate& crate)
{
    // The spare is left out, so a default crate totals 10 + 20 = 30. Taking the crate by const
    // reference also shows that self need not be a pointer.
    return crate.parts[0].weight + crate.parts[1].weight;
}

TEST_F(LuaBuilderResults, ContinuedClassGainsMethodsOnLiveInstances)
{
    ASSERT_EQ(run("crate = native.CBuilderCrate()"), "");
    // Confirms that the method is absent beforehand, so the success further down comes from the
    // continued class.
    EXPECT_NE(run("crate:total()"), "");
    {
        // The class is reopened on the same `native` table, pushed for the scope to work on. The
        // inner block ends the scope before the stack is checked, and the empty stack shows that
        // the table was taken off again.
        lua_getglobal(L, "native");
        paLuaTableScope scope(L);
        luaContinueClass<CBuilderCrate>(scope).method("total", &totalWeight);
    }
    EXPECT_EQ(lua_gettop(L), 0);
    // The crate made before the method was added finds it as well, so existing instances look
    // methods up in the shared class and not in a snapshot.
    EXPECT_EQ(run("assert(crate:total() == 30 and native.CBuilderCrate():total() == 30)\n"
                  "assert(crate:part(2).weight == 20, 'the earlier entries stay')"),
              "");
}

} // namespace

// A fetch record scripts copy into another, and two kinds of counter over one
// base whose bindings one function adds.
struct CBuilderRecord {
    // This constant is the 12 that getFetchSize reports to scripts; it is set apart from the size
    // of the struct, whose fields add up to 16 bytes.
    static constexpr int32_t kFetchSize = 12;
    int32_t first = 0;
    int32_t second = 0;
    uint8_t sealed = 0;
    uint8_t stamped = 0;
    // Six bytes hold at most five characters and the closing zero, so 'abcdefgh' is stored as
    // 'abcde'.
    char tag[6] = {};
};
// Each step value makes a separate type, so the two counters have the same layout but need their
// own class info and are not interchangeable in scripts.
template <int32_t Step>
struct CBuilderCounter {
    int32_t count = 0;
    void advance() { count += Step; }
};
using CBuilderSmallCounter = CBuilderCounter<1>;
using CBuilderLargeCounter = CBuilderCounter<10>;
// Enum values kept in an int32 and in a byte, and flags kept as bits.
enum EBuilderTint : int32_t { BuilderTint_Plain = 0, BuilderTint_Dark = 2 };
// The same enum is stored at two widths, four bytes and one, to cover both through one kind of
// entry.
struct CBuilderTinted {
    int32_t tint = BuilderTint_Plain;
    uint8_t shade = BuilderTint_Plain;
    uint8_t marks = 0;
    float gloss = 0.5f; // with its presence flag
    bool hasGloss = false;
};
PA_LUA_CLASS(CBuilderRecord, g_CBuilderRecordClassInfo);
PA_LUA_CLASS(CBuilderSmallCounter, g_CBuilderSmallCounterClassInfo);
PA_LUA_CLASS(CBuilderLargeCounter, g_CBuilderLargeCounterClassInfo);
PA_LUA_VALUE_CLASS(EBuilderTint, g_EBuilderTintClassInfo);
PA_LUA_CLASS(CBuilderTinted, g_CBuilderTintedClassInfo);
// Records held by value, seen as views.
struct CBuilderHolder {
    // Both members have the same type; they differ only in how they are bound, one assignable and
    // the other not.
    CBuilderRecord held;
    CBuilderRecord fixed;
};
PA_LUA_CLASS(CBuilderHolder, g_CBuilderHolderClassInfo);
paLuaClassInfo g_CBuilderHolderClassInfo;
paLuaClassInfo g_CBuilderRecordClassInfo;
paLuaClassInfo g_CBuilderSmallCounterClassInfo;
paLuaClassInfo g_CBuilderLargeCounterClassInfo;
paLuaClassInfo g_EBuilderTintClassInfo;
paLuaClassInfo g_CBuilderTintedClassInfo;

namespace {

template <class C>
void counterEntries(paLuaClass<C>& counter)
{
    // The `template` keyword is required because the builder's type depends on C; without it the
    // `<` would be parsed as a comparison.
    counter.template ownedConstructor<>().method("advance", &C::advance).field("count", &C::count);
}

class LuaBuilderEntries : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaBeginClass<CBuilderRecord>(scope, "CBuilderRecord")
            .ownedConstructor<>()
            .field("first", &CBuilderRecord::first)
            .field("second", &CBuilderRecord::second)
            .byteFlag<&CBuilderRecord::sealed>("sealed")
            .readOnlyByteFlag<&CBuilderRecord::stamped>("stamped")
            .fixedText<&CBuilderRecord::tag>("tag")
            .assignment("copy")
            .fetchSize();
        // The function receives the class builder and adds the entries itself, so one template
        // serves both counters with member pointers of the right type.
        luaBeginClass<CBuilderSmallCounter>(scope, "CBuilderSmallCounter")
            .entries(&counterEntries<CBuilderSmallCounter>);
        luaBeginClass<CBuilderLargeCounter>(scope, "CBuilderLargeCounter")
            .entries(&counterEntries<CBuilderLargeCounter>);
        // The enum is opened on the raw state and closed before the next class begins, and it is
        // registered ahead of the class whose fields use it.
        paLuaEnumBuilder tint;
        luaBeginEnum(scope.state(), tint, &g_EBuilderTintClassInfo, "EBuilderTint");
        tint.addValue(BuilderTint_Plain, "Plain").addValue(BuilderTint_Dark, "Dark");
        tint.close();
        // The two flags take the lowest and highest bit of one byte, so a write that disturbed its
        // neighbours would show in the others.
        luaBeginClass<CBuilderTinted>(scope, "CBuilderTinted")
            .enumField<EBuilderTint, &CBuilderTinted::tint>("tint")
            .enumField<EBuilderTint, &CBuilderTinted::shade>("shade")
            .flagBit<&CBuilderTinted::marks, 1u << 0>("glossy")
            .flagBit<&CBuilderTinted::marks, 1u << 7>("faded")
            .flagged<&CBuilderTinted::gloss, &CBuilderTinted::hasGloss>("gloss");
        luaBeginClass<CBuilderHolder>(scope, "CBuilderHolder")
            .view<&CBuilderHolder::held>("held")
            .readOnlyView<&CBuilderHolder::fixed>("fixed");
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
};

TEST_F(LuaBuilderEntries, ByteFlagReadsAnyNonZeroByteAsTrueAndWritesOneOrZero)
{
    // Pushed by pointer, the record stays owned by this function, and script writes land in it
    // directly. That is why the C++ fields can be checked after each chunk.
    CBuilderRecord record;
    record.sealed = 2; // bytes from a saved or peer's record need not be 0 or 1
    record.stamped = 7;
    luaPushValue<CBuilderRecord*>(L, &record);
    lua_setglobal(L, "r");
    EXPECT_EQ(run("assert(r.sealed == true and r.stamped == true)"), "");
    EXPECT_EQ(run("r.sealed = false"), "");
    EXPECT_EQ(record.sealed, 0);
    EXPECT_EQ(run("r.sealed = true"), "");
    // The byte started as 2 and is now exactly 1: writing true stores one and does not bring back
    // the earlier value.
    EXPECT_EQ(record.sealed, 1);
    EXPECT_NE(run("r.stamped = false"), "");
    // The refused write raised an error and left the byte at 7.
    EXPECT_EQ(record.stamped, 7);
    // The record ends with this function while the Lua state lives on until the fixture is torn
    // down, so the script's global is cleared first.
    EXPECT_EQ(run("r = nil"), "");
}

TEST_F(LuaBuilderEntries, EnumFieldReadsTheMemberAsTheEnumAndStoresItsValue)
{
    CBuilderTinted tinted;
    tinted.shade = BuilderTint_Dark;
    luaPushValue<CBuilderTinted*>(L, &tinted);
    lua_setglobal(L, "t");
    EXPECT_EQ(run("local E = native.EBuilderTint\n"
                  "assert(t.tint == E.Plain and t.shade == E.Dark)\n"
                  "t.tint = E.Dark\n"
                  "t.shade = E.Plain"),
              "");
    // The enumerator is stored as its plain number, 2, in the four-byte field, and the byte field
    // likewise goes back to 0.
    EXPECT_EQ(tinted.tint, BuilderTint_Dark);
    EXPECT_EQ(tinted.shade, BuilderTint_Plain);
    EXPECT_NE(run("t.tint = 'Dark'"), "") << "a string is not an enumerator";
    // The refused assignment happened without a partial write, so the earlier value is still
    // there.
    EXPECT_EQ(tinted.tint, BuilderTint_Dark);
    EXPECT_EQ(run("t = nil"), "");
}

TEST_F(LuaBuilderEntries, FlagBitReadsAndWritesItsBitAlone)
{
    CBuilderTinted tinted;
    tinted.marks = 0x7e; // every bit but the two bound
    luaPushValue<CBuilderTinted*>(L, &tinted);
    lua_setglobal(L, "t");
    EXPECT_EQ(run("assert(t.glossy == false and t.faded == false)\n"
                  "t.faded = true"),
              "");
    // Setting bit 7 gives 0x7e | 0x80 = 0xfe, with the six bits in the middle unchanged.
    EXPECT_EQ(tinted.marks, 0xfe);
    EXPECT_EQ(run("assert(t.faded and not t.glossy)\n"
                  "t.glossy = true\n"
                  "t.faded = false"),
              "");
    // From 0xfe, setting bit 0 gives 0xff and clearing bit 7 gives 0x7f, so the unbound bits have
    // survived both kinds of write.
    EXPECT_EQ(tinted.marks, 0x7f);
    EXPECT_EQ(run("t = nil"), "");
}

TEST_F(LuaBuilderEntries, ViewWritesThroughToTheMemberAndAssignsACopy)
{
    CBuilderHolder holder;
    holder.fixed.first = 9;
    luaPushValue<CBuilderHolder*>(L, &holder);
    lua_setglobal(L, "h");
    // Assigning the other record replaces every field, which is why first falls from 4 to 0. The
    // later change of other.second to 7 does not reach the copy, and assigning the member to
    // itself must leave it intact.
    EXPECT_EQ(run("local v = h.held\n"
                  "v.first = 4\n"
                  "assert(h.held.first == 4, 'the view is the member')\n"
                  "local other = native.CBuilderRecord()\n"
                  "other.second = 6\n"
                  "h.held = other\n"
                  "other.second = 7\n"
                  "assert(h.held.second == 6 and h.held.first == 0, 'a copy was assigned')\n"
                  "h.held = h.held\n"
                  "assert(h.fixed.first == 9)"),
              "");
    EXPECT_EQ(holder.held.second, 6);
    EXPECT_NE(run("h.fixed = native.CBuilderRecord()"), "") << "a read-only view has no setter";
    EXPECT_EQ(holder.fixed.first, 9);
    EXPECT_EQ(run("h = nil"), "");
}

TEST_F(LuaBuilderEntries, FlaggedIsNilUntilSetAndNilClearsTheValueToo)
{
    CBuilderTinted tinted;
    luaPushValue<CBuilderTinted*>(L, &tinted);
    lua_setglobal(L, "t");
    // The presence flag alone decides whether the script sees a value, so the default 0.5 is
    // hidden until something is assigned; assigning sets both value and flag.
    EXPECT_EQ(run("assert(t.gloss == nil, 'absent though the value is 0.5')\n"
                  "t.gloss = 0.25\n"
                  "assert(t.gloss == 0.25)"),
              "");
    EXPECT_TRUE(tinted.hasGloss);
    EXPECT_EQ(tinted.gloss, 0.25f);
    EXPECT_EQ(run("t.gloss = nil\nassert(t.gloss == nil)"), "");
    EXPECT_FALSE(tinted.hasGloss);
    // Clearing stores zero and does not restore the member's default of 0.5.
    EXPECT_EQ(tinted.gloss, 0.0f);
    EXPECT_EQ(run("t = nil"), "");
}

TEST_F(LuaBuilderEntries, FixedTextReadsToItsEndAndCutsAWriteToTheField)
{
    EXPECT_EQ(run("r = native.CBuilderRecord()\n"
                  "assert(r.tag == '')\n"
                  "r.tag = 'abc'\n"
                  "assert(r.tag == 'abc')\n"
                  "r.tag = 'abcdefgh'\n"
                  "assert(r.tag == 'abcde', r.tag)"),
              "");
}

TEST_F(LuaBuilderEntries, AssignmentCopiesEveryFieldAndChecksTheSource)
{
    // After the copy the two records are independent, so changing b.first to 5 leaves a.first at
    // 3.
    EXPECT_EQ(run("local a, b = native.CBuilderRecord(), native.CBuilderRecord()\n"
                  "b.first, b.second = 3, 4\n"
                  "a:copy(b)\n"
                  "assert(a.first == 3 and a.second == 4)\n"
                  "b.first = 5\n"
                  "assert(a.first == 3)"),
              "");
    // The source must be a record: a counter is refused by class, and only the telling part of the
    // message is compared.
    EXPECT_NE(run("native.CBuilderRecord():copy(native.CBuilderSmallCounter())").find("CBuilderRecord expected"),
              std::string::npos);
}

TEST_F(LuaBuilderEntries, FetchSizeIsTheRecordsAndJobsFindIt)
{
    EXPECT_EQ(tvtest::evalLua(L, "native.CBuilderRecord.getFetchSize()"), "12");
    // On success the size is left on the stack for the caller, so it is cleared before the next
    // query.
    ASSERT_TRUE(luaPushClassFetchSize(L, &g_CBuilderRecordClassInfo));
    lua_settop(L, 0);
    // The counter was bound without a fetch size, and the lookup reports that by returning false.
    EXPECT_FALSE(luaPushClassFetchSize(L, &g_CBuilderSmallCounterClassInfo));
}

TEST_F(LuaBuilderEntries, SharedEntriesBindEachClassOverItsOwnType)
{
    // The steps differ by type: one advance of 1 gives 1, and two advances of 10 give 20.
    EXPECT_EQ(run("local s, l = native.CBuilderSmallCounter(), native.CBuilderLargeCounter()\n"
                  "s:advance() l:advance() l:advance()\n"
                  "assert(s.count == 1 and l.count == 20)"),
              "");
    // Sharing the binding function does not make the classes compatible: the small counter's
    // method refuses a large one as self.
    EXPECT_NE(run("native.CBuilderSmallCounter.advance(native.CBuilderLargeCounter())").find("CBuilderSmallCounter"),
              std::string::npos);
}

} // namespace
