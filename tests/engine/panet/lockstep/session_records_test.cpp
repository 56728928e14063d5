// Every serialisable type of the lock-step layer round-trips as a
// polymorphic object; the session records' own rules; the welcome's bounded
// blocks.
#include "engine/panet/marshal/paSerialiseObject.h"
#include "engine/panet/transport/paSequenceNumbers.h"
#include "tests/engine/panet/lockstep/request_fixture.h"
#include "tests/engine/panet/lockstep/welcome_message_test_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace requesttest;

paString recordsText(const char* t) { return paString::fromCString(t); }

paSessionState::Pair pair(int32_t value, bool valid) { return {value, valid}; }

paSessionState sampleState(int32_t base)
{
    paSessionState state;
    state.stamp = pair(base, true);
    state.writeStateRef = pair(-base, true);
    state.machine0Solid = pair(0, false);
    state.machine1Solid = pair(base * 1000, true);
    return state;
}

// Pairs read as invalid carry no value: only valid values are compared.
void expectSameState(const paSessionState& a, const paSessionState& b, const char* what)
{
    const paSessionState::Pair* pa[] = {&a.stamp, &a.writeStateRef, &a.machine0Solid, &a.machine1Solid};
    const paSessionState::Pair* pb[] = {&b.stamp, &b.writeStateRef, &b.machine0Solid, &b.machine1Solid};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pa[i]->valid, pb[i]->valid) << what << " pair " << i;
        if (pa[i]->valid && pb[i]->valid) {
            EXPECT_EQ(pa[i]->value, pb[i]->value) << what << " pair " << i;
        }
    }
}

CRequestList* sampleList()
{
    CRequestList* list = new CRequestList();
    TestRequest* a = new TestRequest(11);
    a->when = Time{5'000'123};
    list->add(a);
    list->add(new kuSetWriteStateRequest(42, true));
    list->addFinalRequest(new TestRequest(-3), true);
    return list;
}

void expectSampleList(const CRequestList* list)
{
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    ASSERT_TRUE(list->hasFinalRequest());
    ASSERT_EQ(list->at(0)->typeId(), TestRequest::s_typeId);
    EXPECT_EQ(static_cast<TestRequest*>(list->at(0))->value, 11);
    EXPECT_EQ(static_cast<TestRequest*>(list->at(0))->when.microseconds, 5'000'123);
    ASSERT_EQ(list->at(1)->typeName(), recordsText("kuSetWriteStateRequest"));
    EXPECT_EQ(static_cast<kuSetWriteStateRequest*>(list->at(1))->stampValue, 42);
    EXPECT_EQ(static_cast<TestRequest*>(list->at(2))->value, -3);
}

