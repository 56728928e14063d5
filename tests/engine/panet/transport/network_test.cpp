// The network object: frame packets from the send queues (sequence numbers,
// whole packets and fragments, the unreliable drop), the receive side (held
// back packets, type names, malformed frames) and two networks talking over
// loopback connections.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/transport/LoopbackConnection.h"
#include "engine/panet/transport/detail/paNetworkBandwidthStats.h"
#include "engine/panet/transport/paSequenceNumbers.h"
#include "tests/engine/panet/transport/network_fixture.h"
#include "tests/engine/panet/transport/network_string_table_test_peer.h"
#include "tests/engine/panet/transport/network_test_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using nettest::Blob;
using nettest::makeBlob;
using nettest::RecordingConnection;

const paString kBlobName = paString::fromCString("netTestBlob");

// One network with a recording connection to the other machine.
struct Rig {
    nettest::Registry& registry;
    CNetwork network;
    RecordingConnection* connection;
    explicit Rig(nettest::Registry& r, int32_t self = 0)
        : registry(r), network(&r.marshaller, 2, false, new nettest::StubSession()), connection(new RecordingConnection(1 - self))
    {
        network.init(self);
        EXPECT_TRUE(network.addConnection(connection));
    }
    ~Rig()
    {
        network.deinit();
        delete connection;
    }
};

// The length of the packet one broadcast blob makes.
int32_t packetLength(nettest::Registry& r, size_t bytes, uint8_t pad)
{
    Rig rig(r);
    rig.network.setInhibitFragments(true);
    rig.network.broadcast(makeBlob(bytes, "text", 42, pad));
    rig.network.updateSend(0.016f);
    EXPECT_EQ(rig.connection->sent.size(), 1u);
    return rig.connection->sent.empty() ? 0 : int32_t(rig.connection->sent[0].bytes.size());
}

struct BlobSize {
    size_t bytes;
    uint8_t pad;
};

// A blob whose broadcast packet is exactly length bytes long.
BlobSize blobForPacket(nettest::Registry& r, int32_t length)
{
    for (size_t bytes = size_t(length) - 40; bytes < size_t(length); ++bytes)
        for (uint8_t pad = 0; pad < 8; ++pad)
            if (packetLength(r, bytes, pad) == length)
                return {bytes, pad};
    ADD_FAILURE() << "no blob makes a packet of " << length << " bytes";
    return {0, 0};
}

TEST(NetworkFrame, FrameWithNothingQueuedConsumesNoSequenceNumber)
{
    nettest::Registry r;
    for (int32_t self : {0, 1}) {
        Rig rig(r, self);
        rig.network.updateSend(0.016f);
        EXPECT_TRUE(rig.connection->sent.empty());
        EXPECT_EQ(CNetworkTestPeer(rig.network).frameCounter(), 0);
        rig.network.broadcast(makeBlob(3));
        rig.network.updateSend(0.016f);
        rig.network.updateSend(0.016f);
        rig.network.broadcast(makeBlob(3));
        rig.network.updateSend(0.016f);
        ASSERT_EQ(rig.connection->sent.size(), 2u);
        EXPECT_EQ(nettest::wordAt(rig.connection->sent[0].bytes, 0), makeSequenceNumber(1, self));
        EXPECT_EQ(nettest::wordAt(rig.connection->sent[1].bytes, 0), makeSequenceNumber(2, self));
        EXPECT_EQ(CNetworkTestPeer(rig.network).frameCounter(), 2);
    }
}

