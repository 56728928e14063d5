// What the debugger host shows of Lua values: value ids and their texts,
// the locals of a stopped frame, watches, snippets, completion and the
// thread list. A recording server drives the requests without a socket;
// the frame tests run a script on the host's thread over loopback.
#include "tests/engine/luabind/debugger/session.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tvtest::debugger;
using tvtest::HostMessage;
using tvtest::request;
using tvtest::WireBytes;

// Ids of requests the client sends; session.h has the others. The host's own messages are numbered
// separately, so the same number means different things in each direction: 15 going out adds a
// watch, 15 coming back is a snippet's reply, and a request for locals (10) is answered by message
// 7.
constexpr int32_t kRetrieveThreads = 9, kRetrieveLocals = 10, kExpandLocal = 11, kRetrieveWatches = 13,
                  kUpdateWatch = 14, kAddWatch = 15, kRemoveWatch = 16, kExpandWatch = 17, kRunSnippet = 20,
                  kAutocomplete = 21;
// Bits of a node's flags, to be tested by masking because several can be set at once: a live table
// with fields and no metatable, not yet expanded, reads 1 | 4 = 5.
constexpr int32_t kValid = 1, kExpanded = 2, kHasEntries = 4, kHasExtras = 8;

// A Lua value as it travels. Numbers carry their double in number and leave id at 0; for other
// types id holds four bytes, which are a value id whose text comes separately, or for a boolean
// the truth value itself.
struct Wire {
    int32_t type = 0;
    int32_t id = 0;
    double number = 0;
};

// Takes the message by reference because reading moves its position on. The type decides the width
// of what follows, eight bytes for a number and four for anything else, so a wrong branch here
// would shift every later field of the message.
Wire readWire(HostMessage& message)
{
    Wire wire;
    wire.type = message.i32();
    if (wire.type == LUA_TNUMBER)
        wire.number = message.f64();
    else
        wire.id = message.i32();
    return wire;
}

// The mirror of readWire, used to name nodes by key in expansion paths. It has to choose the width
// by the same rule, or the host would read the rest of the path out of step.
WireBytes& writeWire(WireBytes& bytes, const Wire& wire)
{
    bytes.i32(wire.type);
    if (wire.type == LUA_TNUMBER)
        bytes.f64(wire.number);
    else
        bytes.i32(wire.id);
    return bytes;
}

// One line of the debugger's variable tree. The kinds these tests meet are 1 for a local, 2 for an
// upvalue, 3 for the root of a watch and 4 for an entry of a table; children are filled when the
// node has been expanded.
struct Node {
    Wire key, value;
    uint16_t flags = 0, kind = 0;
    std::vector<Node> children;
};

// Declared ahead because readChildren and readNode call each other.
Node readNode(HostMessage& message);

// A child list is its count followed by that many nodes. The position must stand on the count, and
// a count of 0 gives an empty list, which is what ends the recursion at a leaf.
std::vector<Node> readChildren(HostMessage& message)
{
    std::vector<Node> children(size_t(message.i32()));
    for (Node& child : children)
        child = readNode(message);
    return children;
}

// The reads must stay separate statements in this order, since each one moves the position: key,
// value, two 16-bit fields, then the child list with its own subtrees.
Node readNode(HostMessage& message)
{
    Node node;
    node.key = readWire(message);
    node.value = readWire(message);
    node.flags = message.u16();
    node.kind = message.u16();
    node.children = readChildren(message);
    return node;
}

// The texts of value ids, from the messages 2 seen so far.
struct Texts {
    // Filled over the whole test and never cleared, because the host sends a value's text once and
    // later messages refer to it by id alone.
    std::map<int32_t, std::string> byId;
    // Texts received in total, repeats included, so a test can compare it before and after a step;
    // the size of byId would hide a repeated id.
    int32_t count = 0;

    void take(const std::vector<HostMessage>& messages)
    {
        // Copies each message, so that reading the text here leaves the read position of the
        // caller's messages where it was.
        for (HostMessage m : messages) {
            if (m.id != 2)
                continue;
            m.i32();
            const int32_t id = m.i32();
            EXPECT_EQ(byId.count(id), 0u) << "a second text for value id " << id;
            byId[id] = m.str();
            ++count;
        }
    }
    // An id that never had a text gives a visible marker instead of an empty string, because an
    // empty text is a legitimate result, as for a __towatch that returns a table.
    std::string of(const Wire& wire) const
    {
        const auto found = byId.find(wire.id);
        return found == byId.end() ? "<no text>" : found->second;
    }
    // The child whose key is the string `name`, or null.
    const Node* child(const std::vector<Node>& nodes, const std::string& name) const
    {
        // Keys of other types are passed over even if their text would match. The pointer returned
        // points into nodes, so it must be looked up again once that vector is assigned anew.
        for (const Node& node : nodes) {
            if (node.key.type == LUA_TSTRING && of(node.key) == name)
                return &node;
        }
        return nullptr;
    }
};

// The host over a recording server, attached to the state, with no script
// running: requests go straight into the protocol side.
class DebuggerRecorded : public tvtest::LuaHostFixture {
protected:
    // Pushes the main thread as a value to learn the id that requests and replies use for it, then
    // pops it. The drain at the end empties what attaching and this lookup sent, so a test starts
    // with no messages pending while the texts already sent stay known.
    void SetUp() override
    {
        createHost({});
        LuaDebugger::createThreadTable(L);
        server = new tvtest::RecordingServer;
        server->createComms(L);
        debugger = server->getComms()->getDebugger();
        ASSERT_TRUE(debugger->attach(L));
        lua_pushthread(L);
        mainId = debugger->toWireValue(L, -1).id;
        lua_settop(L, -2);
        drain();
    }
    // The server goes before the base fixture's tear-down, while the Lua state that its comms was
    // created with still exists.
    void TearDown() override
    {
        server->shutdown();
        delete server;
        LuaHostFixture::TearDown();
    }