paPackage* samplePackage(EPackageKind kind)
{
    paPackageFactory factory(kind);
    paPackage* package = factory.create(sampleList(), Time{7'200'000'000}, 1, true);
    package->sequenceNumber = makeSequenceNumber(16000, 1);
    package->wipeSequenceNumber = 9;
    package->hasPrevious = true;
    package->previousSequenceNumber = makeSequenceNumber(15999, 1);
    package->ephemeral = true;
    package->ephemeralStart = true; // not coded: the list has requests
    package->sentTo[0] = package->sentTo[1] = true;
    return package;
}

void expectSamplePackage(const paMarshalObject* object, EPackageKind kind)
{
    const paPackage* p = static_cast<const paPackage*>(object);
    EXPECT_EQ(p->kind(), kind);
    EXPECT_EQ(p->time.microseconds, 7'200'000'000);
    EXPECT_EQ(p->machine, 1);
    EXPECT_EQ(p->sequenceNumber, makeSequenceNumber(16000, 1));
    EXPECT_EQ(p->wipeSequenceNumber, 9);
    EXPECT_TRUE(p->hasPrevious);
    EXPECT_EQ(p->previousSequenceNumber, makeSequenceNumber(15999, 1));
    EXPECT_TRUE(p->ephemeral);
    EXPECT_FALSE(p->ephemeralStart);
    EXPECT_FALSE(p->localPredicted);
    EXPECT_FALSE(p->sentTo[0] || p->sentTo[1]);
    expectSampleList(p->requestList());
    EXPECT_TRUE(p->requestList()->isOwnedByPackage());
}

struct RoundTrip {
    const char* name;
    std::function<paMarshalObject*()> make;
    std::function<void(const paMarshalObject*)> check;
};

// One row per serialisable type, each built with fields away from their
// defaults; the decoded object must equal the original.
TEST(SessionRecords, EveryTypeRoundTripsAsAPolymorphicObject)
{
    Types types;
    const RoundTrip rows[] = {
        {"paRequestList", [] { return sampleList(); },
         [](const paMarshalObject* o) { expectSampleList(static_cast<const CRequestList*>(o)); }},
        {"CDeferredRequest",
         [] {
             TestRequest* request = new TestRequest(77);
             request->when = Time{-1};
             return new CDeferredRequest(request);
         },
         [](const paMarshalObject* o) {
             const CRequest* request = static_cast<const CDeferredRequest*>(o)->request();
             ASSERT_NE(request, nullptr);
             EXPECT_EQ(static_cast<const TestRequest*>(request)->value, 77);
             EXPECT_EQ(static_cast<const TestRequest*>(request)->when.microseconds, -1);
             EXPECT_EQ(request->useCount(), 1);
         }},
        {"paSimulationPackage", [] { return samplePackage(EPackageKind::Simulation); },
         [](const paMarshalObject* o) { expectSamplePackage(o, EPackageKind::Simulation); }},
        {"paSessionPackage", [] { return samplePackage(EPackageKind::Session); },
         [](const paMarshalObject* o) { expectSamplePackage(o, EPackageKind::Session); }},
        {"paTimeMessage", [] { return new paTimeMessage(Time{123'456'789'012}, Time{-5}); },
         [](const paMarshalObject* o) {
             EXPECT_EQ(static_cast<const paTimeMessage*>(o)->sendTime.microseconds, 123'456'789'012);
             EXPECT_EQ(static_cast<const paTimeMessage*>(o)->masterTime.microseconds, -5);
         }},
        {"paSessionState", [] { return new paSessionState(sampleState(57)); },
         [](const paMarshalObject* o) {
             expectSameState(*static_cast<const paSessionState*>(o), sampleState(57), "state");
         }},
        {"paSolidSessionState",
         [] {
             paSolidSessionState* solid = new paSolidSessionState();
             solid->first = sampleState(3);
             solid->second = sampleState(-8);
             solid->hasSecond = true;
             return solid;
         },
         [](const paMarshalObject* o) {
             const paSolidSessionState* solid = static_cast<const paSolidSessionState*>(o);
             expectSameState(solid->first, sampleState(3), "first");
             ASSERT_TRUE(solid->hasSecond);
             expectSameState(solid->second, sampleState(-8), "second");
         }},
        {"kuSetWriteStateRequest", [] { return new kuSetWriteStateRequest(-12345, true); },
         [](const paMarshalObject* o) {
             EXPECT_EQ(static_cast<const kuSetWriteStateRequest*>(o)->stampValue, -12345);
             EXPECT_TRUE(static_cast<const kuSetWriteStateRequest*>(o)->stampValid);
         }},
        {"paWelcomeMessage",
         [] {
             paWelcomeMessage* welcome = new paWelcomeMessage();
             welcome->participantId = 1;
             welcome->masterId = 0;
             welcome->state.first = sampleState(12);
             const uint8_t host[1] = {0xA5};
             EXPECT_TRUE(welcome->setHostData(host, 1));
             std::vector<uint8_t> table(3000);
             for (size_t i = 0; i < table.size(); ++i)
                 table[i] = uint8_t(i * 7);
             EXPECT_TRUE(welcome->setStringTable(table.data(), int32_t(table.size())));
             return welcome;
         },
         [](const paMarshalObject* o) {
             const paWelcomeMessage* welcome = static_cast<const paWelcomeMessage*>(o);
             EXPECT_EQ(welcome->participantId, 1);
             EXPECT_EQ(welcome->masterId, 0);
             expectSameState(welcome->state.first, sampleState(12), "welcome");
             EXPECT_FALSE(welcome->state.hasSecond);
             ASSERT_EQ(welcome->hostDataSize(), 1);
             EXPECT_EQ(paWelcomeMessageTestPeer(*welcome).hostData()[0], 0xA5);
             ASSERT_EQ(welcome->stringTableSize(), 3000);
             for (int32_t i = 0; i < 3000; ++i)
                 ASSERT_EQ(welcome->stringTable()[i], uint8_t(i * 7)) << i;
         }},
        {"paSyncStringTable",
         [] {
             paSyncStringTable* table = new paSyncStringTable();
             table->setName(recordsText("players"));
             for (int32_t i = 0; i < 40; ++i)
                 table->appendEntry(recordsText(("name" + std::to_string(i)).c_str()), i % 3 != 1);
             return table;
         },
         [](const paMarshalObject* o) {
             const paSyncStringTable* table = static_cast<const paSyncStringTable*>(o);
             EXPECT_EQ(table->name(), recordsText("players"));
             ASSERT_EQ(table->entryCount(), 40);
             for (int32_t i = 0; i < 40; ++i) {
                 const bool valid = i % 3 != 1;
                 const paString name = recordsText(("name" + std::to_string(i)).c_str());
                 EXPECT_EQ(table->entry(i).valid, valid) << i;
                 EXPECT_EQ(table->entry(i).text, valid ? name : paString()) << i;
                 EXPECT_EQ(table->positionOf(name), valid ? i : -1) << i;
             }
         }},
        {"paSyncStringTableEntry",
         [] {
             paSyncStringTableEntry* entry = new paSyncStringTableEntry();
             entry->position = -77;
             entry->text = recordsText("Bowler's end");
             return entry;
         },
         [](const paMarshalObject* o) {
             EXPECT_EQ(static_cast<const paSyncStringTableEntry*>(o)->position, -77);
             EXPECT_EQ(static_cast<const paSyncStringTableEntry*>(o)->text, recordsText("Bowler's end"));
         }},
    };
    for (const RoundTrip& row : rows) {
        SCOPED_TRACE(row.name);
        paMarshalObject* original = row.make();
        ASSERT_STREQ(types.marshaller.typeName(original->typeId()).c_str(), row.name);
        const std::vector<uint8_t> block = writeObject(types.marshaller, original);
        ASSERT_FALSE(block.empty());
        paMarshalObject* decoded = readObject(types.marshaller, block);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->typeId(), original->typeId());
        row.check(decoded);
        // Coded again, the copy gives the same bytes.
        EXPECT_EQ(writeObject(types.marshaller, decoded), block);
        decoded->destroy();
        original->destroy();
    }
    EXPECT_EQ(TestRequest::s_live, 0);
}

// serialiseCountedObject: the reference takes the decoded message with one
// reference and lets go of the one it held; a block that holds an object of
// another family fails and leaves the reference as it was.
TEST(SessionRecords, CountedObjectTakesTheDecodedMessage)
{
    Types types;
    const auto blockOf = [&](paMarshalObject* object) {
        paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
        std::vector<uint8_t> block;
        {
            paRangeCoderStream stream(buffer);
            paSerialiser s(&stream, &types.marshaller, stream.mode());
            if (CMessage* message = dynamic_cast<CMessage*>(object)) {
                paCountedRef<CMessage> ref(message);
                EXPECT_TRUE(serialiseCountedObject(s, ref));
            } else {
                EXPECT_TRUE(types.marshaller.serialiseTyped(s, &object));
            }
            EXPECT_TRUE(stream.finish());
            block.assign(buffer->data(), buffer->data() + buffer->position());
        }
        paMessageBuffer::destroy(buffer);
        return block;
    };
    const auto readInto = [&](const std::vector<uint8_t>& block, paCountedRef<CMessage>& ref) {
        paMessageBuffer* buffer = paMessageBuffer::makeForReading(block.data(), int32_t(block.size()));
        bool ok;
        {
            paRangeCoderStream stream(buffer);
            paSerialiser s(&stream, &types.marshaller, stream.mode());
            ok = serialiseCountedObject(s, ref) && s.isOk();
        }
        paMessageBuffer::destroy(buffer);
        return ok;
    };

    paCountedRef<CMessage> held(new paTimeMessage(Time{1}, Time{2}));
    const std::vector<uint8_t> timeBlock = blockOf(new paTimeMessage(Time{30}, Time{40}));
    paSessionState notAMessage = sampleState(1);
    const std::vector<uint8_t> stateBlock = blockOf(&notAMessage);

    paCountedRef<CMessage> previous = held; // watches the first message
    EXPECT_EQ(previous->useCount(), 2);
    ASSERT_TRUE(readInto(timeBlock, held));
    EXPECT_NE(held.get(), previous.get());
    EXPECT_EQ(previous->useCount(), 1);
    EXPECT_EQ(held->useCount(), 1);
    EXPECT_EQ(static_cast<paTimeMessage*>(held.get())->sendTime.microseconds, 30);

    CMessage* before = held.get();
    EXPECT_FALSE(readInto(stateBlock, held));
    EXPECT_EQ(held.get(), before);
    EXPECT_EQ(held->useCount(), 1);
}

TEST(SessionRecords, SetWriteStateRequestNamesTheWriteState)
{
    paSessionState state = sampleState(4);
    kuSetWriteStateRequest request(31, true);
    StateRef ref;
    ref.sessionState = &state;
    bool writeRequested = false;
    EXPECT_TRUE(request.accepts(Time{0}, ref));
    request.apply(Time{0}, ref, writeRequested);
    EXPECT_FALSE(writeRequested);
    EXPECT_EQ(state.writeStateRef.value, 31);
    EXPECT_TRUE(state.writeStateRef.valid);
    writeRequested = true;
    kuSetWriteStateRequest(0, false).apply(Time{0}, ref, writeRequested);
    EXPECT_TRUE(writeRequested);
    EXPECT_FALSE(state.writeStateRef.valid);
    expectSameState(state, [] {
        paSessionState s = sampleState(4);
        s.writeStateRef = pair(0, false);
        return s;
    }(), "after");
}

// A welcome whose announced block sizes a peer chose: negative, beyond the
// bounds or beyond the coded block fails before anything is allocated;
// sizes within them decode.
TEST(SessionRecords, WelcomeBlockSizesAreBounded)
{
    Types types;
    const int32_t index = paWelcomeMessage().typeId();
    const struct {
        int32_t hostSize;
        int32_t tableSize;
        bool decodes;
    } cases[] = {
        {0, 0, true},
        {64, 0, true},
        {1, 200000, true}, // a coded block holds at most 256 KB
        {65, 0, false},
        {-1, 0, false},
        {0, -1, false},
        {INT32_MIN, 0, false},
        {0, paWelcomeMessage::kMaxStringTableBytes + 1, false},
        {0, INT32_MAX, false},
        {0, 100000, false}, // within the bound, beyond the block's bytes
    };
    for (const auto& c : cases) {
        paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
        std::vector<uint8_t> block;
        {
            paRangeCoderStream stream(buffer);
            paSerialiser s(&stream, &types.marshaller, stream.mode());
            uint64_t typeIndex = uint64_t(index);
            stream.codeValue(&typeIndex, uint64_t(types.marshaller.typeCount()));
            int32_t ids[2] = {1, 0};
            serialiseInt32(s, &ids[0]);
            serialiseInt32(s, &ids[1]);
            paSolidSessionState state;
            state.serialiseFields(s);
            int32_t sizes[2] = {c.hostSize, c.tableSize};
            serialiseInt32(s, &sizes[0]);
            serialiseInt32(s, &sizes[1]);
            // The bytes themselves only for sizes a writer could send.
            if (c.decodes) {
                std::vector<uint8_t> bytes(size_t(c.hostSize + c.tableSize), 0x5A);
                serialiseBytes(s, bytes.data(), int32_t(bytes.size()));
            }
            ASSERT_TRUE(stream.finish());
            block.assign(buffer->data(), buffer->data() + buffer->position());
        }
        paMessageBuffer::destroy(buffer);
        paMarshalObject* read = readObject(types.marshaller, block);
        EXPECT_EQ(read != nullptr, c.decodes) << c.hostSize << " " << c.tableSize;
        if (read) {
            const paWelcomeMessage* welcome = static_cast<paWelcomeMessage*>(read);
            EXPECT_EQ(welcome->hostDataSize(), c.hostSize);
            EXPECT_EQ(welcome->stringTableSize(), c.tableSize);
            if (c.tableSize > 0) {
                EXPECT_EQ(welcome->stringTable()[c.tableSize - 1], 0x5A);
            }
            read->destroy();
        }
    }

    // A writer refuses the same sizes.
    paWelcomeMessage welcome;
    const uint8_t bytes[65] = {};
    EXPECT_FALSE(welcome.setHostData(bytes, 65));
    EXPECT_FALSE(welcome.setHostData(bytes, -1));
    EXPECT_TRUE(welcome.setHostData(bytes, 64));
    EXPECT_FALSE(welcome.setStringTable(bytes, paWelcomeMessage::kMaxStringTableBytes + 1));
    EXPECT_EQ(welcome.hostDataSize(), 64);
}

} // namespace
