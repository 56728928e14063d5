// The network string table: what a string costs the first time and after the
// peer has it, the blocks that keep two machines' indices apart, the
// snapshot, and a peer's or a writer's input that breaks the format.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/core/text/paString.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "tests/engine/panet/transport/network_string_table_test_peer.h"
#include "tests/support/value_coder_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Counts what a range coder would spend (log2 of each range, 8 bits a byte)
// and keeps the values, so that a reading twin can replay them.
class TableCountingCoder final : public tvtest::ValueCoderDouble {
public:
    explicit TableCountingCoder(int32_t mode) : ValueCoderDouble(mode) {}
    void codeValue(uint64_t* value, uint64_t n) override
    {
        bits += std::log2(double(n));
        if (mode() == kModeWrite) {
            values.push_back(*value);
        } else {
            *value = next < values.size() ? values[next++] : n; // running out is outside the format
            if (*value >= n) {
                *value = 0;
                failed = true;
            }
        }
    }
    void codeString(paString*, const paString*) override { failed = true; }
    int32_t size() const override { return int32_t(bits / 8); }

    double bits = 0;
    std::vector<uint64_t> values;
    size_t next = 0;
};

double costOf(paNetworkStringTable& table, const paString& s)
{
    TableCountingCoder coder(paStreamCoder::kModeWrite);
    table.writeString(s, coder);
    EXPECT_TRUE(coder.isOk());
    return coder.bits;
}

// A reader of what a writer coded.
paString readBack(paNetworkStringTable& table, const TableCountingCoder& written)
{
    TableCountingCoder reader(paStreamCoder::kModeRead);
    reader.values = written.values;
    paString s = table.readString(reader);
    EXPECT_TRUE(reader.isOk());
    return s;
}

TEST(NetworkStringTable, FirstUseCostsTheTextLaterUsesTheIndex)
{
    struct Row {
        int32_t length;
    };
    const Row rows[] = {{0}, {1}, {12}, {200}, {paNetworkStringTable::kMaxLength}};
    for (const Row& row : rows) {
        paNetworkStringTable table;
        table.setBlock(0, 2);
        const paString s = paString::fromChars(std::string(size_t(row.length), 'q').c_str(), row.length);
        const double first = 12 + 9 + 8.0 * (row.length + 1);
        EXPECT_DOUBLE_EQ(costOf(table, s), first) << row.length;
        // Until the peer acknowledges it, the text goes again.
        EXPECT_DOUBLE_EQ(costOf(table, s), first) << row.length;
        const int32_t index = table.indexOf(s);
        ASSERT_EQ(index, 0);
        // The peer's acknowledgement settles it (what update does with one).
        paNetworkStringTable peer;
        peer.setBlock(1, 2);
        TableCountingCoder coder(paStreamCoder::kModeWrite);
        table.writeString(s, coder);
        EXPECT_EQ(readBack(peer, coder), s);
        EXPECT_EQ(paNetworkStringTableTestPeer(peer).pendingAckCount(), 1);
        // A string received from the peer goes back by index alone.
        EXPECT_DOUBLE_EQ(costOf(peer, s), 21.0) << row.length;
    }
}

TEST(NetworkStringTable, BlocksKeepTheMachinesApart)
{
    paNetworkStringTable a;
    paNetworkStringTable b;
    a.setBlock(0, 2);
    b.setBlock(1, 2);
    EXPECT_EQ(b.base(), 2048);
    EXPECT_EQ(b.blockSize(), 2048);
    TableCountingCoder fromA(paStreamCoder::kModeWrite);
    TableCountingCoder fromB(paStreamCoder::kModeWrite);
    a.writeString(paString::fromCString("alpha"), fromA);
    b.writeString(paString::fromCString("beta"), fromB);
    EXPECT_EQ(a.indexOf(paString::fromCString("alpha")), 0);
    EXPECT_EQ(b.indexOf(paString::fromCString("beta")), 2048);
    EXPECT_EQ(readBack(b, fromA), paString::fromCString("alpha"));
    EXPECT_EQ(readBack(a, fromB), paString::fromCString("beta"));
    EXPECT_TRUE(a.entry(2048).settled);
    // An index nothing was received for reads as the empty string.
    TableCountingCoder unknown(paStreamCoder::kModeRead);
    unknown.values = {77, 0};
    EXPECT_EQ(a.readString(unknown), paString());
}

TEST(NetworkStringTable, UsedUpBlockFailsWithNoMemoryAndNeverOverlaps)
{
    paNetworkStringTable table;
    table.setBlock(1, 2);
    for (int32_t i = 0; i < 2048; ++i) {
        TableCountingCoder coder(paStreamCoder::kModeWrite);
        table.writeString(paString::fromCString(("s" + std::to_string(i)).c_str()), coder);
        ASSERT_TRUE(coder.isOk()) << i;
    }
    EXPECT_EQ(table.indexOf(paString::fromCString("s2047")), 4095);
    TableCountingCoder coder(paStreamCoder::kModeWrite);
    table.writeString(paString::fromCString("one too many"), coder);
    EXPECT_FALSE(coder.isOk());
    EXPECT_EQ(table.takeError(), uint32_t(NET_NO_MEMORY));
    EXPECT_EQ(table.indexOf(paString::fromCString("one too many")), -1);
    // Strings already in the table still code.
    EXPECT_DOUBLE_EQ(costOf(table, paString::fromCString("s5")), 12 + 9 + 8.0 * 3);
}

