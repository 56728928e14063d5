// The kernel conventions' checks: each argument kind's size rule, the copy
// step's overlap rule, the pool a parameter word addresses, the lookup
// that gives no record for a missing id, and the one kernel form.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paKernelArgs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Expected texts that begin with this name also pin the job name that the checks put in front of
// their fault.
constexpr const char* kArgsJob = "paArgs_job_";

// Owns 16-byte aligned storage with a CIdPool built in place at its start, so block and pool
// address the same memory. The checks refuse a pool that is not 16-byte aligned, which is why
// plain operator new is not enough here.
struct ArgsPool {
    ArgsPool(int32_t capacity, int32_t elementSize) : size(CIdPool::totalSize(capacity, elementSize))
    {
        block = ::operator new(size_t(size), std::align_val_t(16));
        pool = new (block) CIdPool(capacity, elementSize);
    }
    // Storage from the aligned operator new must go back through the aligned operator delete with
    // the same alignment.
    ~ArgsPool() { ::operator delete(block, std::align_val_t(16)); }
    // A copy would hold the same block and delete it a second time.
    ArgsPool(const ArgsPool&) = delete;
    ArgsPool& operator=(const ArgsPool&) = delete;
    // The size is the one worked out at construction, not read from the header. A test can
    // therefore spoil the header and still pass a buffer of the true 240 bytes.
    CJobBuffer buffer() const { return CJobBuffer{size, block}; }

    int32_t size;
    void* block;
    CIdPool* pool;
};

// The fault one check of a single input gives, or "" when it passes.
template <class Check>
std::string faultOf(const CJobBuffer& input, Check check)
{
    // Wraps the one buffer as input 0 of a job without outputs, which is why the checks below read
    // a.in(0).
    paJobFault fault;
    const paKernelArgs a(kArgsJob, &input, 1, nullptr, 0, &fault);
    const bool ok = check(a);
    // A check reports twice, by its result and by the fault's failed flag, and the two must agree
    // for passing and failing inputs alike.
    EXPECT_EQ(ok, !fault.failed);
    return fault.text;
}

