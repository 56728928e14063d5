// Network statistics: per-minute rollover, and the rows flushed into an
// analytics receiver (one per type sent, then "TOTAL").
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/transport/detail/paNetworkBandwidthStats.h"
#include "engine/panet/transport/analytics/paAnalyticsRow.h"
#include "tests/engine/panet/transport/analytics_row_test_peer.h"
#include "tests/engine/panet/transport/network_bandwidth_stats_test_peer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A receiver's rows, each field the report writes as "kind:value".
using Fields = std::map<std::string, std::string>;

struct Receiver {
    std::vector<std::unique_ptr<paAnalyticsRow>> rows;
    static paAnalyticsRow* newRow(void* user)
    {
        Receiver* receiver = static_cast<Receiver*>(user);
        receiver->rows.push_back(std::make_unique<paAnalyticsRow>());
        return receiver->rows.back().get();
    }
    std::vector<Fields> fields() const
    {
        std::vector<Fields> out;
        for (const auto& row : rows) {
            Fields f;
            for (const char* name : {"__ROWTYPE", "packetType", "numberSent", "totalBytes", "durationInSeconds"}) {
                const paString key = paString::fromCString(name);
                if (const paString* text = paAnalyticsRowTestPeer(*row).findString(key))
                    f[name] = std::string("s:") + text->c_str();
                if (const float* number = paAnalyticsRowTestPeer(*row).findNumber(key)) {
                    char value[32];
                    snprintf(value, sizeof value, "n:%g", double(*number));
                    f[name] = value;
                }
            }
            out.push_back(f);
        }
        return out;
    }
};

Fields usage(const char* type, int32_t count, int32_t bytes, const char* seconds)
{
    return {{"__ROWTYPE", "s:BandwidthUsage"},
            {"packetType", std::string("s:") + type},
            {"numberSent", "n:" + std::to_string(count)},
            {"totalBytes", "n:" + std::to_string(bytes)},
            {"durationInSeconds", std::string("n:") + seconds}};
}

Fields total(int32_t packets, int32_t bytes, const char* seconds)
{
    return {{"packetType", "s:TOTAL"},
            {"numberSent", "n:" + std::to_string(packets)},
            {"totalBytes", "n:" + std::to_string(bytes)},
            {"durationInSeconds", std::string("n:") + seconds}};
}

TEST(NetworkStats, MinuteRollover)
{
    struct Case {
        int32_t ticks;
        float step;
        int32_t minuteNumber;
        float minuteSeconds;
        float totalSeconds;
    } cases[] = {
        {130, 1.0f, 2, 10.0f, 130.0f},
        {60, 1.0f, 0, 60.0f, 60.0f}, // a full minute is counted at the next tick
        {61, 1.0f, 1, 1.0f, 61.0f},
        {3, 45.0f, 1, 75.0f, 135.0f}, // one rollover per tick at most
        {0, 1.0f, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        paNetworkBandwidthStats stats(nullptr);
        for (int32_t i = 0; i < c.ticks; ++i)
            stats.tick(c.step);
        EXPECT_EQ(paNetworkBandwidthStatsTestPeer(stats).minuteNumber(), c.minuteNumber) << c.ticks << " x " << c.step;
        EXPECT_FLOAT_EQ(stats.minute().seconds, c.minuteSeconds) << c.ticks << " x " << c.step;
        EXPECT_FLOAT_EQ(stats.totals().seconds, c.totalSeconds) << c.ticks << " x " << c.step;
        EXPECT_FLOAT_EQ(stats.frame().seconds, c.totalSeconds) << c.ticks << " x " << c.step;
    }
}

TEST(NetworkStats, RolloverClearsOnlyTheMinute)
{
    paNetworkBandwidthStats stats(nullptr);
    stats.recordPacket(100);
    stats.recordType(3, 40);
    for (int32_t i = 0; i < 60; ++i)
        stats.tick(1.0f);
    EXPECT_EQ(stats.minute().packets, 1);
    stats.tick(1.0f);
    EXPECT_EQ(paNetworkBandwidthStatsTestPeer(stats).minuteNumber(), 1);
    EXPECT_EQ(stats.minute().packets, 0);
    EXPECT_EQ(stats.minute().bytes, 0);
    EXPECT_EQ(stats.minute().perType.getCount(), 0);
    for (const paNetworkBandwidthStats::Counters* block : {&stats.totals(), &stats.frame()}) {
        EXPECT_EQ(block->packets, 1);
        EXPECT_EQ(block->bytes, 100);
        ASSERT_EQ(block->perType.getCount(), 4);
        EXPECT_EQ(block->perType[3].count, 1);
        EXPECT_EQ(block->perType[3].bytes, 40);
        EXPECT_EQ(block->perType[1].count, 0); // grown with zeroed counts
    }
    stats.reset();
    EXPECT_EQ(paNetworkBandwidthStatsTestPeer(stats).minuteNumber(), 1);
    EXPECT_EQ(stats.totals().packets, 0);
    EXPECT_EQ(stats.totals().perType.getCount(), 0);
    EXPECT_EQ(stats.totals().seconds, 0.0f);
    stats.clear();
    EXPECT_EQ(paNetworkBandwidthStatsTestPeer(stats).minuteNumber(), 0);
}

TEST(NetworkStats, ReportRows)
{
    CMarshallingRegistrar registrar;
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        registrar.registerMessageType(name, nullptr, nullptr);
    CMarshaller marshaller;
    ASSERT_TRUE(marshaller.build(nullptr, &registrar));

    struct Case {
        const char* what;
        void (*record)(paNetworkBandwidthStats&);
        std::vector<Fields> rows;
    } cases[] = {
        {"nothing coded", [](paNetworkBandwidthStats&) {}, {total(0, 0, "0")}},
        {"packets only",
         [](paNetworkBandwidthStats& s) {
             s.recordPacket(100);
             s.tick(0.5f);
         },
         {total(1, 100, "0.5")}},
        {"types in index order, a type beyond the marshaller's unnamed",
         [](paNetworkBandwidthStats& s) {
             s.recordType(7, 4);
             s.recordType(2, 30);
             s.recordType(0, 10);
             s.recordType(2, 5);
             s.recordPacket(100);
             s.recordPacket(50);
             s.tick(1.5f);
         },
         {usage("Alpha", 1, 10, "1.5"), usage("Gamma", 2, 35, "1.5"), usage("", 1, 4, "1.5"), total(2, 150, "1.5")}},
    };
    for (const Case& c : cases) {
        paNetworkBandwidthStats stats(&marshaller);
        c.record(stats);
        Receiver receiver;
        stats.report(&Receiver::newRow, &receiver);
        EXPECT_EQ(receiver.fields(), c.rows) << c.what;
    }
}

TEST(NetworkStats, ReceiverWithoutRoomGetsNoRows)
{
    paNetworkBandwidthStats stats(nullptr);
    stats.recordType(0, 1);
    stats.report([](void*) -> paAnalyticsRow* { return nullptr; }, nullptr);
}

} // namespace