TEST(NetworkFrame, PacketsAbove1024BytesTravelAsFragments)
{
    nettest::Registry r;
    const BlobSize whole = blobForPacket(r, 1024);
    const BlobSize split = blobForPacket(r, 1025);
    struct Row {
        const char* why;
        BlobSize size;
        bool unicast;
        size_t packets;
    };
    const Row rows[] = {
        {"1,024 bytes go whole", whole, false, 1},
        {"1,025 bytes become five fragments", split, false, 5},
        {"a unicast packet is split alike", split, true, 5},
    };
    for (const Row& row : rows) {
        Rig sender(r, 0);
        Blob* blob = makeBlob(row.size.bytes, "text", 42, row.size.pad);
        paCountedRef<CMessage> keep(blob); // compared with what arrives
        ASSERT_TRUE(row.unicast ? sender.network.unicast(blob, 1) : sender.network.broadcast(blob));
        sender.network.updateSend(0.016f);
        const std::vector<RecordingConnection::Sent>& sent = sender.connection->sent;
        ASSERT_EQ(sent.size(), row.packets) << row.why;
        if (row.packets == 1) {
            EXPECT_EQ(sent[0].operation, RecordingConnection::kUnsequenced) << row.why;
            EXPECT_EQ(sent[0].bytes.size(), 1024u) << row.why;
        }
        for (size_t i = 0; row.packets > 1 && i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].operation, RecordingConnection::kReliable) << row.why;
            // Stateless: a stamp of zeros; each fragment its own sequence number.
            EXPECT_EQ(std::vector<uint8_t>(sent[i].bytes.begin() + 2, sent[i].bytes.begin() + 10),
                      std::vector<uint8_t>(8, 0));
            EXPECT_EQ(nettest::wordAt(sent[i].bytes, 0), makeSequenceNumber(int32_t(i) + 2, 0)) << row.why;
        }
        // The receiver joins the pieces and reads the blob back.
        Rig receiver(r, 1);
        for (const RecordingConnection::Sent& packet : sent)
            receiver.connection->incoming.push_back(packet.bytes);
        receiver.network.updateReceive(0.016f, Time{});
        EXPECT_EQ(receiver.network.getError().errorCode, uint32_t(NET_SUCCESS)) << row.why;
        paCountedRef<CMessage> message;
        int32_t from = -1;
        ASSERT_TRUE(receiver.network.takeMessage(kBlobName, message, from)) << row.why;
        const Blob* got = static_cast<Blob*>(message.get());
        EXPECT_EQ(from, 0);
        EXPECT_EQ(got->bytes, blob->bytes) << row.why;
        EXPECT_EQ(got->tag, 42);
        EXPECT_STREQ(got->text.c_str(), "text");
        EXPECT_EQ(CNetworkTestPeer(receiver.network).packetFragmentCount(), 0);
    }
}

TEST(NetworkFrame, UnreliablePacketAbove1024BytesIsDropped)
{
    nettest::Registry r;
    const BlobSize whole = blobForPacket(r, 1024);
    const BlobSize split = blobForPacket(r, 1025);
    for (bool unicast : {false, true}) {
        Rig rig(r);
        Blob* small = makeBlob(whole.bytes, "text", 42, whole.pad);
        unicast ? rig.network.unicastUnreliable(small, 1) : rig.network.broadcastUnreliable(small);
        rig.network.updateSend(0.016f);
        ASSERT_EQ(rig.connection->sent.size(), 1u);
        EXPECT_EQ(rig.connection->sent[0].operation, RecordingConnection::kUnreliable);
        Blob* large = makeBlob(split.bytes, "text", 42, split.pad);
        unicast ? rig.network.unicastUnreliable(large, 1) : rig.network.broadcastUnreliable(large);
        rig.network.updateSend(0.016f);
        rig.network.updateSend(0.016f);
        EXPECT_EQ(rig.connection->sent.size(), 1u) << "no fragment follows a dropped packet";
        EXPECT_EQ(rig.network.getError().errorCode, uint32_t(NET_SUCCESS));
    }
}

TEST(NetworkFrame, InhibitedFragmentsSendLargePacketsWhole)
{
    nettest::Registry r;
    Rig rig(r);
    rig.network.setInhibitFragments(true);
    rig.network.broadcastReliable(makeBlob(5000));
    rig.network.updateSend(0.016f);
    ASSERT_EQ(rig.connection->sent.size(), 1u);
    EXPECT_GT(rig.connection->sent[0].bytes.size(), 5000u);
    EXPECT_EQ(rig.connection->sent[0].operation, RecordingConnection::kReliable);
}

