/*
 * Checks the blob decoder on raw LZMA1 streams that start with a five-byte header: one byte for
 * the coding settings and four for the dictionary size. Generated data is packed, decoded and
 * compared, then the same kind of stream is cut short, given bad headers or corrupted, to see that
 * errors are reported and nothing lands beyond the output. The last part runs the decoder and a
 * plain copy as jobs, where failure comes back through a flag the job is given.
 */
#include "engine/asset/blob/paBlobDecompression.h"
#include "tools/blobpack/blobpack.h"

#include <gtest/gtest.h>

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/engine/asset/blob_test_support.h"

namespace {

using blobtest::compressible;
using blobtest::noise;

// Decodes the stream into an output of the data's size, with one byte of
// slack after it that must stay untouched, and compares.
void expectDecodesTo(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out(data.size() + 1, 0xEE);
    // A fatal assertion leaves only this helper; the calling test carries on after it.
    ASSERT_EQ(paBlobDecompress(packed.data(), uint32_t(packed.size()), out.data(), uint32_t(data.size())),
              kBlobDecodeOk);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << "the output differs from the data";
    EXPECT_EQ(out.back(), 0xEE) << "written past the output";
}

// Apart from the one-byte case, the sizes are several times the dictionary, so the encoder's
// window moves on many times: 100000 bytes against 4096, for example.
struct DecodeCase {
    const char* label;
    uint32_t lc, lp, pb, dictionary;
    size_t size;
};

class BlobDecompression : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BlobDecompression, RoundTripIsExact)
{
    const DecodeCase& c = GetParam();
    blobpack::Options options;
    options.lc = c.lc;
    options.lp = c.lp;
    options.pb = c.pb;
    options.dictionarySize = c.dictionary;
    std::vector<uint8_t> data = compressible(c.size, 7);
    // A stretch of noise so that literals of every context occur.
    const std::vector<uint8_t> tail = noise(c.size / 4, 3);
    // For 100000 bytes this overwrites 25000 bytes from position 50000. Half plus a quarter never
    // passes the end, and for a size of 1 both divisions give 0, so nothing is copied.
    std::copy(tail.begin(), tail.end(), data.begin() + std::ptrdiff_t(c.size / 2));
    std::vector<uint8_t> packed;
    ASSERT_TRUE(blobpack::encodeLzma(data.data(), data.size(), options, &packed));
    // The three settings share one byte. With lc 3, lp 0 and pb 2 it is (2 * 5 + 0) * 9 + 3 = 93.
    ASSERT_EQ(packed[0], (c.pb * 5 + c.lp) * 9 + c.lc);
    expectDecodesTo(packed, data);
}

INSTANTIATE_TEST_SUITE_P(Settings, BlobDecompression,
                         ::testing::Values(DecodeCase{"lc3_lp0_pb2_dict4k", 3, 0, 2, 4096, 100000},
                                           DecodeCase{"lc3_lp0_pb2_dict8k", 3, 0, 2, 8192, 300000},
                                           DecodeCase{"lc0_lp3_pb0_dict8k", 0, 3, 0, 8192, 50000},
                                           DecodeCase{"lc4_lp0_pb4_dict32k", 4, 0, 4, 32768, 200000},
                                           DecodeCase{"tiny", 3, 0, 2, 4096, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// Returns the packed stream and hands the plain data back through the pointer. It checks with
// EXPECT because a fatal assertion cannot be used in a function that returns a value.
std::vector<uint8_t> packedSample(size_t n, std::vector<uint8_t>* data)
{
    *data = compressible(n, 11);
    std::vector<uint8_t> packed;
    blobpack::Options options;
    EXPECT_TRUE(blobpack::encodeLzma(data->data(), data->size(), options, &packed));
    return packed;
}

// The raw liblzma encoder ends an LZMA1 stream with an end marker. The decoder is told the output
// size and so does not need the marker, but it must accept it. The encoder writes no header, so
// the test builds one by hand.
TEST(BlobDecompression, StreamWithEndMarkerDecodes)
{
    const std::vector<uint8_t> data = compressible(20000, 5);
    lzma_options_lzma o;
    lzma_lzma_preset(&o, 6);
    o.lc = 3;
    o.lp = 0;
    o.pb = 2;
    o.dict_size = 8192;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<uint8_t> packed(5 + data.size() * 2);
    packed[0] = (2 * 5 + 0) * 9 + 3;
    const uint32_t dictionary = 8192;
    memcpy(&packed[1], &dictionary, 4);
    // Both input and output for the encoder: it starts writing behind the header and leaves the
    // total length here, header included.
    size_t outPos = 5;
    ASSERT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), packed.data(), &outPos,
                                     packed.size()),
              LZMA_OK);
    packed.resize(outPos);
    expectDecodesTo(packed, data);
}