    // What the host sent since the last call (its texts noted).
    std::vector<HostMessage> drain()
    {
        // Flushing comes first, since replies may still sit in the send buffer and would otherwise
        // turn up in the next exchange. The messages are taken out before written is cleared, and
        // their texts are noted at once because they will not be sent a second time.
        server->getComms()->flush();
        std::vector<HostMessage> messages = server->messages();
        server->written.clear();
        texts.take(messages);
        return messages;
    }
    // Hands the whole request over in a single call and does not look at how many bytes were
    // taken, so a request must be small enough for the receive ring to accept at once. A request
    // the host cannot frame shows up as a disconnect.
    std::vector<HostMessage> exchange(const WireBytes& bytes)
    {
        server->getComms()->receive(bytes.bytes.data(), int32_t(bytes.bytes.size()));
        EXPECT_EQ(server->disconnects, 0) << "the request did not frame";
        return drain();
    }
    // The one message with the id among them.
    static HostMessage only(const std::vector<HostMessage>& messages, int32_t id)
    {
        // Without a match the caller gets an empty message along with the failed expectation; with
        // several it gets the last. The result is a copy, so it reads from wherever the stored
        // message stood.
        HostMessage found;
        int32_t count = 0;
        for (const HostMessage& m : messages) {
            if (m.id == id) {
                found = m;
                ++count;
            }
        }
        EXPECT_EQ(count, 1) << "messages " << id;
        return found;
    }

    // The watch message's {watch id, root} entries.
    std::map<int32_t, Node> watches(const std::vector<HostMessage>& messages)
    {
        // Message 8 holds the thread id, a count, and for each watch its id followed by its root
        // node. Looking up a missing id with [] in the returned map creates an empty node, which
        // is why tests check count or size first.
        HostMessage message = only(messages, 8);
        EXPECT_EQ(message.i32(), mainId);
        std::map<int32_t, Node> out;
        const int32_t count = message.i32();
        for (int32_t i = 0; i < count; ++i) {
            const int32_t id = message.i32();
            out[id] = readNode(message);
        }
        return out;
    }

    // Asks for the watches of the main thread as a whole. Valid watches that have not changed are
    // left out of the answer, so tests that need a particular one again send kUpdateWatch with its
    // id.
    WireBytes watchesRequest() { return request(kRetrieveWatches, WireBytes().i32(mainId).i32(0)); }

    // Owned by the fixture: made in SetUp and deleted in TearDown. The debugger below belongs to
    // the server's comms and must not be deleted or used after it.
    tvtest::RecordingServer* server = nullptr;
    LuaDebugger* debugger = nullptr;
    int32_t mainId = 0;
    Texts texts;
};

// ---- Values --------------------------------------------------------------------------------

using DebuggerValues = DebuggerRecorded;

TEST_F(DebuggerValues, OneIdAndOneTextPerValue)
{
    ASSERT_TRUE(run("shared = {}\nother = {}\n", "=values"));
    drain();
    const int32_t textsBefore = texts.count;
    // The same table lies at -3 and -1 with another between them, so three conversions meet two
    // distinct values. The settop to -4 pops the three again.
    lua_getglobal(L, "shared");
    lua_getglobal(L, "other");
    lua_getglobal(L, "shared");
    const LuaDebuggerWireValue first = debugger->toWireValue(L, -3);
    const LuaDebuggerWireValue second = debugger->toWireValue(L, -2);
    const LuaDebuggerWireValue again = debugger->toWireValue(L, -1);
    lua_settop(L, -4);
    EXPECT_EQ(first.type, LUA_TTABLE);
    EXPECT_GT(first.id, 0);
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(again.id, first.id) << "the same table met twice has one id";
    // Numbers and booleans travel inline: no id, no text.
    lua_pushnumber(L, 2.5);
    lua_pushboolean(L, 1);
    EXPECT_EQ(debugger->toWireValue(L, -2).number, 2.5);
    EXPECT_EQ(debugger->toWireValue(L, -1).id, 1);
    lua_settop(L, -3);
    const std::vector<HostMessage> messages = drain();
    // Five conversions were made since the last drain, three of tables and two of inline values,
    // and they must produce exactly two messages.
    EXPECT_EQ(messages.size(), 2u) << "one text per table, none for inline values";
    EXPECT_EQ(texts.count - textsBefore, 2);
}

