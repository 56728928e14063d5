// Large data transfer: a block cut into fragments of 1,024 bytes behind a
// header, the sliding window of 15 unacknowledged fragments and the 50 ms
// pace, the receiver joining fragments in index order whatever their order
// of arrival and handing the objects back in the order they were coded, and
// the checks on what a peer announces.
#include "engine/panet/exchange/CLargeDataSerialiser.h"
#include "tests/engine/panet/exchange/exchange_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using exchangetest::Pair;
using exchangetest::takeAll;
using nettest::Blob;
using nettest::makeBlob;

constexpr int64_t kPace = 60'000; // more than the 50 ms between fragments

struct LargeBlob {
    size_t bytes;
    uint8_t pad;
};

// The size of the block one blob of the given shape makes.
int32_t largeDataBlockSize(CNetwork& alone, exchangetest::Registry& types, LargeBlob blob)
{
    CLargeDataSerialiser serialiser(&alone, &types.marshaller);
    EXPECT_TRUE(serialiser.beginSerialise());
    EXPECT_TRUE(serialiser.serialise(makeBlob(blob.bytes, "", 0, blob.pad)));
    EXPECT_TRUE(serialiser.endSerialise());
    return serialiser.sendSize();
}

// A blob whose block is exactly size bytes long.
LargeBlob largeDataBlobForBlock(exchangetest::Registry& types, int32_t size)
{
    CNetwork alone(&types.marshaller, 1, false, new nettest::StubSession());
    alone.init(0);
    for (size_t bytes = size_t(size) - 40; bytes < size_t(size); ++bytes)
        for (uint8_t pad = 0; pad < 8; ++pad)
            if (largeDataBlockSize(alone, types, {bytes, pad}) == size)
                return {bytes, pad};
    ADD_FAILURE() << "no blob makes a block of " << size << " bytes";
    return {0, 0};
}

// The sender's side seen at machine 1, which acknowledges every fragment it
// takes: the header, the fragments in arrival order.
struct SentBlock {
    std::vector<paCountedRef<paMessageFragmentsHeader>> headers;
    std::vector<paCountedRef<paMessageFragment>> fragments;
};

SentBlock largeDataSendAndAcknowledge(Pair& p, CLargeDataSerialiser& sender, int32_t maxFrames = 400)
{
    SentBlock seen;
    for (int32_t frame = 0; frame < maxFrames && !sender.isSendComplete(); ++frame) {
        sender.update();
        p.nextFrame(kPace);
        for (auto& header : takeAll<paMessageFragmentsHeader>(p.b))
            seen.headers.push_back(header);
        for (auto& fragment : takeAll<paMessageFragment>(p.b)) {
            paCountedRef<CMessage> ack(new paMessageFragmentAck(fragment->index));
            p.b.unicast(ack.get(), 0);
            seen.fragments.push_back(fragment);
        }
    }
    EXPECT_TRUE(sender.isSendComplete()) << "the send did not complete within " << maxFrames << " frames";
    return seen;
}

struct FragmentingCase {
    int32_t blockSize;
    std::vector<int32_t> fragmentSizes;
};