TEST(NetworkFrame, QueuesGoOutInTheirOrderWithTheirOperations)
{
    nettest::Registry r;
    Rig rig(r);
    rig.network.unicastStateless(makeBlob(1, "", 6), 1);
    rig.network.broadcastUnreliable(makeBlob(1, "", 5));
    rig.network.unicastUnreliable(makeBlob(1, "", 4), 1);
    rig.network.broadcastReliable(makeBlob(1, "", 3));
    rig.network.unicastReliable(makeBlob(1, "", 2), 1);
    rig.network.broadcast(makeBlob(1, "", 1));
    rig.network.unicast(makeBlob(1, "", 0), 1);
    paCountedRef<CMessage> stray(makeBlob(1));
    EXPECT_FALSE(rig.network.unicast(stray.get(), 2)) << "not a machine slot";
    rig.network.updateSend(0.016f);
    using C = RecordingConnection;
    const C::Operation expected[] = {C::kUnsequenced, C::kUnsequenced, C::kReliable, C::kReliable,
                                     C::kUnreliable,  C::kUnreliable,  C::kReliable};
    ASSERT_EQ(rig.connection->sent.size(), 7u);
    int32_t bytes = 0;
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(rig.connection->sent[i].operation, expected[i]) << i;
        bytes += int32_t(rig.connection->sent[i].bytes.size());
    }
    EXPECT_EQ(rig.network.statistics().totals().packets, 7);
    EXPECT_EQ(rig.network.statistics().totals().bytes, bytes);
    // The stateless packet carries no stamp (the stand-in's stamp is zero too).
    Rig receiver(r, 1);
    for (const C::Sent& packet : rig.connection->sent)
        receiver.connection->incoming.push_back(packet.bytes);
    receiver.network.updateReceive(0.016f, Time{});
    paCountedRef<CMessage> message;
    int32_t from = -1;
    for (int32_t tag = 0; tag < 7; ++tag) {
        ASSERT_TRUE(receiver.network.takeMessage(kBlobName, message, from));
        EXPECT_EQ(static_cast<Blob*>(message.get())->tag, tag);
    }
    EXPECT_FALSE(receiver.network.takeMessage(kBlobName, message, from));
    EXPECT_EQ(from, -1);
}

// Blobs hold at most 64 KB each, so a packet above it takes several.
TEST(NetworkFrame, PacketsUpToTheFormatsLimitTravelAsFragments)
{
    nettest::Registry r;
    struct Row {
        const char* why;
        int32_t reliableBlobs; // of 60,000 bytes, in one reliable broadcast packet
        int32_t defaultBlobs;  // and in one default broadcast packet
        bool fixedCapacity;    // of the receiver
    };
    const Row rows[] = {
        {"a packet of 180 KB", 3, 0, false},
        {"to a network of fixed capacity", 3, 0, true},
        {"the largest packet that codes", 4, 0, true},
        {"two large packets in one frame", 3, 2, false},
    };
    for (const Row& row : rows) {
        Rig sender(r, 0);
        int32_t tag = 0;
        for (int32_t i = 0; i < row.reliableBlobs; ++i)
            ASSERT_TRUE(sender.network.broadcastReliable(makeBlob(60000, "large", ++tag)));
        for (int32_t i = 0; i < row.defaultBlobs; ++i)
            ASSERT_TRUE(sender.network.broadcast(makeBlob(60000, "large", ++tag)));
        sender.network.updateSend(0.016f);
        EXPECT_EQ(sender.network.getError().errorCode, uint32_t(NET_SUCCESS)) << row.why;
        EXPECT_GT(sender.connection->sent.size(), 256u) << row.why << ": more pieces than 64 KB make";

        CNetwork receiver(&r.marshaller, 2, row.fixedCapacity, new nettest::StubSession());
        RecordingConnection* connection = new RecordingConnection(0);
        receiver.init(1);
        receiver.addConnection(connection);
        for (const RecordingConnection::Sent& packet : sender.connection->sent)
            connection->incoming.push_back(packet.bytes);
        receiver.updateReceive(0.016f, Time{});
        EXPECT_EQ(receiver.getError().errorCode, uint32_t(NET_SUCCESS)) << row.why;
        std::vector<int32_t> tags;
        paCountedRef<CMessage> message;
        int32_t from = -1;
        while (receiver.takeMessage(kBlobName, message, from)) {
            EXPECT_EQ(static_cast<Blob*>(message.get())->bytes.size(), 60000u) << row.why;
            tags.push_back(static_cast<Blob*>(message.get())->tag);
        }
        std::sort(tags.begin(), tags.end());
        std::vector<int32_t> expected(static_cast<size_t>(tag));
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(tags, expected) << row.why;
        EXPECT_EQ(CNetworkTestPeer(receiver).packetFragmentCount(), 0) << row.why;
        receiver.deinit();
        delete connection;
    }
}