TEST_F(DebuggerValues, TextsOfEachKind)
{
    ASSERT_TRUE(run("s = 'hello'\n"
                    "t = {}\n"
                    "w = setmetatable({}, {__towatch = function() return 'custom' end})\n"
                    "r = setmetatable({}, {__towatch = function() error('boom') end})\n"
                    "n = setmetatable({}, {__towatch = function() return {} end})\n"
                    "f = function() end\n"
                    "c = print\n"
                    "named = coroutine.create(function() coroutine.yield() end)\n"
                    "coroutine.resume(named)\n"
                    "ThreadTable[named] = {name = 'worker'}\n"
                    "local function park() coroutine.yield() end\n"
                    "plain = coroutine.create(function() park() end)\n"
                    "coroutine.resume(plain)\n",
                    "=values"));
    struct Case {
        const char* global;
        std::vector<std::string> contains;
        bool exact;
    };
    // Exact cases compare the first string alone. The others hold parts that differ between runs
    // or builds, such as addresses, or the position Lua puts in front of an error message, so they
    // check fragments.
    const Case cases[] = {
        {"s", {"hello"}, true},
        {"t", {"TABLE "}, false},
        {"w", {"custom"}, true},
        {"r", {"boom"}, false},
        {"n", {""}, true},
        {"f", {"(=values:6)", "[Lua]"}, false},
        {"c", {"(C function ", "[C]"}, false},
        {"named", {"THREAD worker"}, true},
        {"plain", {"THREAD ", "(=values:12)"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.global);
        lua_getglobal(L, c.global);
        const LuaDebuggerWireValue wire = debugger->toWireValue(L, -1);
        lua_settop(L, -2);
        drain();
        // Builds the test's own Wire from the host's value type. The lookup goes by id, so the
        // number can be left at 0.
        const std::string text = texts.of({wire.type, wire.id, 0});
        if (c.exact) {
            EXPECT_EQ(text, c.contains[0]);
        }
        for (const std::string& part : c.contains)
            EXPECT_NE(text.find(part), std::string::npos) << text;
    }
}

// ---- Watches -------------------------------------------------------------------------------

using DebuggerWatches = DebuggerRecorded;

// The client chooses the watch id, and the same id later names the watch in update, expand and
// remove requests and in the replies.
WireBytes addWatch(const char* expression, int32_t id) { return request(kAddWatch, WireBytes().str(expression).i32(id)); }

// Follows a watch through its failures: a syntax error is kept as the watch's value with the valid
// bit clear, and so is an error raised while evaluating. In both cases the value is a string, told
// apart by its prefix.
TEST_F(DebuggerWatches, CompileErrorThenReplacedByACorrectOne)
{
    EXPECT_TRUE(exchange(watchesRequest()).empty()) << "no watches: nothing is sent";
    EXPECT_TRUE(exchange(addWatch("1 +", 7)).empty()) << "adding evaluates nothing";
    std::map<int32_t, Node> roots = watches(exchange(watchesRequest()));
    ASSERT_EQ(roots.count(7), 1u);
    EXPECT_EQ(texts.of(roots[7].key), "1 +");
    EXPECT_EQ(roots[7].kind, 3);
    EXPECT_EQ(roots[7].flags & kValid, 0);
    EXPECT_EQ(roots[7].value.type, LUA_TSTRING);
    // With a start position of 0, rfind can match at the very beginning alone, so a result of 0
    // means that the text starts with the prefix.
    EXPECT_EQ(texts.of(roots[7].value).rfind("<<compile error: ", 0), 0u) << texts.of(roots[7].value);

    // Uses id 7 again on purpose: the new expression must be compiled afresh and nothing of the
    // old error may remain under that id.
    exchange(request(kRemoveWatch, WireBytes().i32(7)));
    exchange(addWatch("1 + 1", 7));
    roots = watches(exchange(watchesRequest()));
    ASSERT_EQ(roots.count(7), 1u);
    EXPECT_EQ(roots[7].flags & kValid, kValid);
    EXPECT_EQ(roots[7].value.type, LUA_TNUMBER);
    EXPECT_EQ(roots[7].value.number, 2);
    // Unchanged and valid: not sent again.
    EXPECT_TRUE(watches(exchange(watchesRequest())).empty());

    // This one compiles and fails when run, because nosuch is nil and cannot be indexed. An update
    // request names one watch, so the answer holds watch 8 and not watch 7.
    exchange(addWatch("nosuch.field", 8));
    roots = watches(exchange(request(kUpdateWatch, WireBytes().i32(8).i32(mainId).i32(0))));
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[8].flags & kValid, 0);
    EXPECT_EQ(texts.of(roots[8].value).rfind("<<evaluation error: ", 0), 0u) << texts.of(roots[8].value);
    EXPECT_EQ(texts.of(roots[8].value).find("stack traceback"), std::string::npos) << "watches carry no traceback";
}

// Never called; it gives the closure below a C function to wrap, since C upvalues have no names
// and must be shown by index.
int twoUpvalues(lua_State*) { return 0; }

TEST_F(DebuggerWatches, ExpandingShowsTableEntriesAndCUpvaluesByIndex)
{
    lua_pushnumber(L, 10);
    lua_pushnumber(L, 20);
    // Pops both numbers and keeps them in push order, so upvalue 1 is 10 and upvalue 2 is 20.
    lua_pushcclosure(L, twoUpvalues, 2);
    lua_setglobal(L, "cfn");
    ASSERT_TRUE(run("tbl = setmetatable({x = 1}, {})", "=watch"));
    exchange(addWatch("cfn", 1));
    exchange(addWatch("tbl", 2));
    std::map<int32_t, Node> roots = watches(exchange(watchesRequest()));
    ASSERT_EQ(roots.size(), 2u);
    // Both bits are masked so that a missing one fails too: the function has extras and no
    // entries, while the table has its field x as an entry and its metatable as an extra, even
    // though that metatable is empty.
    EXPECT_EQ(roots[1].flags & (kHasExtras | kHasEntries), kHasExtras) << "a function with upvalues has extras";
    EXPECT_EQ(roots[2].flags & (kHasExtras | kHasEntries), kHasExtras | kHasEntries);

    // Expand the roots, then the upvalue entry of the function.
    exchange(request(kExpandWatch, WireBytes().i32(1).i32(0)));
    // An expansion names the watch, then the number of keys on the path, then the keys. A count of
    // 0 means the root itself.
    exchange(request(kExpandWatch, WireBytes().i32(2).i32(0)));
    roots = watches(exchange(watchesRequest()));
    // The expanded function shows a single child under a special key, whose value is the number of
    // upvalues, here 2. The upvalues themselves appear once that child is expanded in its turn.
    ASSERT_EQ(roots[1].children.size(), 1u);
    EXPECT_EQ(roots[1].children[0].key.type, LuaDebuggerWireValue::kUpvaluesKey);
    EXPECT_EQ(roots[1].children[0].value.number, 2);
    const Node* x = texts.child(roots[2].children, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value.number, 1);
    EXPECT_EQ(x->kind, 4);
    bool metatable = false;
    for (const Node& child : roots[2].children)
        metatable |= child.key.type == LuaDebuggerWireValue::kMetatableKey;
    EXPECT_TRUE(metatable);

    // Watch 1, a path of one key, and that key is the special upvalues entry. It is matched by its
    // type, so the id written after it stays 0.
    WireBytes path;
    path.i32(1).i32(1);
    writeWire(path, {LuaDebuggerWireValue::kUpvaluesKey, 0, 0});
    exchange(request(kExpandWatch, path));
    roots = watches(exchange(request(kUpdateWatch, WireBytes().i32(1).i32(mainId).i32(0))));
    ASSERT_EQ(roots[1].children.size(), 1u);
    const std::vector<Node>& upvalues = roots[1].children[0].children;
    ASSERT_EQ(upvalues.size(), 2u);
    EXPECT_EQ(texts.of(upvalues[0].key), "[1]");
    EXPECT_EQ(upvalues[0].value.number, 10);
    EXPECT_EQ(texts.of(upvalues[1].key), "[2]");
    EXPECT_EQ(upvalues[1].value.number, 20);

    // A path naming no node changes nothing and keeps the connection.
    WireBytes stray;
    // Two keys deep, with neither 99 nor 98 present in the table. The host still has to consume
    // both keys, or the next request would start in the middle of this one.
    stray.i32(1).i32(2);
    writeWire(stray, {LUA_TNUMBER, 0, 99});
    writeWire(stray, {LUA_TNUMBER, 0, 98});
    EXPECT_TRUE(exchange(request(kExpandWatch, stray)).empty());
    EXPECT_TRUE(exchange(request(kExpandWatch, WireBytes().i32(55).i32(1).i32(0).i32(0))).empty())
        << "no such watch: the path is skipped";
}

