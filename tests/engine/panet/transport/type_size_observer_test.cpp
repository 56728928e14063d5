// The type-size observer charges each object's coded bytes to its type, in
// full at every level of nesting, through the marshaller's begin and end.
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/transport/detail/paNetworkBandwidthStats.h"
#include "engine/panet/transport/paPacketFragment.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paStreamCoder.h"
#include "engine/panet/transport/detail/paTypeSizeObserver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A writing coder whose size is one per coded value and one per byte.
class SizeCountingCoder final : public paStreamCoder {
public:
    void codeBytes(void*, int32_t count) override { coded += count; }
    void codeValue(uint64_t*, uint64_t) override { ++coded; }
    void codeString(paString*, const paString*) override { ++coded; }
    void forward(void* bytes, int32_t count) override { codeBytes(bytes, count); }
    int32_t mode() const override { return kModeWrite; }
    int32_t size() const override { return coded; }
    bool isOk() const override { return true; }
    void setFailed() override {}
    int32_t coded = 0;
};

struct Event {
    int32_t begin; // a type index, or -1 for an end
    int32_t sizeBefore;
};

TEST(TypeSizeObserver, NestedObjectsCountInFull)
{
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<paNetworkBandwidthStats::TypeCount> expected; // by type index
    } cases[] = {
        {"one object", {{3, 0}, {-1, 10}}, {{0, 0}, {0, 0}, {0, 0}, {1, 10}}},
        {"an object inside another", {{1, 2}, {2, 4}, {-1, 9}, {-1, 12}}, {{0, 0}, {1, 10}, {1, 5}}},
        {"two of one type", {{0, 0}, {-1, 6}, {0, 6}, {-1, 13}}, {{2, 13}}},
        {"a type inside itself", {{0, 0}, {0, 1}, {-1, 3}, {-1, 4}}, {{2, 6}}},
    };
    for (const Case& c : cases) {
        SizeCountingCoder coder;
        paNetworkBandwidthStats stats(nullptr);
        paTypeSizeObserver observer(&coder, &stats);
        for (const Event& e : c.events) {
            coder.coded = e.sizeBefore;
            if (e.begin >= 0)
                observer.typeBegin(e.begin);
            else
                observer.typeEnd();
        }
        EXPECT_EQ(observer.depth(), 0) << c.what;
        const paGrowArray<paNetworkBandwidthStats::TypeCount>& perType = stats.totals().perType;
        ASSERT_EQ(perType.getCount(), int32_t(c.expected.size())) << c.what;
        for (int32_t i = 0; i < perType.getCount(); ++i) {
            EXPECT_EQ(perType[i].count, c.expected[size_t(i)].count) << c.what << ", type " << i;
            EXPECT_EQ(perType[i].bytes, c.expected[size_t(i)].bytes) << c.what << ", type " << i;
        }
    }
}

// Through the marshaller: two fragments of one frame, each its index (one
// value), four fields and its data.
TEST(TypeSizeObserver, FrameOfTwoMessagesOfOneType)
{
    CMarshallingRegistrar registrar;
    registrar.registerMessageType("Other", nullptr, nullptr);
    paPacketFragment::registerType(registrar);
    CMarshaller marshaller;
    ASSERT_TRUE(marshaller.build(nullptr, &registrar));

    SizeCountingCoder coder;
    paNetworkBandwidthStats stats(&marshaller);
    paTypeSizeObserver observer(&coder, &stats);
    paSerialiser s(&coder, &marshaller, coder.mode());
    s.setObserver(&observer);
    std::vector<uint8_t> bytes(300, 9);
    paMessageBuffer* source = paMessageBuffer::makeForReading(bytes.data(), int32_t(bytes.size()));
    for (uint16_t i = 0; i < 2; ++i) {
        paPacketFragment* piece = new paPacketFragment(*source, 5, i, 2);
        paMarshalObject* object = piece;
        EXPECT_TRUE(marshaller.serialiseTyped(s, &object));
        paReleasable::destroy(object);
    }
    paMessageBuffer::destroy(source);
    ASSERT_EQ(stats.totals().perType.getCount(), 2);
    EXPECT_EQ(stats.totals().perType[1].count, 2);
    EXPECT_EQ(stats.totals().perType[1].bytes, (1 + 4 + 256) + (1 + 4 + 44));
    EXPECT_EQ(stats.frame().perType[1].bytes, stats.totals().perType[1].bytes);
    EXPECT_EQ(stats.totals().perType[0].count, 0);
}

} // namespace
