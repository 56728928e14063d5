// The developer sync protocol's outgoing frames byte for byte: the length
// and header, field encodings, chained buffers and sends in pieces.
#include "engine/panet/sync/detail/paSyncMessageWriter.h"
#include "tests/engine/panet/sync/fake_sync_server.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tvtest::SyncBytes;

// The frame size includes the 4-byte length prefix, so an empty message gives 13 bytes.
SyncBytes frameOf(paSyncMessageWriter& writer)
{
    SyncBytes out(size_t(writer.getFrameSize()));
    writer.copyFrame(out.data(), int32_t(out.size()));
    return out;
}

// Stands in for the socket: it notes the size of each piece and joins the bytes. Returning the
// full size tells the writer that the whole piece was taken.
struct PieceRecorder {
    std::vector<int32_t> pieces;
    SyncBytes bytes;
    static int32_t record(void* context, const void* data, int32_t size)
    {
        auto* self = static_cast<PieceRecorder*>(context);
        self->pieces.push_back(size);
        const auto* p = static_cast<const uint8_t*>(data);
        self->bytes.insert(self->bytes.end(), p, p + size);
        return size;
    }
};

TEST(SyncProtocol, EmptyBodyIsLengthNineAndHeader)
{
    paSyncMessageWriter heartbeat(35, 1, false);
    EXPECT_EQ(frameOf(heartbeat), (SyncBytes{9, 0, 0, 0, 35, 0, 0x01, 0x10, 0, 0, 0, 0, 0}));
    // Version in the low 12 bits, the flags 1 above them; reply expected.
    paSyncMessageWriter goodbye(2, 3, true);
    goodbye.writeU32(5);
    goodbye.writeU32(uint32_t(-2));
    // The length 17 is the 9 header bytes plus two 4-byte numbers; -2 goes out as FE FF FF FF.
    EXPECT_EQ(frameOf(goodbye),
              (SyncBytes{17, 0, 0, 0, 2, 0, 0x03, 0x10, 1, 8, 0, 0, 0, 5, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(SyncProtocol, AbsentTextIsCountZero)
{
    paSyncMessageWriter message(48, 1, false);
    message.writeString(nullptr);
    message.writeString("ab");
    message.writeU64(0x0102030405060708ull);
    const SyncBytes frame = frameOf(message);
    // Skips the 4-byte length and the 9-byte header to compare the body alone; the null text is
    // its first two zeros.
    EXPECT_EQ(SyncBytes(frame.begin() + 13, frame.end()),
              (SyncBytes{0, 0, 2, 0, 'a', 'b', 8, 7, 6, 5, 4, 3, 2, 1}));
}

// Bodies past the 243 bytes the first buffer holds chain 32768-byte buffers;
// each buffer goes in pieces of at most 512 bytes and the frame arrives whole.
TEST(SyncProtocol, LongBodiesChainBuffersAndGoInPieces)
{
    struct Case {
        int32_t body;
        int32_t buffers;
    };
    // 243 fills the first buffer and 244 starts a second. For 70000, the 69757 bytes left after
    // the first buffer need three more of 32768, four in all.
    for (const Case c : {Case{243, 1}, Case{244, 2}, Case{300, 2}, Case{70000, 4}}) {
        paSyncMessageWriter message(18, 2, true);
        std::vector<uint8_t> data(size_t(c.body));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7);
        message.writeBytes(data.data(), c.body);
        EXPECT_EQ(message.getBufferCount(), c.buffers) << c.body;
        PieceRecorder recorder;
        ASSERT_TRUE(message.send(&PieceRecorder::record, &recorder));
        ASSERT_EQ(recorder.bytes.size(), size_t(13 + c.body));
        EXPECT_EQ(tvtest::syncGetU32(recorder.bytes.data()), uint32_t(9 + c.body));
        EXPECT_EQ(tvtest::syncGetU32(recorder.bytes.data() + 9), uint32_t(c.body));
        EXPECT_EQ(SyncBytes(recorder.bytes.begin() + 13, recorder.bytes.end()), data) << c.body;
        for (int32_t piece : recorder.pieces)
            EXPECT_LE(piece, 512);
    }
}

TEST(SyncProtocol, CallerBufferNeverGrows)
{
    uint8_t buffer[20];
    paSyncMessageWriter fits(buffer, int32_t(sizeof buffer), 41, 3, true);
    fits.writeU32(1);
    fits.writeU16(2);
    fits.writeU8(3);
    // 13 bytes of prefix and header plus 4 + 2 + 1 fill the 20 exactly, which must still be
    // accepted.
    EXPECT_EQ(fits.getFrameSize(), 20);
    // 13 + 8 is 21, one byte too many, so the program must stop with this message. The statement
    // runs in a child process and therefore has its own buffer and writer.
    EXPECT_DEATH(
        {
            uint8_t small[20];
            paSyncMessageWriter over(small, int32_t(sizeof small), 41, 3, true);
            over.writeU64(1);
        },
        "outgrew");
}

} // namespace