TEST_F(DebuggerWatches, PropertiesAreReadThroughTheirGetters)
{
    // Neither table has a field of its own, so what the debugger shows must come from __propget.
    // An empty __propget is the boundary case: the metatable is there but gives no entries.
    ASSERT_TRUE(run("props = setmetatable({}, {__propget = {\n"
                    "  good = function(self) return 5 end,\n"
                    "  bad = function(self) error('no') end,\n"
                    "}})\n"
                    "empty = setmetatable({}, {__propget = {}})\n",
                    "=props"));
    exchange(addWatch("props", 1));
    exchange(addWatch("empty", 2));
    std::map<int32_t, Node> roots = watches(exchange(watchesRequest()));
    EXPECT_EQ(roots[1].flags & kHasEntries, kHasEntries) << "getters are entries";
    EXPECT_EQ(roots[2].flags & kHasEntries, 0) << "no getters, no entries";
    exchange(request(kExpandWatch, WireBytes().i32(1).i32(0)));
    roots = watches(exchange(request(kUpdateWatch, WireBytes().i32(1).i32(mainId).i32(0))));
    const Node* good = texts.child(roots[1].children, "good");
    const Node* bad = texts.child(roots[1].children, "bad");
    ASSERT_TRUE(good && bad);
    EXPECT_EQ(good->value.type, LUA_TNUMBER);
    EXPECT_EQ(good->value.number, 5);
    // An error in one getter is confined to its own entry; the entry stays in the list and good
    // still has its value beside it.
    EXPECT_EQ(bad->value.type, LuaDebuggerWireValue::kNoValue) << "a getter that raises has no value";
}

// ---- Large tables --------------------------------------------------------------------------

using DebuggerLargeTables = DebuggerRecorded;