TEST(KernelArgs, EachArgumentKindHasItsSizeRule)
{
    ArgsPool pool(4, 20); // pad16(144 + 80 + 4) = 240
    alignas(16) uint8_t pair[96] = {};
    const uint32_t element = 40; // (80 + 31) & ~15 = 96
    // The side pair check reads its element size from the first word. With 40 there, 96 bytes fit,
    // 80 are refused, and asking for 44-byte elements is refused as well.
    memcpy(pair, &element, sizeof element);
    alignas(16) uint8_t record[64] = {};
    // Starting at wide + 8 gives an address that is 8 past a 16-byte boundary, and the 240 bytes
    // taken from there end at 248, still inside the array.
    alignas(16) uint8_t wide[256] = {};
    struct Case {
        const char* label;
        CJobBuffer input;
        // A plain function pointer, so the lambdas in the table can't capture anything and each
        // row spells out its own sizes.
        bool (*check)(const paKernelArgs&);
        const char* fault;
    };
    // An expected element size of -1 accepts elements of any size but keeps the size check: the
    // side pair cut to 80 bytes is still refused with -1. The rows with poolRoom, sidePairRoom and
    // headerRoom cover the step that must pass before a header may be read, and pool makes that
    // step itself, as the misaligned row shows.
    const Case cases[] = {
        {"record", {64, record}, [](const paKernelArgs& a) { return a.record(a.in(0), 64, "the record"); }, ""},
        {"narrowed record", {48, record},
         [](const paKernelArgs& a) { return a.record(a.in(0), 64, "the record"); },
         "paArgs_job_: the record has 48 bytes where its fetch size is 64"},
        {"record without data", {64, nullptr},
         [](const paKernelArgs& a) { return a.record(a.in(0), 64, "the record"); },
         "paArgs_job_: the record has no buffer"},
        {"pool", pool.buffer(), [](const paKernelArgs& a) { return a.pool(a.in(0), 20, "the pool"); }, ""},
        {"pool of any records", pool.buffer(), [](const paKernelArgs& a) { return a.pool(a.in(0), -1, "the pool"); },
         ""},
        {"pool of other records", pool.buffer(),
         [](const paKernelArgs& a) { return a.pool(a.in(0), 24, "the pool"); },
         "paArgs_job_: the pool holds 20-byte records, not 24"},
        {"narrowed pool", {224, pool.block}, [](const paKernelArgs& a) { return a.pool(a.in(0), 20, "the pool"); },
         "paArgs_job_: the pool has 224 bytes where its fetch size is 240"},
        {"no room for a pool header", {128, pool.block},
         [](const paKernelArgs& a) { return a.poolRoom(a.in(0), "the pool"); },
         "paArgs_job_: the pool is not a pool (128 bytes)"},
        {"a record that is no pool's alignment", {240, wide + 8},
         [](const paKernelArgs& a) { return a.poolRoom(a.in(0), "the pool"); },
         "paArgs_job_: the pool is not a pool (not 16-byte aligned)"},
        {"a pool seen without its room checked", {240, wide + 8},
         [](const paKernelArgs& a) { return a.pool(a.in(0), 20, "the pool"); },
         "paArgs_job_: the pool is not a pool (not 16-byte aligned)"},
        {"side pair", {96, pair}, [](const paKernelArgs& a) { return a.sidePair(a.in(0), 40, "the lists"); }, ""},
        {"side pair of other elements", {96, pair},
         [](const paKernelArgs& a) { return a.sidePair(a.in(0), 44, "the lists"); },
         "paArgs_job_: the lists holds 40-byte elements, not 44"},
        {"narrowed side pair", {80, pair}, [](const paKernelArgs& a) { return a.sidePair(a.in(0), -1, "the lists"); },
         "the lists has 80 bytes where its fetch size is 96"},
        {"no room for a side pair header", {8, pair},
         [](const paKernelArgs& a) { return a.sidePairRoom(a.in(0), "the lists"); },
         "the lists are not a side pair (8 bytes)"},
        {"stated size", {64, record}, [](const paKernelArgs& a) { return a.statedSize(a.in(0), 64, "the ring"); },
         ""},
        {"stated size of another buffer", {64, record},
         [](const paKernelArgs& a) { return a.statedSize(a.in(0), 1040, "the ring"); },
         "paArgs_job_: the ring has 64 bytes where its header states 1040"},
        {"no room for a stated size", {12, record},
         [](const paKernelArgs& a) { return a.headerRoom(a.in(0), 16, "the ring"); },
         "the ring has 12 bytes, less than its 16-byte header"},
    };
    for (const Case& c : cases) {
        const std::string fault = faultOf(c.input, c.check);
        // An empty expected text is compared exactly, because find("") succeeds in any string and
        // would let an unexpected fault through.
        if (*c.fault == '\0')
            EXPECT_EQ(fault, "") << c.label;
        else
            EXPECT_NE(fault.find(c.fault), std::string::npos) << c.label << ": " << fault;
    }
}