TEST(BlobDecompression, FailuresAreReported)
{
    std::vector<uint8_t> data;
    const std::vector<uint8_t> packed = packedSample(50000, &data);
    // The 100 spare bytes keep the oversized request below inside real memory, even if the decoder
    // fills all it was told it had.
    std::vector<uint8_t> out(data.size() + 100);
    const uint32_t n = uint32_t(data.size());

    // A stream cut short cannot fill the output.
    EXPECT_NE(paBlobDecompress(packed.data(), uint32_t(packed.size() / 2), out.data(), n), kBlobDecodeOk);
    // An output larger than the stream's content.
    EXPECT_NE(paBlobDecompress(packed.data(), uint32_t(packed.size()), out.data(), n + 100), kBlobDecodeOk);
    // No room for the header.
    EXPECT_EQ(paBlobDecompress(packed.data(), 4, out.data(), n), kBlobDecodeBadHeader);

    std::vector<uint8_t> bad = packed;
    // The largest valid settings byte is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the first that
    // cannot be split into settings. The next case splits correctly, but 3 + 2 is over the limit
    // of 4 for lc + lp, hence the different error.
    bad[0] = 225;
    EXPECT_EQ(paBlobDecompress(bad.data(), uint32_t(bad.size()), out.data(), n), kBlobDecodeBadHeader);
    bad[0] = (2 * 5 + 2) * 9 + 3; // lc 3 + lp 2
    EXPECT_EQ(paBlobDecompress(bad.data(), uint32_t(bad.size()), out.data(), n), kBlobDecodeBadOptions);

    // A dictionary beyond the cap fails when the output is large enough to need it...
    bad = packed;
    const uint32_t huge = 64u << 20;
    memcpy(&bad[1], &huge, 4);
    EXPECT_EQ(paBlobDecompress(bad.data(), uint32_t(bad.size()), out.data(), n), kBlobDecodeDictionary);
}

TEST(BlobDecompression, DictionaryIsCutToTheOutput)
{
    // ...but a small output never needs more than its own size.
    const std::vector<uint8_t> data = compressible(3000, 2);
    blobpack::Options options;
    std::vector<uint8_t> packed;
    ASSERT_TRUE(blobpack::encodeLzma(data.data(), data.size(), options, &packed));
    const uint32_t huge = 64u << 20;
    // The same 64 MiB header that fails for 50000 bytes of output must work here, as no match can
    // reach back further than the 3000 bytes written.
    memcpy(&packed[1], &huge, 4);
    expectDecodesTo(packed, data);
}

TEST(BlobDecompression, CorruptStreamsNeverWritePastTheOutput)
{
    std::vector<uint8_t> data;
    const std::vector<uint8_t> packed = packedSample(40000, &data);
    std::vector<uint8_t> out(data.size() + 64);
    // Starts behind the header so that only coded data is hit, and flips a byte every 97 to keep
    // the run short.
    for (size_t i = 5; i < packed.size(); i += 97) {
        std::vector<uint8_t> bad = packed;
        bad[i] ^= 0x5A;
        std::fill(out.begin(), out.end(), 0xCC);
        // The result is ignored on purpose: the stream carries no checksum, so a flipped byte may
        // decode to wrong data without an error. Only the 64 guard bytes are checked.
        paBlobDecompress(bad.data(), uint32_t(bad.size()), out.data(), uint32_t(data.size()));
        for (size_t k = data.size(); k < out.size(); ++k)
            ASSERT_EQ(out[k], 0xCC) << "flip at " << i;
    }
}

} // namespace

// ---- The job kernels, through the job system ------------------------------------

#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"

namespace {

// Pushes a job of the named type on queue 0 and waits for it.
void runJob(const char* type, void* in, int32_t inSize, void* out, int32_t outSize, int32_t* flag)
{
    // Types are looked up by name, so they have to be registered before find. The flag travels as
    // an address inside the job's parameter and has to stay alive until deleteJob returns.
    paJobType::registerAll();
    const paJobType* found = paJobType::find(type);
    ASSERT_NE(found, nullptr) << type;
    CJobManager* manager = blobtest::jobManager();
    CJob* job = manager->createJob();
    if (flag)
        job->setTypeWithParam(found, reinterpret_cast<paJobWord>(flag));
    else
        job->setType(found);
    ASSERT_GE(job->addInput(in, inSize), 0);
    ASSERT_GE(job->addOutput(out, outSize), 0);
    manager->getDefaultJobQueue(0)->pushJob(job, 0);
    manager->deleteJob(job); // waits for it
}

TEST(BlobDecompressionJob, UnpacksAndReportsFailure)
{
    std::vector<uint8_t> data;
    std::vector<uint8_t> packed = packedSample(100000, &data);
    std::vector<uint8_t> out(data.size());
    int32_t flag = 0;
    runJob("paBlobDecompression_job_", packed.data(), int32_t(packed.size()), out.data(), int32_t(out.size()), &flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(out, data);

    // A third of the stream cannot fill the unchanged output, so the kernel must set the flag,
    // which the good run left at 0.
    packed.resize(packed.size() / 3);
    runJob("paBlobDecompression_job_", packed.data(), int32_t(packed.size()), out.data(), int32_t(out.size()), &flag);
    EXPECT_EQ(flag, 1);
}

TEST(BlobMemcpyJob, CopiesTheOutputSize)
{
    std::vector<uint8_t> in = noise(300, 1), out(200, 0);
    runJob("paBlobMemcpy_job_", in.data(), 300, out.data(), 200, nullptr);
    EXPECT_EQ(out, std::vector<uint8_t>(in.begin(), in.begin() + 200));

    std::vector<uint8_t> untouched(8, 0x33);
    // With an output size of 0 the null input must not be touched.
    runJob("paBlobMemcpy_job_", nullptr, 0, untouched.data(), 0, nullptr);
    EXPECT_EQ(untouched, std::vector<uint8_t>(8, 0x33));
}

// Calls the kernel directly, without a queue, so that it ends the child process the death test
// starts for it.
void copyTooMuch()
{
    std::vector<uint8_t> in(10), out(20);
    CJobBuffer input{10, in.data()}, output{20, out.data()};
    paBlobMemcpy_job_(nullptr, &input, 1, &output, 1);
}

TEST(BlobMemcpyJobDeathTest, InputSmallerThanTheOutputStops)
{
    EXPECT_EXIT(copyTooMuch(), ::testing::ExitedWithCode(1), "copies 20 bytes from an input of 10");
}

} // namespace
