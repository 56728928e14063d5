#pragma once
// The checks every kernel that reads records by layout makes of its job's
// buffers, and the few reads that follow them. One kernel's checks come in
// two halves:
//   - its shape: what the job record fixes (counts, sizes, buffers present,
//     room for the headers it reads, parameter words that name a buffer).
//     A script's push refuses a bad shape with a Lua error; a native push
//     reaches the kernel, which stops the program before any output changes.
//   - its contents: what the buffers hold, which a script can change after
//     its push (pool headers, self-stated sizes). The kernel writes nothing
//     when they do not fit; the push check refuses them too.
//
// A kernel builds one paKernelArgs over its job and chains the checks, each
// of which records the first fault (job name, argument, both sizes) and
// answers false:
//
//   bool shape(const paKernelArgs& a)
//   {
//       return a.counts(3, 1) && a.record(a.in(0), CTimeKnowledge::kFetchSize, "the step clock") &&
//              a.poolRoom(a.in(1), "the position pool") && a.copyStep(a.in(2), a.out(0), "the knowledge");
//   }
//   bool contents(const paKernelArgs& a) { return a.pool(a.in(1), sizeof(CPositionInfo), "the position pool"); }
//   void body(const paKernelArgs& a)
//   {
//       a.copyOver(a.in(2), a.out(0));
//       ...
//   }
//   paJobType g_type = paKernelJobType<shape, contents, body>("pa..._job_");
//
// paKernel runs the checks before the body: a bad shape stops the program,
// contents that no longer fit leave every output as it was. The type's
// script check is the same two halves, so a push and a run cannot disagree.
#include "engine/core/ids/CIdManager.h" // paClampCount
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"

#include <cstdint>

class paKernelArgs {
public:
    // Over a job record: its name, buffers, parameter words and the inputs
    // bound as a pool's header alone (CJob::isPoolAliasInput). Faults go to
    // fault, or to the object's own record when null.
    explicit paKernelArgs(const CJob& job, paJobFault* fault = nullptr);
    // Over buffers alone (kernels that take no parameter words): no input
    // counts as a pool's header alone.
    paKernelArgs(const char* jobName, const CJobBuffer* inputs, int32_t inputCount, const CJobBuffer* outputs,
                 int32_t outputCount, paJobFault* fault = nullptr);
    paKernelArgs(const paKernelArgs&) = delete;
    paKernelArgs& operator=(const paKernelArgs&) = delete;

    const char* jobName() const { return m_name; }
    paJobFault* fault() const { return m_fault; }
    int32_t inputCount() const { return m_inputCount; }
    int32_t outputCount() const { return m_outputCount; }
    // Slot i; a slot beyond the counts stops the program (check counts first).
    const CJobBuffer& in(int32_t i) const;
    const CJobBuffer& out(int32_t i) const;
    // Parameter word i (0 to 3); zero for buffers alone.
    paJobWord param(int32_t i) const;

    // Runs shape, stopping the program with its fault when it fails, then
    // contents (none: nothing to check): false when the kernel must write
    // nothing. For kernels only.
    bool begin(bool (*shape)(const paKernelArgs&), bool (*contents)(const paKernelArgs&) = nullptr) const;

    // --- shape --------------------------------------------------------------
    // Exactly these counts.
    bool counts(int32_t inputs, int32_t outputs) const;
    // A plain record (or any argument of a constant fetch size): present and
    // exactly fetchSize bytes.
    bool record(const CJobBuffer& b, int32_t fetchSize, const char* what) const;
    // Room for an id pool's 144-byte header; the rest is pool (contents).
    bool poolRoom(const CJobBuffer& b, const char* what) const;
    // Input i is a pool's header alone: bound by addIdPoolAliasInput, 144
    // bytes.
    bool poolAlias(int32_t input, const char* what) const;
    // Parameter word p addresses the pool whose header alone is input i
    // (both checked); the pool's own header is checked by aliasedPool.
    bool poolParam(int32_t p, int32_t input, const char* what) const;
    // A record (as record) that parameter word p addresses: a job that
    // writes through a parameter writes only into a record bound as input.
    bool recordParam(int32_t p, const CJobBuffer& b, int32_t fetchSize, const char* what) const;
    // Room for a side pair's 16-byte header; the rest is sidePair (contents).
    bool sidePairRoom(const CJobBuffer& b, const char* what) const;
    // Room for the header of a record that states its own size; the rest is
    // statedSize (contents).
    bool headerRoom(const CJobBuffer& b, int32_t headerSize, const char* what) const;
    // The copy step: the output has its input's size and is the same buffer
    // or lies apart from it (a partial overlap is refused).
    bool copyStep(const CJobBuffer& from, const CJobBuffer& to, const char* what) const;