// CPU time of this thread: a loaded machine does not stretch it as it does
// the wall clock.
double threadCpuSeconds()
{
    // Counts the calling thread alone, which suffices here because the recording server does the
    // host's work on the test's thread. The result has meaning only as a difference between two
    // calls.
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

TEST_F(DebuggerLargeTables, ExpandingTakesTimeInProportionToTheEntries)
{
    // Expands a watch of `count` entries and answers the CPU time it took.
    const auto expand = [this](int32_t count, int32_t id) {
        // Each run builds the table anew and takes its own watch id. The clock starts after the
        // watch is marked expanded, so the measured part is the update, which evaluates the watch
        // and gathers its children, and the removal.
        EXPECT_TRUE(run("big = {}\nfor i = 1, " + std::to_string(count) + " do big[i] = i end", "=large"));
        exchange(addWatch("big", id));
        exchange(request(kExpandWatch, WireBytes().i32(id).i32(0)));
        const double start = threadCpuSeconds();
        exchange(request(kUpdateWatch, WireBytes().i32(id).i32(mainId).i32(0)));
        exchange(request(kRemoveWatch, WireBytes().i32(id)));
        return threadCpuSeconds() - start;
    };
    expand(1000, 1); // warms the caches and the heaps up
    // 60,000 is eight times 7,500, so linear work gives a factor near 8 and quadratic work one
    // near 64. The limit of 24 lies between them, and the added 0.05 s covers a small run too
    // short to measure well: at 0.01 s the limit is 0.29 s.
    const double small = expand(7500, 2);
    const double large = expand(60000, 3);
    // Eight times the entries: about eight times the work, where a child map
    // that is searched or grown entry by entry takes some sixty times as much.
    EXPECT_LT(large, 24 * small + 0.05) << "7,500 entries: " << small << " s, 60,000: " << large << " s";
}

TEST_F(DebuggerLargeTables, AReplyTooLargeToSendIsAnsweredWithAnError)
{
    // 60,000 expanded entries make a watch message of almost 2 MB.
    ASSERT_TRUE(run("big = {}\nfor i = 1, 60000 do big[i] = i end", "=large"));
    exchange(addWatch("big", 1));
    exchange(request(kExpandWatch, WireBytes().i32(1).i32(0)));
    // A child with a number as key and as value takes 12 + 12 bytes for the two, 4 for flags and
    // kind and 4 for its empty child list. That is 32 bytes, or 1,920,000 for 60,000 children, far
    // above the 524288 named in the error.
    const std::vector<HostMessage> messages = exchange(request(kUpdateWatch, WireBytes().i32(1).i32(mainId).i32(0)));
    HostMessage error;
    int32_t errors = 0;
    for (const HostMessage& m : messages) {
        EXPECT_NE(m.id, 8) << "the watch message cannot fit";
        if (m.id == 4) {
            error = m;
            ++errors;
        }
    }
    ASSERT_EQ(errors, 1) << "the reply that cannot be sent is answered with an error text";
    const std::string text = error.str();
    EXPECT_NE(text.find("message 8"), std::string::npos) << text;
    EXPECT_NE(text.find("524288"), std::string::npos) << text;
    // The connection goes on: a smaller reply is sent whole.
    exchange(request(kRemoveWatch, WireBytes().i32(1)));
    exchange(addWatch("#big", 2));
    const std::map<int32_t, Node> roots = watches(exchange(watchesRequest()));
    ASSERT_EQ(roots.count(2), 1u);
    EXPECT_EQ(roots.at(2).value.number, 60000);
}

TEST_F(DebuggerLargeTables, AReplyOfManyMessagesPastTheBufferIsSentWhole)
{
    // 15,000 string keys: their texts (message 2) and the watch message each
    // fit the send buffer, but not together.
    ASSERT_TRUE(run("names = {}\nfor i = 1, 15000 do names[string.format('key%05d', i)] = i end", "=large"));
    exchange(addWatch("names", 1));
    exchange(request(kExpandWatch, WireBytes().i32(1).i32(0)));
    std::map<int32_t, Node> roots = watches(exchange(request(kUpdateWatch, WireBytes().i32(1).i32(mainId).i32(0))));
    ASSERT_EQ(roots.count(1), 1u) << "the watch message was not sent";
    const std::vector<Node>& children = roots[1].children;
    ASSERT_EQ(children.size(), 15000u);
    // A set shows both kinds of loss: repeated texts shrink it, and missing ones leave the marker
    // in it. The keys are padded to five digits, so alphabetical order is numeric order and the
    // first and last elements are the ends of the range.
    std::set<std::string> keys;
    for (const Node& child : children)
        keys.insert(texts.of(child.key));
    EXPECT_EQ(keys.size(), 15000u) << "every key has its own text";
    EXPECT_EQ(keys.count("<no text>"), 0u) << "a key's text was lost";
    EXPECT_EQ(*keys.begin(), "key00001");
    EXPECT_EQ(*keys.rbegin(), "key15000");
}

// Children keep the order in which the table's traversal met them, refresh
// after refresh, however many there are.
TEST_F(DebuggerLargeTables, ChildrenKeepTheirOrderAcrossRefreshes)
{
    // Number and string keys are mixed so that both parts of a Lua table take part in the order:
    // 3,000 of each, 6,000 children.
    ASSERT_TRUE(run("mixed = {}\nfor i = 1, 3000 do mixed[i] = i; mixed['k' .. i] = -i end", "=large"));
    exchange(addWatch("mixed", 1));
    exchange(request(kExpandWatch, WireBytes().i32(1).i32(0)));
    const WireBytes update = request(kUpdateWatch, WireBytes().i32(1).i32(mainId).i32(0));
    std::map<int32_t, Node> roots = watches(exchange(update));
    ASSERT_EQ(roots[1].children.size(), 6000u);
    std::vector<std::string> first;
    for (const Node& child : roots[1].children)
        first.push_back(child.key.type == LUA_TNUMBER ? std::to_string(int(child.key.number)) : texts.of(child.key));
    // Lua's own order of the entries.
    lua_getglobal(L, "mixed");
    std::vector<std::string> traversal;
    lua_pushnil(L);
    // lua_next needs the previous key on top of the stack, so the value is dropped and the key
    // left. lua_tostring is called for string keys alone, because it would turn a number key into
    // a string in place and break the traversal. After the last entry just the table remains to be
    // popped.
    while (lua_next(L, -2)) {
        lua_settop(L, -2);
        traversal.push_back(lua_type(L, -1) == LUA_TNUMBER ? std::to_string(int(lua_tonumber(L, -1))) : lua_tostring(L, -1));
    }
    lua_settop(L, -2);
    EXPECT_EQ(first, traversal);
    // Changing one entry sends that entry alone (with the expanded root), in place.
    ASSERT_TRUE(run("mixed.k2999 = 'changed'", "=large"));
    roots = watches(exchange(update));
    ASSERT_EQ(roots[1].children.size(), 1u);
    EXPECT_EQ(texts.of(roots[1].children[0].key), "k2999");
    EXPECT_EQ(texts.of(roots[1].children[0].value), "changed");
}

// ---- Snippets ------------------------------------------------------------------------------

using DebuggerSnippets = DebuggerRecorded;

struct SnippetResult {
    int32_t success = -1;
    std::string output, text;
};

TEST_F(DebuggerSnippets, Table)
{
    struct Case {
        const char* name;
        int32_t thread; // -1: the main thread's id
        const char* code;
        int32_t success;
        const char* text;
        bool prefix; // the text begins with `text`
        const char* alsoContains;
    };
    // Thread 0 and the main thread's own id are both accepted, while 999 names no thread. A
    // leading '=' asks for the values of the expressions. If a __tostring raises, a fixed text
    // replaces that value and the snippet still counts as a success, as its code ran to the end.
    const Case cases[] = {
        {"'=' shows the values joined", 0, "=1, 2", 1, "1, 2", false, nullptr},
        {"each value through tostring", -1, "=nil, 'a', true", 1, "nil, a, true", false, nullptr},
        {"no results, no text", 0, "snippetGlobal = 5", 1, "", false, nullptr},
        {"a compile error", 0, "=)", 0, "<<compile error: ", true, nullptr},
        {"'=' alone returns nothing", 0, "=", 1, "", false, nullptr},
        {"a run error, with the traceback", 0, "error('boom')", 0, "<<evaluation error: ", true, "stack traceback"},
        {"a __tostring that raises", 0, "=setmetatable({}, {__tostring = function() error('bad') end})", 1,
         LuaDebugger::kToStringFailedText, false, nullptr},
        {"only that value", 0, "=3, setmetatable({}, {__tostring = function() error('bad') end}), 4", 1,
         "3, <<tostring error>>, 4", false, nullptr},
        {"a thread that does not exist", 999, "=1", 0, "Could not find thread context", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stack must be as high after a snippet as before, including those that fail to
        // compile or raise, since evaluation happens on the state the scripts use.
        const int top = lua_gettop(L);
        const std::vector<HostMessage> messages = exchange(
            request(kRunSnippet, WireBytes().i32(c.thread < 0 ? mainId : c.thread).i32(0).str(c.code)));
        EXPECT_EQ(lua_gettop(L), top);
        ASSERT_GE(messages.size(), 2u);
        // The reply holds the success flag, the captured output and the result text in that order,
        // so the output must be read even though it is empty.
        HostMessage reply = only(messages, 15);
        EXPECT_EQ(reply.i32(), c.success);
        EXPECT_EQ(reply.str(), "") << "this host captures no output";
        const std::string text = reply.str();
        if (c.prefix) {
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        } else {
            EXPECT_EQ(text, c.text);
        }
        if (c.alsoContains) {
            EXPECT_NE(text.find(c.alsoContains), std::string::npos) << text;
        }
        // Snippets can change threads, so the list is sent after every reply, also when the
        // snippet failed or its thread was not found.
        EXPECT_EQ(messages.back().id, 9) << "the thread list follows";
    }
    // Left by the third case of the table, which assigned the name with no stopped frame to look
    // it up in.
    EXPECT_EQ(global("snippetGlobal"), 5) << "without a frame, names are globals";
}

// ---- Completion ----------------------------------------------------------------------------

using DebuggerCompletion = DebuggerRecorded;

TEST_F(DebuggerCompletion, Table)
{
    // Five keys, of which three can be offered: the boolean key and the table key are left out of
    // the answer.
    ASSERT_TRUE(run("t = {alpha = 1, beta = {}, [10] = 'x', [true] = 1, [{}] = 2}", "=completion"));
    struct Case {
        const char* name;
        int32_t thread;
        const char* expression;
        int32_t count;
        const char* message;
        bool prefix;
    };
    const Case cases[] = {
        {"string and number keys of a table", 0, "t", 3, "", false},
        {"two values", 0, "1, 2", -1, "Expression does not evaluate to a table", false},
        {"a number", 0, "5", -1, "Expression does not evaluate to a table", false},
        {"nothing", 0, "nil", -1, "Expression does not evaluate to a table", false},
        {"a compile error", 0, "1 +", -1, "<<compile error: ", true},
        {"a run error", 0, "nosuch.x", -1, "<<evaluation error: ", true},
        {"a thread that does not exist", 4242, "t", -1, "Could not find thread context", false},
    };
    int32_t requestId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int top = lua_gettop(L);
        // The id is raised before it is sent, so the first case uses 101, and the reply must
        // return it, which lets a client match answers to requests.
        HostMessage reply = only(
            exchange(request(kAutocomplete, WireBytes().i32(++requestId).i32(c.thread).i32(0).str(c.expression))), 16);
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(reply.i32(), requestId);
        // A failure sends -1 as the count: the loop below then reads no entries, and the position
        // already stands on the message text. After a success the entries must be read first to
        // reach it.
        const int32_t count = reply.i32();
        EXPECT_EQ(count, c.count);
        std::map<std::string, int32_t> entries;
        for (int32_t i = 0; i < count; ++i) {
            const Wire key = readWire(reply);
            const int32_t type = reply.i32();
            entries[key.type == LUA_TNUMBER ? std::to_string(int(key.number)) : texts.of(key)] = type;
        }
        const std::string message = reply.str();
        if (c.prefix) {
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
        if (count == 3) {
            // The type sent with a key is that of the value stored under it, so the number key 10
            // is listed as a string.
            EXPECT_EQ(entries, (std::map<std::string, int32_t>{{"alpha", LUA_TNUMBER}, {"beta", LUA_TTABLE}, {"10", LUA_TSTRING}}));
        }
    }
}

// ---- Threads -------------------------------------------------------------------------------

using DebuggerThreads = DebuggerRecorded;

// A row of message 9. Fields that the thread's table lacks arrive as defaults: -1 for the number
// and the two times, and an empty name.
struct ThreadRecord {
    int32_t id, parent;
    std::string name;
    int32_t number;
    std::string location;
    int32_t state;
    uint16_t stackSize, stackCount;
    double peak, average;
    uint16_t changed, alive;
};

// Takes the message by value, so the caller's copy stays unread. The fields follow one another
// without gaps, so the stack figures have to be read although no test checks them; otherwise the
// times after them would be misread.
std::vector<ThreadRecord> readThreads(HostMessage message)
{
    std::vector<ThreadRecord> records(size_t(message.i32()));
    for (ThreadRecord& r : records) {
        r.id = message.i32();
        r.parent = message.i32();
        r.name = message.str();
        r.number = message.i32();
        r.location = message.str();
        r.state = message.i32();
        r.stackSize = message.u16();
        r.stackCount = message.u16();
        r.peak = message.f64();
        r.average = message.f64();
        r.changed = message.u16();
        r.alive = message.u16();
    }
    return records;
}

TEST_F(DebuggerThreads, NewChangedAndGoneThreads)
{
    const WireBytes retrieve = request(kRetrieveThreads);
    // The first request reports the main thread as new. After that a thread is sent when something
    // about it has changed, so the same request again answers with an empty list.
    std::vector<ThreadRecord> records = readThreads(only(exchange(retrieve), 9));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, mainId);
    EXPECT_EQ(records[0].name, "<<main>>");
    EXPECT_EQ(records[0].number, 0);
    EXPECT_EQ(records[0].state, 0);
    EXPECT_EQ(records[0].parent, 0);
    EXPECT_EQ(records[0].peak, -1.0);
    EXPECT_EQ(records[0].changed, 1);
    EXPECT_EQ(records[0].alive, 1);
    EXPECT_TRUE(readThreads(only(exchange(retrieve), 9)).empty()) << "nothing changed";

    // Sets up the odd cases together: a parent given as a thread value, which must arrive as that
    // thread's id, a string key that is no thread, and a thread whose fields raise when looked up.
    // The missing average time must come back as -1.
    ASSERT_TRUE(run("local function park() coroutine.yield() end\n"
                    "co = coroutine.create(function() park() end)\n"
                    "coroutine.resume(co)\n"
                    "local main\n"
                    "for k, v in pairs(ThreadTable) do if v.name == '<<main>>' then main = k end end\n"
                    "ThreadTable[co] = {name = 'worker', threadid = 7, state = 2, peak_time = 1.5, parent = main}\n"
                    "ThreadTable.notathread = {name = 'skipped'}\n"
                    "hostile = coroutine.create(function() end)\n"
                    "ThreadTable[hostile] = setmetatable({}, {__index = function() error('no') end})\n",
                    "=threads"));
    records = readThreads(only(exchange(retrieve), 9));
    ASSERT_EQ(records.size(), 2u) << "the two new threads, not the key that is no thread";
    const ThreadRecord* worker = nullptr;
    const ThreadRecord* hostile = nullptr;
    for (const ThreadRecord& r : records)
        (r.name == "worker" ? worker : hostile) = &r;
    ASSERT_NE(worker, nullptr);
    ASSERT_NE(hostile, nullptr);
    EXPECT_EQ(worker->number, 7);
    EXPECT_EQ(worker->state, 2);
    EXPECT_EQ(worker->peak, 1.5);
    EXPECT_EQ(worker->average, -1.0);
    EXPECT_EQ(worker->parent, mainId);
    EXPECT_NE(worker->location.find("[C]"), std::string::npos) << "it waits in coroutine.yield: " << worker->location;
    EXPECT_EQ(worker->changed, 1);
    EXPECT_EQ(worker->alive, 1);
    EXPECT_EQ(hostile->name, "") << "a raising lookup gives the defaults";
    EXPECT_EQ(hostile->number, -1);
    EXPECT_EQ(hostile->location, "");

    // Copied out before records is assigned again, since worker points into the old contents.
    const int32_t workerId = worker->id;
    // The global hostile still holds the coroutine, so it is alive in Lua; being taken out of
    // ThreadTable is enough for the host to report it as gone.
    ASSERT_TRUE(run("ThreadTable[co].state = 3\nThreadTable[hostile] = nil\n", "=threads"));
    records = readThreads(only(exchange(retrieve), 9));
    ASSERT_EQ(records.size(), 2u);
    for (const ThreadRecord& r : records) {
        if (r.id == workerId) {
            EXPECT_EQ(r.state, 3);
            EXPECT_EQ(r.changed, 1);
            EXPECT_EQ(r.alive, 1);
        } else {
            EXPECT_EQ(r.alive, 0) << "a removed thread is reported gone once";
        }
    }
    EXPECT_TRUE(readThreads(only(exchange(retrieve), 9)).empty()) << "and then forgotten";

    // A thread table that is no table any more is not walked.
    ASSERT_TRUE(run("debug.getregistry().ThreadTable = 5", "=threads"));
    // The registry entry is now a number, so the threads known before count as removed: they may
    // be reported as gone once, and the request after that finds nothing left to say.
    records = readThreads(only(exchange(retrieve), 9));
    for (const ThreadRecord& r : records)
        EXPECT_EQ(r.alive, 0);
    EXPECT_TRUE(readThreads(only(exchange(retrieve), 9)).empty());
}

// ---- A stopped frame -----------------------------------------------------------------------

const char kFrameScript[] = "local base = 10\n"              //  1
                            "local function run()\n"         //  2
                            "  local t = {x = 1}\n"          //  3
                            "  do\n"                         //  4
                            "    local inner = base + 1\n"   //  5
                            "    seen = inner + t.x\n"       //  6
                            "  end\n"                        //  7
                            "  local after = 1\n"            //  8
                            "  local more = after + 1\n"     //  9
                            "  return more\n"                // 10
                            "end\n"                          // 11
                            "result = run()\n";              // 12

// The same script under two spellings: Lua knows the chunk with a leading @ and backslashes, the
// client sends the path with slashes. A breakpoint hits only if the host brings the two to one
// form.
const char kFrameChunk[] = "@scripts\\app\\frame.lua";
const char kFramePath[] = "scripts/app/frame.lua";

class DebuggerFrame : public DebuggerSession {
protected:
    // Reads up to and with the message `id`, noting texts on the way.
    HostMessage until(int32_t id)
    {
        // Messages passed over are gone apart from their texts, so a test must ask for them in the
        // order the host sends them. Waiting for message 9, which ends a stop's messages, before
        // the next request keeps an old message 7 from being taken for the new answer.
        std::vector<HostMessage> passed;
        HostMessage message;
        EXPECT_TRUE(client.readUntil(id, &message, &passed)) << "no message " << id;
        texts.take(passed);
        return message;
    }
    // Message 7 starts with the thread id and two more numbers, then the variables as a child
    // list. The thread id is handed out because later requests for this frame must name it.
    std::vector<Node> locals(HostMessage message, int32_t* thread = nullptr)
    {
        const int32_t id = message.i32();
        if (thread)
            *thread = id;
        message.i32();
        EXPECT_EQ(message.i32(), 0);
        return readChildren(message);
    }
    Texts texts;
};

using DebuggerLocals = DebuggerFrame;
using DebuggerSnippetsInFrame = DebuggerFrame;

TEST_F(DebuggerLocals, KindsExpansionAndScopes)
{
    runScript(kFrameScript, kFrameChunk);
    connect({addBreakpoint(1, kFramePath, 6)}, 1);
    int32_t thread = 0;
    std::vector<Node> nodes = locals(until(7), &thread);
    const Node* base = texts.child(nodes, "base");
    const Node* t = texts.child(nodes, "t");
    const Node* inner = texts.child(nodes, "inner");
    ASSERT_TRUE(base && t && inner);
    EXPECT_EQ(base->kind, 2) << "an upvalue";
    EXPECT_EQ(base->value.number, 10);
    EXPECT_EQ(inner->kind, 1) << "a local";
    EXPECT_EQ(inner->value.number, 11);
    // Compared whole rather than masked: the table is valid and has entries, is not expanded, and
    // has no extras because it has no metatable.
    EXPECT_EQ(t->flags, kValid | kHasEntries);
    EXPECT_TRUE(t->children.empty());
    // A copy, as nodes is about to be replaced. Paths name a node by its wire key, here the
    // string's value id, and not by its text.
    const Wire tKey = t->key;
    until(9);

    WireBytes path;
    // Unlike a watch path, a path into the locals begins straight with the number of keys. The
    // expansion is not answered by itself, so the locals are requested after it to see its effect.
    path.i32(1);
    writeWire(path, tKey);
    ASSERT_TRUE(client.send(request(kExpandLocal, path)));
    ASSERT_TRUE(client.send(request(kRetrieveLocals, WireBytes().i32(thread).i32(0))));
    nodes = locals(until(7));
    t = texts.child(nodes, "t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flags & kExpanded, kExpanded);
    ASSERT_EQ(t->children.size(), 1u);
    EXPECT_EQ(texts.of(t->children[0].key), "x");
    EXPECT_EQ(t->children[0].value.number, 1);
    EXPECT_EQ(t->children[0].kind, 4);

    // Step out of the block: the local is sent once as gone, then not at all.
    int32_t line = 6;
    bool sentGone = false;
    while (line < 9) {
        ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_StepOver)));
        std::vector<HostMessage> passed;
        line = nextStop(&passed).line;
        // nextStop does not note texts, so those sent before the stop must be taken here, or names
        // first seen at this stop could not be resolved.
        texts.take(passed);
        nodes = locals(until(7));
        const Node* gone = texts.child(nodes, "inner");
        if (line == 8) {
            ASSERT_NE(gone, nullptr) << "sent once more";
            EXPECT_EQ(gone->flags & kValid, 0);
            sentGone = true;
        } else if (line == 9) {
            EXPECT_EQ(gone, nullptr) << "and then no more";
            EXPECT_NE(texts.child(nodes, "after"), nullptr);
        }
        until(9);
    }
    EXPECT_TRUE(sentGone);
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    // The script's thread is joined before the global is read, so the Lua state is no longer in
    // use by it. The result is after + 1 = 2.
    finish();
    EXPECT_EQ(global("result"), 2);
}