TEST(LargeDataSend, BlockTravelsAsFragmentsOfAtMost1024BytesBehindAHeader)
{
    const FragmentingCase cases[] = {
        {2050, {1024, 1024, 2}},
        {1024, {1024}},
        {1025, {1024, 1}},
    };
    for (const FragmentingCase& c : cases) {
        SCOPED_TRACE(c.blockSize);
        Pair p;
        const LargeBlob blob = largeDataBlobForBlock(p.types, c.blockSize);
        CLargeDataSerialiser sender(&p.a, &p.types.marshaller);
        ASSERT_TRUE(sender.beginSerialise());
        ASSERT_TRUE(sender.serialise(makeBlob(blob.bytes, "", 0, blob.pad)));
        ASSERT_TRUE(sender.endSerialise());
        ASSERT_EQ(sender.sendSize(), c.blockSize);

        const SentBlock seen = largeDataSendAndAcknowledge(p, sender);
        ASSERT_EQ(seen.headers.size(), 1u);
        EXPECT_EQ(seen.headers[0]->fragmentCount, c.fragmentSizes.size());
        EXPECT_EQ(seen.headers[0]->totalSize, uint32_t(c.blockSize));
        std::vector<int32_t> sizes;
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < seen.fragments.size(); ++i) {
            EXPECT_EQ(seen.fragments[i]->index, i);
            sizes.push_back(seen.fragments[i]->size);
            joined.insert(joined.end(), seen.fragments[i]->data, seen.fragments[i]->data + seen.fragments[i]->size);
        }
        EXPECT_EQ(sizes, c.fragmentSizes);
        EXPECT_EQ(sender.bytesSent(), c.blockSize);
        // The block is the coded block: its 4-byte length, then the coder's bytes.
        ASSERT_EQ(joined.size(), size_t(c.blockSize));
        const uint32_t length = joined[0] | joined[1] << 8 | joined[2] << 16 | uint32_t(joined[3]) << 24;
        EXPECT_EQ(length, uint32_t(c.blockSize - 4));
    }
}