    // --- contents -----------------------------------------------------------
    // A pool of elementSize-byte records (any size when elementSize is
    // negative) whose header fits: capacity 0 to 128, count 0 to capacity,
    // and the buffer exactly its total size.
    bool pool(const CJobBuffer& b, int32_t elementSize, const char* what) const;
    // The header of the pool that parameter word p addresses (after
    // poolParam): capacity and count as pool, elementSize-byte records. Its
    // records lie in the pool's own memory: the header must fit the room the
    // pool had when its alias input was bound (CJob::aliasRooms).
    bool aliasedPool(int32_t p, int32_t elementSize, const char* what) const;
    // A side pair of elementSize-byte elements (any size when negative)
    // filling the buffer: (2 x size + 31) rounded down to 16.
    bool sidePair(const CJobBuffer& b, int32_t elementSize, const char* what) const;
    // A record that states its own size: the buffer holds exactly that many.
    bool statedSize(const CJobBuffer& b, int64_t stated, const char* what) const;

    // --- after the checks ---------------------------------------------------
    // Copies the previous step's input over the output unless they are the
    // same buffer (copyStep checked both).
    static void copyOver(const CJobBuffer& from, const CJobBuffer& to);
    // The pool a parameter word addresses (after poolParam and aliasedPool).
    CIdPool* paramPool(int32_t p) const;

private:
    // The room recorded for the alias input at that address, or 0.
    int64_t aliasRoom(paJobWord address) const;

    const char* m_name;
    const CJobBuffer* m_inputs;
    const CJobBuffer* m_outputs;
    const paJobWord* m_params;
    const int32_t* m_aliasRooms; // null for buffers alone
    int32_t m_inputCount;
    int32_t m_outputCount;
    uint32_t m_aliasInputs;
    paJobFault* m_fault;
    paJobFault m_ownFault;
};

// The T record of an id in a pool whose header was checked (pool or
// aliasedPool), or null: no record for id 128 (or any id from 128) or for an
// id whose slot is empty. A kernel skips such an id and writes nothing for it.
template <class T>
const T* paFindPoolRecord(const CIdPool* pool, uint8_t id)
{
    return static_cast<const T*>(pool->find(id));
}
template <class T>
T* paFindPoolRecord(CIdPool* pool, uint8_t id)
{
    return static_cast<T*>(pool->find(id));
}

// The job check of a kernel written as shape and contents halves, or as a
// shape alone.
template <bool (*Shape)(const paKernelArgs&), bool (*Contents)(const paKernelArgs&)>
bool paKernelJobCheck(const CJob& job, paJobFault* fault)
{
    const paKernelArgs args(job, fault);
    return Shape(args) && Contents(args);
}
template <bool (*Shape)(const paKernelArgs&)>
bool paKernelJobCheck(const CJob& job, paJobFault* fault)
{
    return Shape(paKernelArgs(job, fault));
}

// The one form of a kernel over its job record: shape (a fault stops the
// program), then contents (a fault writes nothing; null: none to check),
// then the body.
using paKernelCheck = bool (*)(const paKernelArgs&);
using paKernelBody = void (*)(const paKernelArgs&);

template <paKernelCheck Shape, paKernelCheck Contents, paKernelBody Body>
void paKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    const paKernelArgs a(*job);
    if (a.begin(Shape, Contents))
        Body(a);
}

// The script-pushable type of that kernel, its check the same shape and
// contents: `paJobType g_type = paKernelJobType<shape, contents, body>(name);`
// (the type is built in place, where its constructor registers it).
template <paKernelCheck Shape, paKernelCheck Contents, paKernelBody Body>
paJobType paKernelJobType(const char* name)
{
    if constexpr (Contents == nullptr)
        return paJobType(&paKernel<Shape, Contents, Body>, name, &paKernelJobCheck<Shape>);
    else
        return paJobType(&paKernel<Shape, Contents, Body>, name, &paKernelJobCheck<Shape, Contents>);
}