TEST_F(DebuggerSnippetsInFrame, WatchesAndSnippetsSeeTheStoppedFrame)
{
    runScript(kFrameScript, kFrameChunk);
    // Three requests go out but just one answer is awaited: adding a breakpoint is answered,
    // adding a watch is not.
    connect({addBreakpoint(1, kFramePath, 6), addWatch("inner * 2", 1), addWatch("base", 2)}, 1);
    HostMessage watchMessage = until(8);
    const int32_t thread = watchMessage.i32();
    std::map<int32_t, Node> roots;
    for (int32_t i = watchMessage.i32(); i > 0; --i) {
        const int32_t id = watchMessage.i32();
        roots[id] = readNode(watchMessage);
    }
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[1].value.number, 22) << "a local of the frame";
    EXPECT_EQ(roots[2].value.number, 10) << "an upvalue of the frame";
    until(9);

    // Names are looked up as the stopped code would see them, one of each sort: the local inner,
    // the upvalue base and the global type.
    ASSERT_TRUE(client.send(request(kRunSnippet, WireBytes().i32(thread).i32(0).str("=inner, base, type(print)"))));
    HostMessage reply = until(15);
    EXPECT_EQ(reply.i32(), 1);
    reply.str();
    EXPECT_EQ(reply.str(), "11, 10, function");
    until(9);

    // Assignments reach the frame's local; the stopped frame is shown again.
    ASSERT_TRUE(client.send(request(kRunSnippet, WireBytes().i32(thread).i32(0).str("inner = 100"))));
    reply = until(15);
    EXPECT_EQ(reply.i32(), 1);
    // Here message 7 arrives without a request of its own, since a snippet may have changed the
    // frame.
    std::vector<Node> nodes = locals(until(7));
    const Node* inner = texts.child(nodes, "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->value.number, 100);
    until(9);

    // And the frame's upvalue (the frame runs on the state evaluating it).
    ASSERT_TRUE(client.send(request(kRunSnippet, WireBytes().i32(thread).i32(0).str("base = 50"))));
    reply = until(15);
    EXPECT_EQ(reply.i32(), 1);
    until(9);
    ASSERT_TRUE(client.send(request(kRunSnippet, WireBytes().i32(thread).i32(0).str("=base"))));
    reply = until(15);
    EXPECT_EQ(reply.i32(), 1);
    reply.str();
    EXPECT_EQ(reply.str(), "50");
    until(9);
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    finish();
    EXPECT_EQ(global("seen"), 101);
}