// A transport that repeats packets: whatever order and number of copies the
// pieces of a packet arrive in, the packet is read once and nothing is left
// to age into an error.
TEST(NetworkReceive, CopiesOfPiecesAndGroupsAreReadOnce)
{
    nettest::Registry r;
    Rig sender(r, 0);
    sender.network.broadcast(makeBlob(3000, "copied", 7));
    sender.network.updateSend(0.016f);
    const std::vector<RecordingConnection::Sent> pieces = sender.connection->sent;
    const size_t n = pieces.size();
    ASSERT_GT(n, 3u);
    std::vector<size_t> all(n);
    std::iota(all.begin(), all.end(), size_t(0));
    std::vector<size_t> doubled;
    for (size_t i : all)
        doubled.insert(doubled.end(), {i, i});
    std::vector<size_t> twice = all;
    twice.insert(twice.end(), all.begin(), all.end());
    std::vector<size_t> shuffled = {n - 1, 0, n - 1};
    for (size_t i = 1; i + 1 < n; ++i)
        shuffled.insert(shuffled.end(), {i, 0});
    struct Row {
        const char* why;
        std::vector<std::vector<size_t>> frames; // the pieces that arrive in each frame
    };
    const Row rows[] = {
        {"every piece twice", {doubled}},
        {"the group twice in one frame", {twice}},
        {"the group again a frame later", {all, all}},
        {"a piece again once the group was joined", {all, {n - 1}}},
        {"out of order, with copies", {shuffled}},
    };
    for (const Row& row : rows) {
        Rig receiver(r, 1);
        int32_t received = 0;
        paCountedRef<CMessage> message;
        int32_t from = -1;
        for (int32_t frame = 0; frame < 30; ++frame) {
            if (size_t(frame) < row.frames.size())
                for (size_t i : row.frames[size_t(frame)])
                    receiver.connection->incoming.push_back(pieces[i].bytes);
            receiver.network.updateReceive(0.5f, Time{});
            while (receiver.network.takeMessage(kBlobName, message, from)) {
                EXPECT_EQ(static_cast<Blob*>(message.get())->tag, 7) << row.why;
                ++received;
            }
        }
        EXPECT_EQ(received, 1) << row.why;
        EXPECT_EQ(CNetworkTestPeer(receiver.network).packetFragmentCount(), 0) << row.why;
        EXPECT_EQ(receiver.network.getError().errorCode, uint32_t(NET_SUCCESS)) << row.why;
    }
}

TEST(NetworkReceive, HeldBackPacketTurnsIntoInvalidDataAfterTenSecondsOfFrameTime)
{
    nettest::Registry r;
    struct Row {
        int32_t refusedFrames; // frames of 0.5 s before the stamp is accepted
        uint32_t error;
        bool delivered;
    };
    const Row rows[] = {{0, NET_SUCCESS, true}, {19, NET_SUCCESS, true}, {20, NET_INVALID_DATA, false}};
    for (const Row& row : rows) {
        Rig sender(r, 0);
        sender.network.broadcast(makeBlob(8, "", 9));
        sender.network.updateSend(0.5f);
        Rig receiver(r, 1);
        receiver.connection->incoming.push_back(sender.connection->sent.at(0).bytes);
        nettest::stubOf(receiver.network).refuseStamps = true;
        paCountedRef<CMessage> message;
        int32_t from = -1;
        for (int32_t frame = 0; frame < row.refusedFrames; ++frame) {
            receiver.network.updateReceive(0.5f, Time{});
            EXPECT_FALSE(receiver.network.takeMessage(kBlobName, message, from));
            if (frame + 1 < row.refusedFrames) {
                // Still waiting: less than 10 s of frame time has passed.
                EXPECT_EQ(CNetworkTestPeer(receiver.network).incomingPacketCount(), 1) << frame;
                EXPECT_EQ(receiver.network.getError().errorCode, uint32_t(NET_SUCCESS)) << frame;
            }
        }
        nettest::stubOf(receiver.network).refuseStamps = false;
        receiver.network.updateReceive(0.5f, Time{});
        EXPECT_EQ(receiver.network.getError().errorCode, row.error) << row.refusedFrames;
        EXPECT_EQ(receiver.network.takeMessage(kBlobName, message, from), row.delivered) << row.refusedFrames;
    }
}