// A header that names more than its buffer holds, or more records than its
// capacity, is refused before any record is read.
TEST(KernelArgs, APoolHeaderThatDoesNotFitIsRefused)
{
    struct Case {
        void (*spoil)(CIdPool*);
        const char* fault;
    };
    // Each row changes one field of a sound header with count 0, capacity 4 and element size 20.
    // With capacity 8 the header asks for 144 + 160 + 8 = 312 bytes, padded to 320, which is more
    // than the buffer's 240. The huge element size is refused by comparing it with the expected
    // 20, not by a total size worked out from it.
    const Case cases[] = {
        {[](CIdPool* p) { p->count = 5; }, "the pool has a bad header (count 5, capacity 4, element size 20)"},
        {[](CIdPool* p) { p->count = -1; }, "bad header (count -1"},
        {[](CIdPool* p) { p->capacity = 129; }, "bad header (count 0, capacity 129"},
        {[](CIdPool* p) { p->elementSize = -4; }, "element size -4"},
        {[](CIdPool* p) { p->capacity = 8; }, "the pool has 240 bytes where its fetch size is 320"},
        {[](CIdPool* p) { p->elementSize = 0x7fffffff; }, "holds 2147483647-byte records, not 20"},
    };
    for (const Case& c : cases) {
        // A fresh pool for each row, so that one row's spoiled header can't cause the next row's
        // fault.
        ArgsPool pool(4, 20);
        c.spoil(pool.pool);
        const std::string fault =
            faultOf(pool.buffer(), [](const paKernelArgs& a) { return a.pool(a.in(0), 20, "the pool"); });
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
}

// The copy step takes the output as its input's buffer or apart from it; a
// partial overlap would make the copy read what it already wrote.
TEST(KernelArgs, TheCopyStepTakesTheSameBufferOrOneApart)
{
    // Two halves of 64 bytes: block and block + 64 are apart, and any start between them overlaps
    // both.
    alignas(16) uint8_t block[128] = {};
    struct Case {
        CJobBuffer from, to;
        const char* fault;
    };
    // The overlap is tried in both directions: bytes 0-63 against 16-79, where the output starts
    // inside the input, and 48-111 against 0-63, where the input starts inside the output. The
    // 48-byte output lies apart from its input, so only the difference in size can refuse it.
    const Case cases[] = {
        {{64, block}, {64, block}, ""},
        {{64, block}, {64, block + 64}, ""},
        {{64, block + 64}, {64, block}, ""},
        {{64, block}, {64, block + 16}, "paArgs_job_: the output overlaps its input without being it"},
        {{64, block + 48}, {64, block}, "overlaps its input"},
        {{64, block}, {48, block + 64}, "paArgs_job_: the output has 48 bytes, its input 64"},
        {{64, block}, {64, nullptr}, "the output has no buffer"},
    };
    for (const Case& c : cases) {
        paJobFault fault;
        const paKernelArgs a(kArgsJob, &c.from, 1, &c.to, 1, &fault);
        // The result is what tells a passing row from a failing one, since the text search below
        // finds an empty text in anything.
        EXPECT_EQ(a.copyStep(a.in(0), a.out(0), "the output"), *c.fault == '\0');
        EXPECT_NE(std::string(fault.text).find(c.fault), std::string::npos) << fault.text;
    }
    // The block is all zeros until now, so a 7 at index 64 + 3 = 67 can only have been copied from
    // index 3.
    block[3] = 7;
    paKernelArgs::copyOver(CJobBuffer{64, block}, CJobBuffer{64, block + 64});
    EXPECT_EQ(block[67], 7);
}

// A kernel that writes its record into a pool through a parameter word takes
// the pool's header alone as an alias input, bound as one, and the word must
// address that pool: any other address could be memory of any size.
TEST(KernelArgs, APoolParameterIsThePoolWhoseHeaderIsTheAliasInput)
{
    // The second pool is as sound as the first, so a row that uses its address can fail only
    // because it is the wrong pool.
    ArgsPool pool(4, 20), other(4, 20);
    alignas(16) uint8_t record[256] = {};
    struct Case {
        const char* label;
        // Fills parameter 0 and input 0, the two slots that poolParam(0, 0) compares below.
        void (*bind)(CJob& job, ArgsPool& pool, ArgsPool& other, uint8_t* record);
        const char* fault;
    };
    // The plain input row has the right address and the header's size and is still refused, so the
    // kind of binding counts and not only the address. In the last row the word and input 0 name
    // the same record and agree with each other; the refusal comes from setInput having replaced
    // the alias.
    const Case cases[] = {
        {"sound",
         [](CJob& job, ArgsPool& p, ArgsPool&, uint8_t*) {
             job.addParam(reinterpret_cast<paJobWord>(p.block));
             job.addIdPoolAliasInput(p.block);
         },
         ""},
        {"another pool's address",
         [](CJob& job, ArgsPool& p, ArgsPool& o, uint8_t*) {
             job.addParam(reinterpret_cast<paJobWord>(o.block));
             job.addIdPoolAliasInput(p.block);
         },
         "paArgs_job_: parameter 0 is not the pool whose header is input 0 (the pool)"},
        {"a header bound as a plain input",
         [](CJob& job, ArgsPool& p, ArgsPool&, uint8_t*) {
             job.addParam(reinterpret_cast<paJobWord>(p.block));
             job.addInput(p.block, CIdPool::kHeaderSize);
         },
         "the pool (input 0) is not a pool's header bound by addIdPoolAliasInput"},
        {"a record set over the alias",
         [](CJob& job, ArgsPool& p, ArgsPool&, uint8_t* r) {
             job.addParam(reinterpret_cast<paJobWord>(r));
             job.addIdPoolAliasInput(p.block);
             job.setInput(0, r);
         },
         "is not a pool's header bound by addIdPoolAliasInput"},
    };
    for (const Case& c : cases) {
        CJob job;
        job.reset();
        job.name = kArgsJob;
        c.bind(job, pool, other, record);
        paJobFault fault;
        const paKernelArgs a(job, &fault);
        // The && stops at the first failing check, so the fault text belongs to poolParam when the
        // word doesn't match, and aliasedPool is asked only about a word known to address the
        // pool.
        const bool ok = a.poolParam(0, 0, "the pool") && a.aliasedPool(0, 20, "the pool");
        EXPECT_EQ(ok, *c.fault == '\0') << c.label;
        EXPECT_NE(std::string(fault.text).find(c.fault), std::string::npos) << c.label << ": " << fault.text;
        // The word is used as a pool only after both checks pass; in the failing rows it may
        // address something else.
        if (ok)
            EXPECT_EQ(a.paramPool(0), pool.pool);
    }
    // The header the word addresses is checked as a pool's.
    CJob job;
    job.reset();
    job.name = kArgsJob;
    job.addParam(reinterpret_cast<paJobWord>(pool.block));
    job.addIdPoolAliasInput(pool.block);
    // Changed after the binding: the word still addresses the right pool, so poolParam passes, and
    // aliasedPool must see the header as it is now, with 9 records in a pool for 4.
    pool.pool->count = 9;
    paJobFault fault;
    const paKernelArgs a(job, &fault);
    EXPECT_TRUE(a.poolParam(0, 0, "the pool"));
    EXPECT_FALSE(a.aliasedPool(0, 20, "the pool"));
    EXPECT_STREQ(fault.text, "paArgs_job_: the pool has a bad header (count 9, capacity 4, element size 20)");
    // The count is valid again, so what is wrong now is the request for 24-byte records from a
    // pool of 20-byte ones.
    pool.pool->count = 0;
    EXPECT_FALSE(a.aliasedPool(0, 24, "the pool"));
}

// An earlier kernel may rewrite an aliased pool's header after the push was
// checked: the kernel's check measures it against the pool's bytes as they
// were when the alias was bound, not against what the header now states.
TEST(KernelArgs, AnAliasedPoolsHeaderMustFitTheRoomItWasBoundWith)
{
    ArgsPool pool(4, 20);
    CJob job;
    job.reset();
    job.name = kArgsJob;
    job.addParam(reinterpret_cast<paJobWord>(pool.block));
    job.addIdPoolAliasInput(pool.block);
    // Binding the alias records the pool's whole size, 240, beside an input that covers the header
    // alone. This number is what the later check measures against.
    EXPECT_EQ(job.aliasRooms[0], pool.size);
    pool.pool->capacity = 100; // in range, but records far past the pool
    // The count stays within the new capacity, so the header agrees with itself and only the
    // recorded room can refuse it: 144 + 100 * 20 + 100 = 2244 bytes, padded to 2256, against 240.
    pool.pool->count = 100;
    paJobFault fault;
    const paKernelArgs a(job, &fault);
    EXPECT_TRUE(a.poolParam(0, 0, "the pool"));
    EXPECT_FALSE(a.aliasedPool(0, 20, "the pool"));
    EXPECT_NE(std::string(fault.text).find("the pool has a header of 2256 bytes where the pool has 240"),
              std::string::npos)
        << fault.text;
    // A smaller header still fits.
    pool.pool->capacity = 2;
    // The count has to shrink with the capacity, or the header would be refused for holding more
    // than it may. Now it needs 144 + 40 + 2 = 186 bytes, padded to 192, which fits in 240.
    pool.pool->count = 2;
    // A second fault object, so that the text printed on failure is not the one left by the
    // refused check above.
    paJobFault fine;
    EXPECT_TRUE(paKernelArgs(job, &fine).aliasedPool(0, 20, "the pool")) << fine.text;
}

TEST(KernelArgs, AnIdWithoutARecordFindsNone)
{
    CIdManager manager;
    // Elements of 8 bytes, the size of the int64_t stored and looked up below.
    ArgsPool pool(4, 8);
    const uint8_t id = manager.allocateId(0);
    *static_cast<int64_t*>(pool.pool->insert(id, &manager)) = 42;
    const CIdPool* readOnly = pool.pool;
    // Stops the test on null, because the next line reads through the result.
    ASSERT_NE(paFindPoolRecord<int64_t>(readOnly, id), nullptr);
    EXPECT_EQ(*paFindPoolRecord<int64_t>(readOnly, id), 42);
    EXPECT_EQ(paFindPoolRecord<int64_t>(readOnly, kNoId), nullptr);
    EXPECT_EQ(paFindPoolRecord<int64_t>(readOnly, 255), nullptr);
    // The sum is an int, so it is cast back to the id's width. No record was inserted under this
    // id, and the lookup must not return its neighbour's.
    EXPECT_EQ(paFindPoolRecord<int64_t>(readOnly, uint8_t(id + 1)), nullptr);
    // The count is brought into the range from 0 to the limit: below it gives 0, above it gives
    // the limit, and inside it stays as it is.
    EXPECT_EQ(paClampCount(-3, 5), 0);
    EXPECT_EQ(paClampCount(9, 5), 5);
    EXPECT_EQ(paClampCount(4, 5), 4);
}


// The one kernel form: the body runs only over a job whose contents fit, and
// the type's script check refuses what the kernel would refuse.
bool oneWordShape(const paKernelArgs& a)
{
    // The count check comes first, so that in(0) and out(0) are looked at only when the job has
    // one of each.
    return a.counts(1, 1) && a.record(a.in(0), 4, "the word") && a.record(a.out(0), 4, "the result");
}
// Reads input 0 without checking it, so it relies on the shape check having passed. For a zero
// word, set records the text and gives false, which becomes the result.
bool nonZeroContents(const paKernelArgs& a)
{
    uint32_t word;
    std::memcpy(&word, a.in(0).data, sizeof word);
    return word != 0 || a.fault()->set("%s: the word is zero", a.jobName());
}
// Has no checks of its own: the kernel form calls it only after its shape check, and its contents
// check if there is one, have passed.
void doubleBody(const paKernelArgs& a)
{
    uint32_t word;
    std::memcpy(&word, a.in(0).data, sizeof word);
    word *= 2;
    std::memcpy(a.out(0).data, &word, sizeof word);
}

paJobType g_checkedKernelType = paKernelJobType<oneWordShape, nonZeroContents, doubleBody>("paArgsChecked_job_");
// The nullptr leaves the contents check out, so a zero word that the type above refuses is
// accepted here.
paJobType g_shapeOnlyKernelType = paKernelJobType<oneWordShape, nullptr, doubleBody>("paArgsShapeOnly_job_");

TEST(KernelArgs, TheKernelFormRunsItsBodyOnlyWhenTheChecksPass)
{
    struct Case {
        const char* label;
        const paJobType* type;
        uint32_t input;
        uint32_t output; // after the kernel, from 7
        bool pushable;
    };
    // All outputs start at 7, which is odd and so can't come from doubling. 5 becomes 10; a
    // refused 0 leaves the 7; without the contents check the same 0 is doubled to 0, which shows
    // that the body ran.
    const Case cases[] = {
        {"contents fit", &g_checkedKernelType, 5, 10, true},
        {"contents changed: nothing written", &g_checkedKernelType, 0, 7, false},
        {"no contents half", &g_shapeOnlyKernelType, 0, 0, true},
    };
    for (const Case& c : cases) {
        uint32_t input = c.input;
        uint32_t output = 7;
        CJob job;
        job.reset();
        job.setType(c.type);
        ASSERT_GE(job.addInput(&input, 4), 0);
        ASSERT_GE(job.addOutput(&output, 4), 0);
        EXPECT_TRUE(c.type->isScriptPushable()) << c.label;
        paJobFault fault;
        EXPECT_EQ(c.type->check(job, &fault), c.pushable) << c.label << ": " << fault.text;
        // The kernel runs even when the check above refused the job, as happens when contents
        // change after the push. It must then find the zero word itself and leave the output
        // alone.
        job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount);
        EXPECT_EQ(output, c.output) << c.label;
    }
    // A bad shape is refused at the push (the kernel would stop the program).
    uint32_t word = 1;
    // One input and no output fails the count check. Only check is called on this job, not its
    // entry.
    CJob job;
    job.reset();
    job.setType(&g_checkedKernelType);
    ASSERT_GE(job.addInput(&word, 4), 0);
    paJobFault fault;
    EXPECT_FALSE(g_checkedKernelType.check(job, &fault));
    EXPECT_NE(std::string(fault.text).find("1 inputs and 0 outputs"), std::string::npos) << fault.text;
}

} // namespace