TEST_F(DebuggerSnippetsInFrame, AnErrorStopShowsTheScriptsFrame)
{
    // The error stop holds the host's handler below the script's levels.
    runScript("local function fail(depth)\n"   // 1
              "  local mine = depth * 3\n"      // 2
              "  error('stop here')\n"          // 3
              "end\n"                           // 4
              "fail(7)\n",                      // 5
              kFrameChunk);
    // No breakpoint is set, so the raised error is what stops the script, and the stop must come
    // with state 2.
    connect();
    std::vector<HostMessage> passed;
    const State stop = nextStop(&passed);
    texts.take(passed);
    EXPECT_EQ(stop.state, 2);
    HostMessage stack = until(6);
    stack.i32();
    // The frame the host selected for this stop. The snippet below must pass this number and not
    // assume 0, because the handler's level is on the stack as well.
    const int32_t frame = stack.i32();
    std::vector<Node> nodes = locals(until(7));
    const Node* mine = texts.child(nodes, "mine");
    ASSERT_NE(mine, nullptr) << "frame " << frame << " is the script's";
    EXPECT_EQ(mine->value.number, 21);
    until(9);
    // Needs both the local and the parameter of the failing function: mine is 7 * 3 = 21 and depth
    // is 7, which makes 28.
    ASSERT_TRUE(client.send(request(kRunSnippet, WireBytes().i32(stop.thread).i32(frame).str("=mine + depth"))));
    HostMessage reply = until(15);
    EXPECT_EQ(reply.i32(), 1);
    reply.str();
    EXPECT_EQ(reply.str(), "28");
    ASSERT_TRUE(client.send(runRequest(LuaDebugger::ExecutionMode_Go)));
    finish();
}

} // namespace