TEST(NetworkReceive, SixtyFifthTypeNameIsInvalidData)
{
    nettest::Registry r;
    for (int32_t names : {64, 65}) {
        Rig sender(r, 0);
        for (int32_t i = 0; i < names; ++i) {
            nettest::Named* named = new nettest::Named();
            named->name = paString::fromCString(("n" + std::to_string(i)).c_str());
            sender.network.broadcast(named);
        }
        sender.network.updateSend(0.016f);
        Rig receiver(r, 1);
        for (const RecordingConnection::Sent& packet : sender.connection->sent)
            receiver.connection->incoming.push_back(packet.bytes);
        receiver.network.updateReceive(0.016f, Time{});
        EXPECT_EQ(receiver.network.getError().errorCode, names == 64 ? uint32_t(NET_SUCCESS) : uint32_t(NET_INVALID_DATA));
        paCountedRef<CMessage> message;
        int32_t from = -1;
        EXPECT_TRUE(receiver.network.takeMessage(paString::fromCString("n63"), message, from));
        // Once an error is set, the receive step does nothing.
        receiver.connection->incoming.push_back(sender.connection->sent.at(0).bytes);
        receiver.network.updateReceive(0.016f, Time{});
        EXPECT_EQ(receiver.connection->incoming.size(), names == 64 ? 0u : 1u);
    }
}