TEST(NetworkStringTable, InputOutsideTheFormatFailsTheCoder)
{
    struct Row {
        const char* why;
        std::vector<uint64_t> values; // index, n, then text bytes
    };
    const Row rows[] = {
        {"a length beyond any written text", {5, 256}},
        {"the largest length the range allows", {5, 511}},
        {"a text cut short", {5, 10, 'a', 'b'}},
        {"an index outside the table", {4096, 0}},
    };
    for (const Row& row : rows) {
        paNetworkStringTable table;
        table.setBlock(0, 2);
        TableCountingCoder coder(paStreamCoder::kModeRead);
        coder.values = row.values;
        table.readString(coder);
        EXPECT_FALSE(coder.isOk()) << row.why;
        EXPECT_EQ(table.entry(5).string, paString()) << row.why;
    }
    // The writer refuses a string whose length would wrap to "settled".
    paNetworkStringTable table;
    table.setBlock(0, 2);
    TableCountingCoder coder(paStreamCoder::kModeWrite);
    table.writeString(paString::fromChars(std::string(255, 'x').c_str(), 255), coder);
    EXPECT_FALSE(coder.isOk());
}

TEST(NetworkStringTable, PeerRewritingEveryIndexNeverStops)
{
    paNetworkStringTable table;
    table.setBlock(0, 2);
    for (int32_t round = 0; round < 3; ++round)
        for (uint64_t index = 0; index < 4096; ++index) {
            TableCountingCoder coder(paStreamCoder::kModeRead);
            const std::string text = std::to_string(round) + ":" + std::to_string(index);
            coder.values = {index, text.size() + 1};
            for (char c : text)
                coder.values.push_back(uint8_t(c));
            coder.values.push_back(0);
            EXPECT_EQ(table.readString(coder), paString::fromCString(text.c_str()));
            ASSERT_TRUE(coder.isOk());
        }
    EXPECT_EQ(table.indexOf(paString::fromCString("2:17")), 17);
    EXPECT_EQ(table.indexOf(paString::fromCString("1:17")), -1);
    EXPECT_EQ(table.takeError(), uint32_t(NET_SUCCESS));
}

TEST(NetworkStringTable, SnapshotHoldsEveryStringAndLoadsSettled)
{
    paNetworkStringTable host;
    host.setBlock(0, 2);
    paNetworkStringTable peer;
    peer.setBlock(1, 2);
    for (const char* s : {"zero", "one"})
        costOf(host, paString::fromCString(s));
    TableCountingCoder fromPeer(paStreamCoder::kModeWrite);
    peer.writeString(paString::fromCString("far"), fromPeer);
    readBack(host, fromPeer);

    std::vector<uint8_t> buffer(paNetworkStringTable::kSnapshotCapacity);
    int32_t length = 0;
    ASSERT_TRUE(host.writeSnapshot(buffer.data(), int32_t(buffer.size()), &length));
    const std::vector<uint8_t> expected = {3, 0, 0, 0, 5, 0, 'z', 'e', 'r', 'o', 0, 1, 0, 4, 0, 'o', 'n', 'e', 0,
                                           0, 8, 4, 0, 'f', 'a', 'r', 0};
    ASSERT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), expected);

    paNetworkStringTable joiner;
    joiner.setBlock(1, 2);
    ASSERT_TRUE(joiner.readSnapshot(buffer.data(), length));
    EXPECT_EQ(joiner.indexOf(paString::fromCString("one")), 1);
    EXPECT_EQ(joiner.indexOf(paString::fromCString("far")), 2048);
    EXPECT_TRUE(joiner.entry(0).settled);
    EXPECT_DOUBLE_EQ(costOf(joiner, paString::fromCString("zero")), 21.0);
}

TEST(NetworkStringTable, MalformedSnapshotLoadsNothing)
{
    struct Row {
        const char* why;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"no count", {1}},
        {"a record missing", {2, 0, 0, 0, 2, 0, 'a', 0}},
        {"an index outside the table", {1, 0, 0, 16, 2, 0, 'a', 0}},
        {"a length beyond the bytes", {1, 0, 3, 0, 200, 0, 'a', 0}},
        {"a length of zero", {1, 0, 3, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        paNetworkStringTable table;
        table.setBlock(0, 2);
        EXPECT_FALSE(table.readSnapshot(row.bytes.data(), int32_t(row.bytes.size()))) << row.why;
        EXPECT_EQ(table.indexOf(paString::fromCString("a")), -1) << row.why;
    }
}

} // namespace