// A block of about 20 fragments in flight from machine 0.
void largeDataSendTwentyFragments(CLargeDataSerialiser& sender)
{
    ASSERT_TRUE(sender.beginSerialise());
    ASSERT_TRUE(sender.serialise(makeBlob(20'000)));
    ASSERT_TRUE(sender.endSerialise());
}

TEST(LargeDataSend, FifteenUnacknowledgedFragmentsStopTheSenderUntilAnAcknowledgementArrives)
{
    Pair p;
    CLargeDataSerialiser sender(&p.a, &p.types.marshaller);
    largeDataSendTwentyFragments(sender);
    std::vector<paCountedRef<paMessageFragment>> fragments;
    for (int32_t frame = 0; frame < 40; ++frame) {
        sender.update();
        p.nextFrame(kPace);
        for (auto& fragment : takeAll<paMessageFragment>(p.b))
            fragments.push_back(fragment);
    }
    ASSERT_EQ(fragments.size(), 15u);
    EXPECT_EQ(sender.unacknowledged(), 15);

    paCountedRef<CMessage> ack(new paMessageFragmentAck(3));
    p.b.unicast(ack.get(), 0);
    p.nextFrame(kPace);
    sender.update(); // takes the acknowledgement after its send step
    sender.update();
    p.nextFrame(kPace);
    const auto more = takeAll<paMessageFragment>(p.b);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0]->index, 15);
    EXPECT_EQ(sender.unacknowledged(), 15);
}

TEST(LargeDataSend, FragmentsGoOnePerUpdateAndMoreThan50MillisecondsApart)
{
    Pair p;
    CLargeDataSerialiser sender(&p.a, &p.types.marshaller);
    largeDataSendTwentyFragments(sender);
    // Updates 10 ms apart for 200 ms: fragments at 0, 60, 120 and 180 ms.
    int32_t sent = 0;
    for (int32_t frame = 0; frame < 20; ++frame) {
        sender.update();
        sender.update();
        p.nextFrame(10'000);
        sent += int32_t(takeAll<paMessageFragment>(p.b).size());
    }
    EXPECT_EQ(sent, 4);
}

TEST(LargeDataSend, BlockAbove255FragmentsIsRefusedAndANewOneMayBegin)
{
    Pair p;
    CLargeDataSerialiser sender(&p.a, &p.types.marshaller);
    ASSERT_TRUE(sender.beginSerialise());
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(sender.serialise(makeBlob(65'400)));
    EXPECT_FALSE(sender.endSerialise());
    EXPECT_EQ(sender.sendSize(), 0);
    p.nextFrame(kPace);
    EXPECT_TRUE(takeAll<paMessageFragmentsHeader>(p.b).empty()) << "no header announces a block that cannot go";
    ASSERT_TRUE(sender.beginSerialise());
    ASSERT_TRUE(sender.serialise(makeBlob(10)));
    EXPECT_TRUE(sender.endSerialise());
    EXPECT_GT(sender.sendSize(), 4);
}

// Codes blobs tagged 0 to count - 1 and sends them, machine 1 acknowledging:
// what machine 1 saw.
SentBlock largeDataCapture(Pair& p, int32_t count, size_t bytesEach)
{
    CLargeDataSerialiser sender(&p.a, &p.types.marshaller);
    EXPECT_TRUE(sender.beginSerialise());
    for (int32_t tag = 0; tag < count; ++tag)
        EXPECT_TRUE(sender.serialise(makeBlob(bytesEach, "tagged", tag)));
    EXPECT_TRUE(sender.endSerialise());
    SentBlock seen = largeDataSendAndAcknowledge(p, sender);
    p.nextFrame(kPace);
    takeAll<paMessageFragmentAck>(p.a);
    return seen;
}

std::vector<int32_t> largeDataReceivedTags(CLargeDataSerialiser& receiver)
{
    std::vector<int32_t> tags;
    paCountedRef<CMessage> object;
    for (int32_t guard = 0; guard < 100 && receiver.receive(object); ++guard) {
        const Blob* blob = dynamic_cast<const Blob*>(object.get());
        tags.push_back(blob ? blob->tag : -1);
    }
    return tags;
}

TEST(LargeDataReceive, FragmentsArrivingInAnyOrderAreJoinedInIndexOrder)
{
    const std::vector<std::vector<int32_t>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
    for (const std::vector<int32_t>& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        Pair p;
        const SentBlock seen = largeDataCapture(p, 3, 900);
        ASSERT_EQ(seen.fragments.size(), 3u);
        CLargeDataSerialiser receiver(&p.b, &p.types.marshaller);
        receiver.beginRead();
        p.a.broadcast(seen.headers[0].get());
        for (int32_t index : order) {
            p.a.broadcast(seen.fragments[size_t(index)].get());
            p.nextFrame();
            EXPECT_FALSE(receiver.isReadComplete());
            receiver.update();
        }
        EXPECT_TRUE(receiver.isReadComplete());
        EXPECT_FALSE(receiver.isReading());
        EXPECT_EQ(receiver.bytesReceived(), receiver.receiveSize());
        EXPECT_EQ(largeDataReceivedTags(receiver), (std::vector<int32_t>{0, 1, 2}));
        p.nextFrame();
        std::vector<int32_t> acknowledged;
        for (auto& ack : takeAll<paMessageFragmentAck>(p.a))
            acknowledged.push_back(ack->index);
        EXPECT_EQ(acknowledged, order);
    }
}

TEST(LargeDataTransfer, ObjectsComeOutInTheOrderTheyWereSerialised)
{
    Pair p;
    CLargeDataSerialiser sender(&p.a, &p.types.marshaller);
    CLargeDataSerialiser receiver(&p.b, &p.types.marshaller);
    receiver.beginRead();
    ASSERT_TRUE(sender.beginSerialise());
    const std::vector<int32_t> tags = {7, 3, 11, 0, 5};
    for (int32_t tag : tags)
        ASSERT_TRUE(sender.serialise(makeBlob(700 + size_t(tag), "an object's text", tag)));
    ASSERT_TRUE(sender.endSerialise());
    for (int32_t frame = 0; frame < 400 && !(sender.isSendComplete() && receiver.isReadComplete()); ++frame) {
        sender.update(); // the same network may carry both sides' messages
        receiver.update();
        p.nextFrame();
    }
    ASSERT_TRUE(sender.isSendComplete());
    ASSERT_TRUE(receiver.isReadComplete());
    EXPECT_EQ(receiver.receiveSize(), sender.sendSize());
    EXPECT_EQ(largeDataReceivedTags(receiver), tags);
    paCountedRef<CMessage> none;
    EXPECT_FALSE(receiver.receive(none)) << "every object was taken";
    receiver.endRead();
    EXPECT_TRUE(receiver.isReadComplete()) << "stays set";
    EXPECT_FALSE(receiver.receive(none));
}

TEST(LargeDataTransfer, ReceiveWithoutACompletedReadAnswersNothing)
{
    Pair p;
    CLargeDataSerialiser receiver(&p.b, &p.types.marshaller);
    paCountedRef<CMessage> object;
    EXPECT_FALSE(receiver.receive(object));
    receiver.beginRead();
    receiver.update();
    EXPECT_FALSE(receiver.receive(object));
    EXPECT_EQ(object.get(), nullptr);
}

// What a peer may claim: a header whose count does not fit its size, a
// fragment beyond the count or of the wrong size. Each is dropped and not
// acknowledged.
struct LargeDataPeerCase {
    const char* name;
    uint8_t headerCount;
    uint32_t headerSize;
    uint8_t fragmentIndex;
    int32_t fragmentSize;
};

TEST(LargeDataReceive, HeadersAndFragmentsThatDoNotFitAreDroppedUnacknowledged)
{
    const LargeDataPeerCase cases[] = {
        {"a count too small for the size", 2, 3000, 0, 1024},
        {"a count too large for the size", 4, 3000, 0, 1024},
        {"a size beyond 255 fragments", 255, 300'000, 0, 1024},
        {"an index beyond the count", 3, 3000, 3, 1024},
        {"a short fragment inside the block", 3, 3000, 0, 1000},
        {"a last fragment longer than the block's rest", 3, 3000, 2, 1024},
    };
    for (const LargeDataPeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        CLargeDataSerialiser receiver(&p.b, &p.types.marshaller);
        receiver.beginRead();
        paCountedRef<CMessage> header(new paMessageFragmentsHeader(c.headerCount, c.headerSize));
        p.a.broadcast(header.get());
        std::vector<uint8_t> bytes(size_t(c.fragmentSize), 0xAB);
        paCountedRef<CMessage> fragment(new paMessageFragment(c.fragmentIndex, bytes.data(), c.fragmentSize));
        p.a.broadcast(fragment.get());
        p.nextFrame();
        receiver.update();
        p.nextFrame();
        EXPECT_TRUE(takeAll<paMessageFragmentAck>(p.a).empty());
        EXPECT_EQ(receiver.bytesReceived(), 0);
        EXPECT_FALSE(receiver.isReadComplete());
        EXPECT_EQ(p.b.getError().errorCode, CPANetErrorInfo{}.errorCode);
    }
}

// A second header while fragments of the first are held: a held fragment
// whose size does not fit the new block at its index is dropped and comes
// again, so that the joined block holds only what its header announced.
TEST(LargeDataReceive, HeldFragmentsThatDoNotFitANewHeaderAreDropped)
{
    Pair p;
    CLargeDataSerialiser receiver(&p.b, &p.types.marshaller);
    receiver.beginRead();
    const auto sendToReceiver = [&](CMessage* message) {
        paCountedRef<CMessage> held(message);
        p.a.broadcast(held.get());
        p.nextFrame();
        receiver.update();
    };
    std::vector<uint8_t> bytes(1024, 0xAB);
    sendToReceiver(new paMessageFragmentsHeader(3, 3000));
    sendToReceiver(new paMessageFragment(1, bytes.data(), 1024));
    // The new block has 1,100 bytes: fragment 1 is 76 bytes of it.
    sendToReceiver(new paMessageFragmentsHeader(2, 1100));
    sendToReceiver(new paMessageFragment(0, bytes.data(), 1024));
    EXPECT_FALSE(receiver.isReadComplete()) << "fragment 1 of the new block has not come";
    sendToReceiver(new paMessageFragment(1, bytes.data(), 76));
    EXPECT_TRUE(receiver.isReadComplete());
    EXPECT_EQ(receiver.receiveSize(), 1100);
}

} // namespace