TEST(NetworkReceive, MalformedFrameIsInvalidDataAndFilesNothing)
{
    nettest::Registry r;
    Rig sender(r, 0);
    sender.network.broadcast(makeBlob(40, "x", 1));
    sender.network.broadcast(makeBlob(40, "y", 2));
    sender.network.updateSend(0.016f);
    const std::vector<uint8_t> good = sender.connection->sent.at(0).bytes;
    struct Row {
        const char* why;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> tooMany = good;
    tooMany[10] = 0x01;
    tooMany[11] = 0x01; // 257 messages: more than a queue sends
    std::vector<uint8_t> lengthBeyond = good;
    lengthBeyond[14] = 0x10; // the coded block claims a megabyte
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    const Row rows[] = {
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
        {"more messages than a queue holds", tooMany},
        {"a block length beyond the packet", lengthBeyond},
        {"a block cut in half", truncated},
    };
    for (const Row& row : rows) {
        Rig receiver(r, 1);
        receiver.connection->incoming.push_back(row.bytes);
        receiver.network.updateReceive(0.016f, Time{});
        EXPECT_EQ(receiver.network.getError().errorCode, uint32_t(NET_INVALID_DATA)) << row.why;
        paCountedRef<CMessage> message;
        int32_t from = -1;
        EXPECT_FALSE(receiver.network.takeMessage(kBlobName, message, from)) << row.why;
    }
}

TEST(NetworkReceive, FullQueuesAndArraysAreNoMemory)
{
    nettest::Registry r;
    struct Row {
        const char* why;
        bool fixedCapacity;
        bool holdBack; // stamps refused: the packets wait in the incoming array
        int32_t packets;
        int32_t messagesEach;
        uint32_t error;
    };
    const Row rows[] = {
        {"256 packets fit the fixed incoming array", true, true, 256, 1, NET_SUCCESS},
        {"the 257th packet does not", true, true, 257, 1, NET_NO_MEMORY},
        {"a growing array takes it", false, true, 257, 1, NET_SUCCESS},
        {"256 messages fill a receive queue", false, false, 2, 128, NET_SUCCESS},
        {"the 257th message of a type does not fit", false, false, 3, 86, NET_NO_MEMORY},
    };
    for (const Row& row : rows) {
        Rig sender(r, 0);
        sender.network.setInhibitFragments(true);
        for (int32_t i = 0; i < row.messagesEach; ++i)
            sender.network.broadcast(makeBlob(0));
        sender.network.updateSend(0.016f);
        ASSERT_EQ(sender.connection->sent.size(), 1u) << row.why;
        CNetwork receiver(&r.marshaller, 2, row.fixedCapacity, new nettest::StubSession());
        receiver.init(1);
        nettest::stubOf(receiver).refuseStamps = row.holdBack;
        RecordingConnection* connection = new RecordingConnection(0);
        receiver.addConnection(connection);
        for (int32_t i = 0; i < row.packets; ++i)
            connection->incoming.push_back(sender.connection->sent[0].bytes);
        receiver.updateReceive(0.016f, Time{});
        EXPECT_EQ(receiver.getError().errorCode, row.error) << row.why;
        receiver.deinit();
        delete connection;
    }
}

TEST(NetworkReceive, IncompleteFragmentGroupAgesOut)
{
    nettest::Registry r;
    Rig sender(r, 0);
    sender.network.broadcast(makeBlob(3000));
    sender.network.updateSend(0.016f);
    ASSERT_GT(sender.connection->sent.size(), 2u);
    Rig receiver(r, 1);
    // Every piece but the last.
    for (size_t i = 0; i + 1 < sender.connection->sent.size(); ++i)
        receiver.connection->incoming.push_back(sender.connection->sent[i].bytes);
    for (int32_t frame = 0; frame < 19; ++frame)
        receiver.network.updateReceive(0.5f, Time{});
    EXPECT_EQ(CNetworkTestPeer(receiver.network).packetFragmentCount(), int32_t(sender.connection->sent.size()) - 1);
    EXPECT_EQ(receiver.network.getError().errorCode, uint32_t(NET_SUCCESS));
    receiver.network.updateReceive(0.5f, Time{});
    EXPECT_EQ(CNetworkTestPeer(receiver.network).packetFragmentCount(), 0);
    EXPECT_EQ(receiver.network.getError().errorCode, uint32_t(NET_INVALID_DATA));
}

TEST(NetworkSession, LoneMachineIsTheMaster)
{
    nettest::Registry r;
    struct Row {
        const char* why;
        int32_t self;
        int32_t master;
        bool peer;
        bool isMaster;
    };
    const Row rows[] = {
        {"alone, with another machine named master", 1, 0, false, true},
        {"alone, named master itself", 0, 0, false, true},
        {"with a peer that is the master", 1, 0, true, false},
        {"with a peer, named master itself", 0, 0, true, true},
    };
    for (const Row& row : rows) {
        RecordingConnection peer(1 - row.self);
        CNetwork network(&r.marshaller, 2, false, new nettest::StubSession());
        network.init(row.self);
        network.setSessionMasterId(row.master);
        if (row.peer) {
            ASSERT_TRUE(network.addConnection(&peer));
        }
        EXPECT_EQ(network.machineCount(), row.peer ? 2 : 1) << row.why;
        EXPECT_EQ(network.isMaster(), row.isMaster) << row.why;
        network.deinit();
    }
}

TEST(NetworkConnections, ConnectionIdsAndRemovalAreChecked)
{
    nettest::Registry r;
    CNetwork network(&r.marshaller, 2, false, new nettest::StubSession());
    network.init(0);
    RecordingConnection stranger(2);
    EXPECT_FALSE(network.addConnection(&stranger));
    EXPECT_EQ(network.machineCount(), 1);
    RecordingConnection* peer = new RecordingConnection(1);
    ASSERT_TRUE(network.addConnection(peer));
    EXPECT_EQ(network.machineCount(), 2);
    EXPECT_TRUE(network.hasConnection(0));
    EXPECT_TRUE(network.hasConnection(1));
    int32_t ids[CNetwork::kMaxMachines];
    EXPECT_EQ(network.getConnectedMachines(ids), 2);

    // Queued traffic for the machine and received messages from it go with it.
    network.unicastReliable(makeBlob(1), 1);
    network.removeConnection(peer);
    EXPECT_FALSE(network.hasConnection(1));
    ASSERT_TRUE(network.addConnection(peer));
    network.updateSend(0.016f);
    EXPECT_TRUE(peer->sent.empty());

    // A connection destroyed while held leaves its slot.
    delete peer;
    EXPECT_EQ(network.getConnection(1), nullptr);
    network.broadcast(makeBlob(1));
    network.updateSend(0.016f);
    network.updateReceive(0.016f, Time{});
    EXPECT_EQ(network.getError().errorCode, uint32_t(NET_SUCCESS));
}

TEST(NetworkConnections, ConnectionMovesToTheNetworkThatAddsItLast)
{
    nettest::Registry r;
    CNetwork first(&r.marshaller, 2, false, new nettest::StubSession());
    CNetwork second(&r.marshaller, 2, false, new nettest::StubSession());
    first.init(0);
    second.init(0);
    RecordingConnection* peer = new RecordingConnection(1);
    ASSERT_TRUE(first.addConnection(peer));
    ASSERT_TRUE(second.addConnection(peer));
    EXPECT_EQ(first.getConnection(1), nullptr);
    EXPECT_EQ(second.getConnection(1), peer);
    delete peer;
    EXPECT_EQ(second.getConnection(1), nullptr);
}

TEST(NetworkStringTableAcks, AcknowledgementsWaitForRoomInTheBroadcastQueue)
{
    nettest::Registry r;
    Rig sender(r, 0);
    constexpr int32_t kTexts = 200;
    for (int32_t i = 0; i < kTexts; ++i)
        sender.network.broadcast(makeBlob(0, ("t" + std::to_string(i)).c_str(), i));
    sender.network.updateSend(0.016f);
    Rig receiver(r, 1);
    for (const RecordingConnection::Sent& packet : sender.connection->sent)
        receiver.connection->incoming.push_back(packet.bytes);
    for (int32_t i = 0; i < CNetwork::kQueueCapacity - 6; ++i)
        receiver.network.broadcast(makeBlob(0));
    receiver.network.updateReceive(0.016f, Time{});
    EXPECT_EQ(receiver.network.broadcastRoom(), 0);
    EXPECT_EQ(paNetworkStringTableTestPeer(receiver.network.stringTable()).pendingAckCount(), kTexts - 6);
    int32_t frames = 1;
    while (paNetworkStringTableTestPeer(receiver.network.stringTable()).pendingAckCount() > 0 && frames < 10) {
        receiver.network.updateSend(0.016f);
        receiver.network.updateReceive(0.016f, Time{});
        ++frames;
    }
    EXPECT_EQ(frames, 1 + (kTexts - 6 + paNetworkStringTable::kMaxAcksPerFrame - 1) /
                              paNetworkStringTable::kMaxAcksPerFrame);
    EXPECT_EQ(receiver.network.getError().errorCode, uint32_t(NET_SUCCESS));
    // The acknowledgements settle the sender's entries.
    receiver.network.updateSend(0.016f);
    for (const RecordingConnection::Sent& packet : receiver.connection->sent)
        sender.connection->incoming.push_back(packet.bytes);
    sender.network.updateReceive(0.016f, Time{});
    for (int32_t i = 0; i < kTexts; ++i)
        EXPECT_TRUE(sender.network.stringTable().entry(i).settled) << i;
    EXPECT_FALSE(sender.network.stringTable().entry(kTexts).settled);
}

// Two networks joined by loopback connections with the default latency,
// jitter and late arrivals.
struct NetworkPair {
    nettest::Registry registry;
    CNetwork a{&registry.marshaller, 2, false, new nettest::StubSession()};
    CNetwork b{&registry.marshaller, 2, false, new nettest::StubSession()};
    LoopbackConnection* toB = new LoopbackConnection(0);
    LoopbackConnection* toA = new LoopbackConnection(1);
    int64_t frame = 0;
    NetworkPair()
    {
        LoopbackConnection::bind(toB, toA);
        a.init(0);
        b.init(1);
        EXPECT_TRUE(a.addConnection(toB));
        EXPECT_TRUE(b.addConnection(toA));
    }
    ~NetworkPair()
    {
        a.deinit();
        b.deinit();
        delete toB;
        delete toA;
    }
    void step()
    {
        constexpr float kDt = 1.0f / 60;
        ++frame;
        for (CNetwork* n : {&a, &b}) {
            n->updateSend(kDt);
            n->updateReceive(kDt, Time{frame * 16667});
        }
    }
    // Steps until done() or a deadline of frames (simulated time, not wall time).
    template <class Done>
    bool stepUntil(Done done, int32_t deadline = 600)
    {
        for (int32_t i = 0; i < deadline; ++i) {
            if (done())
                return true;
            step();
        }
        return done();
    }
};

struct Received {
    int32_t tag;
    int32_t sender;
    std::vector<uint8_t> bytes;
    std::string text;
};

void collect(CNetwork& network, std::vector<Received>& out)
{
    paCountedRef<CMessage> message;
    int32_t from = -1;
    while (network.takeMessage(kBlobName, message, from)) {
        const Blob* blob = static_cast<Blob*>(message.get());
        out.push_back({blob->tag, from, blob->bytes, blob->text.c_str()});
    }
}

TEST(NetworkLoopback, TwoMachinesExchangeMessagesBothWays)
{
    NetworkPair p;
    std::vector<Received> atA;
    std::vector<Received> atB;
    // Reliable broadcasts keep their order; a large one travels in pieces.
    for (int32_t tag = 1; tag <= 5; ++tag) {
        p.a.broadcastReliable(makeBlob(size_t(tag) * 10, "from a", tag));
        p.b.unicastReliable(makeBlob(3, "from b", 100 + tag), 0);
        p.step();
    }
    p.a.broadcastReliable(makeBlob(5000, "large", 6));
    ASSERT_TRUE(p.stepUntil([&] {
        collect(p.a, atA);
        collect(p.b, atB);
        return atA.size() == 5 && atB.size() == 6;
    }));
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(atB[size_t(i)].tag, i + 1);
        EXPECT_EQ(atB[size_t(i)].sender, 0);
        EXPECT_EQ(atB[size_t(i)].bytes.size(), i < 5 ? size_t(i + 1) * 10 : 5000u);
        EXPECT_EQ(atB[size_t(i)].bytes.back(), uint8_t((atB[size_t(i)].bytes.size() - 1) * 31 + 7));
    }
    EXPECT_EQ(atB[5].text, "large");
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(atA[size_t(i)].tag, 101 + i);
        EXPECT_EQ(atA[size_t(i)].sender, 1);
        EXPECT_EQ(atA[size_t(i)].text, "from b");
    }
    EXPECT_EQ(p.a.getError().errorCode, uint32_t(NET_SUCCESS));
    EXPECT_EQ(p.b.getError().errorCode, uint32_t(NET_SUCCESS));

    // The peer acknowledged the texts: they now travel as indices alone.
    const int32_t index = p.a.stringTable().indexOf(paString::fromCString("from a"));
    ASSERT_GE(index, 0);
    ASSERT_TRUE(p.stepUntil([&] { return p.a.stringTable().entry(index).settled; }));
    EXPECT_EQ(paNetworkStringTableTestPeer(p.b.stringTable()).pendingAckCount(), 0);
    p.a.broadcast(makeBlob(0, "from a", 7));
    ASSERT_TRUE(p.stepUntil([&] {
        collect(p.b, atB);
        return atB.size() == 7;
    }));
    EXPECT_EQ(atB[6].text, "from a");
}

TEST(NetworkLoopback, DeinitAndInitStartAgain)
{
    NetworkPair p;
    p.a.forceErrorState();
    EXPECT_EQ(p.a.getError().errorCode, uint32_t(NET_API_CALL_FAILURE));
    p.a.broadcast(makeBlob(1));
    p.step();
    p.a.deinit();
    EXPECT_EQ(p.a.participantId(), -1);
    EXPECT_EQ(p.a.getConnection(1), nullptr);
    p.a.init(0);
    EXPECT_EQ(p.a.getError().errorCode, uint32_t(NET_SUCCESS));
    EXPECT_EQ(CNetworkTestPeer(p.a).frameCounter(), 0);
    ASSERT_TRUE(p.a.addConnection(p.toB));
    p.a.broadcast(makeBlob(2, "again", 3));
    std::vector<Received> atB;
    ASSERT_TRUE(p.stepUntil([&] {
        collect(p.b, atB);
        return !atB.empty();
    }));
    EXPECT_EQ(atB[0].tag, 3);
    EXPECT_EQ(atB.size(), 1u) << "the message queued while in error was cleared";
}

} // namespace
