/*
 * Checks a job's buffers and parameter words before a kernel reads them by layout, and turns each
 * mismatch into a fault text naming the job and the argument. A checker borrows the job's arrays
 * instead of copying them, so the job must outlive it. Control enters at begin, which runs the
 * shape half first, because the contents half reads headers through pointers whose presence and
 * size only shape has proved. Failing checks write to one shared fault record, while a slot index
 * out of range stops the program at once.
 */
#include "engine/core/jobs/paKernelArgs.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"

#include <cstdint>
#include <cstring>

namespace {

// A side pair's header: its first word is one element's size.
constexpr int32_t kSidePairHeaderSize = 16;

} // namespace

// A null name becomes an empty string because every fault prints it through %s. The fallback fault
// pointer aims into this very object, which is why copying is deleted: a copy would report into
// the original.
paKernelArgs::paKernelArgs(const CJob& job, paJobFault* fault)
    : m_name(job.name ? job.name : ""), m_inputs(job.inputs), m_outputs(job.outputs), m_params(job.params),
      m_aliasRooms(job.aliasRooms), m_inputCount(job.inputCount), m_outputCount(job.outputCount),
      m_aliasInputs(job.aliasInputs), m_fault(fault ? fault : &m_ownFault)
{
}

// With no parameter words and no alias bits, param gives 0 for a valid index and poolAlias refuses
// every input, so checks that tie a parameter to a buffer cannot pass here.
paKernelArgs::paKernelArgs(const char* jobName, const CJobBuffer* inputs, int32_t inputCount,
                           const CJobBuffer* outputs, int32_t outputCount, paJobFault* fault)
    : m_name(jobName), m_inputs(inputs), m_outputs(outputs), m_params(nullptr), m_aliasRooms(nullptr),
      m_inputCount(inputCount),
      m_outputCount(outputCount), m_aliasInputs(0), m_fault(fault ? fault : &m_ownFault)
{
}

// There is no buffer to return for a bad slot, so this is fatal instead of a recorded fault. With
// 3 inputs, slots 0 to 2 pass and 3 stops the program; a chain therefore starts with counts, whose
// false result keeps && from reaching later slots.
const CJobBuffer& paKernelArgs::in(int32_t i) const
{
    if (i < 0 || i >= m_inputCount)
        paFatal("%s: input %d of %d read before the counts were checked", m_name, i, m_inputCount);
    return m_inputs[i];
}

const CJobBuffer& paKernelArgs::out(int32_t i) const
{
    if (i < 0 || i >= m_outputCount)
        paFatal("%s: output %d of %d read before the counts were checked", m_name, i, m_outputCount);
    return m_outputs[i];
}

paJobWord paKernelArgs::param(int32_t i) const
{
    if (i < 0 || i >= CJob::kMaxParams)
        paFatal("%s: parameter word %d", m_name, i);
    // The index is checked first, so a bad one stops the program even when there are no parameter
    // words.
    return m_params ? m_params[i] : 0;
}

bool paKernelArgs::begin(bool (*shape)(const paKernelArgs&), bool (*contents)(const paKernelArgs&)) const
{
    // The text printed is whatever the failing check stored, so a shape function has to fail
    // through these checks or set the fault itself.
    if (!shape(*this))
        paFatal("%s", m_fault->text);
    return !contents || contents(*this);
}

bool paKernelArgs::counts(int32_t inputs, int32_t outputs) const
{
    if (m_inputCount != inputs || m_outputCount != outputs)
        return m_fault->set("%s: %d inputs and %d outputs, where it takes %d and %d", m_name, m_inputCount,
                            m_outputCount, inputs, outputs);
    return true;
}

bool paKernelArgs::record(const CJobBuffer& b, int32_t fetchSize, const char* what) const
{
    if (!b.data)
        return m_fault->set("%s: %s has no buffer", m_name, what);
    if (b.size != fetchSize)
        return m_fault->set("%s: %s has %d bytes where its fetch size is %d", m_name, what, b.size, fetchSize);
    return true;
}

bool paKernelArgs::poolRoom(const CJobBuffer& b, const char* what) const
{
    if (!b.data || b.size < CIdPool::kHeaderSize)
        return m_fault->set("%s: %s is not a pool (%d bytes)", m_name, what, b.size);
    // A script may bind any record here; a pool's header is read in place.
    if (reinterpret_cast<uintptr_t>(b.data) % alignof(CIdPool) != 0)
        return m_fault->set("%s: %s is not a pool (not %d-byte aligned)", m_name, what, int(alignof(CIdPool)));
    return true;
}

bool paKernelArgs::poolAlias(int32_t input, const char* what) const
{
    // Reading the slot first stops on a bad index before it is used as a shift count.
    const CJobBuffer& b = in(input);
    if (!((m_aliasInputs >> input) & 1u))
        return m_fault->set("%s: %s (input %d) is not a pool's header bound by addIdPoolAliasInput", m_name, what,
                            input);
    return record(b, CIdPool::kHeaderSize, what);
}

bool paKernelArgs::poolParam(int32_t p, int32_t input, const char* what) const
{
    if (!poolAlias(input, what))
        return false;
    if (param(p) != reinterpret_cast<paJobWord>(in(input).data))
        return m_fault->set("%s: parameter %d is not the pool whose header is input %d (%s)", m_name, p, input,
                            what);
    return true;
}

bool paKernelArgs::recordParam(int32_t p, const CJobBuffer& b, int32_t fetchSize, const char* what) const
{
    if (!record(b, fetchSize, what))
        return false;
    // The record check above has already refused a null buffer, so a zero parameter word can never
    // match here.
    if (param(p) != reinterpret_cast<paJobWord>(b.data))
        return m_fault->set("%s: parameter %d does not address %s", m_name, p, what);
    return true;
}

bool paKernelArgs::sidePairRoom(const CJobBuffer& b, const char* what) const
{
    if (!b.data || b.size < kSidePairHeaderSize)
        return m_fault->set("%s: %s are not a side pair (%d bytes)", m_name, what, b.size);
    return true;
}

bool paKernelArgs::headerRoom(const CJobBuffer& b, int32_t headerSize, const char* what) const
{
    if (!b.data || b.size < headerSize)
        return m_fault->set("%s: %s has %d bytes, less than its %d-byte header", m_name, what, b.size, headerSize);
    return true;
}

bool paKernelArgs::copyStep(const CJobBuffer& from, const CJobBuffer& to, const char* what) const
{
    if (!to.data)
        return m_fault->set("%s: %s has no buffer", m_name, what);
    if (to.size != from.size)
        return m_fault->set("%s: %s has %d bytes, its input %d", m_name, what, to.size, from.size);
    const uintptr_t a = reinterpret_cast<uintptr_t>(from.data);
    const uintptr_t b = reinterpret_cast<uintptr_t>(to.data);
    const uintptr_t n = uintptr_t(to.size);
    // Two byte ranges of length n overlap when each starts before the other ends. With n = 128, an
    // output 64 bytes past its input is refused and one exactly 128 past it is accepted.
    if (a != b && a < b + n && b < a + n)
        return m_fault->set("%s: %s overlaps its input without being it", m_name, what);
    return true;
}

bool paKernelArgs::pool(const CJobBuffer& b, int32_t elementSize, const char* what) const
{
    // Repeated from the shape half so that the cast below stays valid even if a kernel's shape
    // left it out.
    if (!poolRoom(b, what))
        return false;
    const CIdPool& p = *static_cast<const CIdPool*>(b.data);
    if (!p.headerInRange())
        return m_fault->set("%s: %s has a bad header (count %d, capacity %d, element size %d)", m_name, what, p.count,
                            p.capacity, p.elementSize);
    if (elementSize >= 0 && p.elementSize != elementSize)
        return m_fault->set("%s: %s holds %d-byte records, not %d", m_name, what, p.elementSize, elementSize);
    const int64_t total = p.statedSize();
    if (total != b.size)
        return m_fault->set("%s: %s has %d bytes where its fetch size is %lld", m_name, what, b.size,
                            static_cast<long long>(total));
    return true;
}

bool paKernelArgs::aliasedPool(int32_t p, int32_t elementSize, const char* what) const
{
    // Nothing here tests the address: poolParam must have matched this word to a bound header
    // first.
    const CIdPool& pool = *reinterpret_cast<const CIdPool*>(param(p));
    if (!pool.headerInRange())
        return m_fault->set("%s: %s has a bad header (count %d, capacity %d, element size %d)", m_name, what,
                            pool.count, pool.capacity, pool.elementSize);
    if (pool.elementSize != elementSize)
        return m_fault->set("%s: %s holds %d-byte records, not %d", m_name, what, pool.elementSize, elementSize);
    // The records lie past the header the job holds: the pool's own memory,
    // as large as it was when the alias was bound, whatever its header says now.
    const int64_t room = aliasRoom(param(p));
    if (!pool.fits(room, elementSize))
        return m_fault->set("%s: %s has a header of %lld bytes where the pool has %lld", m_name, what,
                            static_cast<long long>(pool.statedSize()), static_cast<long long>(room));
    return true;
}

bool paKernelArgs::sidePair(const CJobBuffer& b, int32_t elementSize, const char* what) const
{
    uint32_t element;
    // Copied out because sidePairRoom checks size but not alignment; it must have passed, since
    // data is not tested again.
    memcpy(&element, b.data, sizeof element);
    if (elementSize >= 0 && element != uint32_t(elementSize))
        return m_fault->set("%s: %s holds %u-byte elements, not %d", m_name, what, element, elementSize);
    // This is the 16-byte header plus two elements, rounded up to a multiple of 16. For 20-byte
    // elements, 16 + 40 = 56 becomes 64, and the code gets there as 71 with its low four bits
    // cleared. The 64-bit arithmetic keeps a huge element size from wrapping to a small total.
    const int64_t total = (2 * int64_t(element) + 31) & ~int64_t(15);
    if (total != b.size)
        return m_fault->set("%s: %s has %d bytes where its fetch size is %lld", m_name, what, b.size,
                            static_cast<long long>(total));
    return true;
}

bool paKernelArgs::statedSize(const CJobBuffer& b, int64_t stated, const char* what) const
{
    // Compared in 64 bits, so a header stating 4294967360 bytes does not pass for a 64-byte
    // buffer.
    if (stated != b.size)
        return m_fault->set("%s: %s has %d bytes where its header states %lld", m_name, what, b.size,
                            static_cast<long long>(stated));
    return true;
}

void paKernelArgs::copyOver(const CJobBuffer& from, const CJobBuffer& to)
{
    // memcpy must not be given overlapping ranges, so an output that is its own input is left
    // alone; copyStep has refused partial overlaps and unequal sizes.
    if (to.data != from.data)
        memcpy(to.data, from.data, size_t(to.size));
}

int64_t paKernelArgs::aliasRoom(paJobWord address) const
{
    if (!m_aliasRooms)
        return 0;
    // Rooms are indexed like the inputs, and only inputs with their alias bit set count: an
    // ordinary input at the same address is passed over. The first match wins, and no match gives
    // a room of 0.
    for (int32_t i = 0; i < m_inputCount && i < CJob::kMaxInputs; ++i)
        if (((m_aliasInputs >> i) & 1u) && reinterpret_cast<paJobWord>(m_inputs[i].data) == address)
            return m_aliasRooms[i];
    return 0;
}

CIdPool* paKernelArgs::paramPool(int32_t p) const
{
    return reinterpret_cast<CIdPool*>(param(p));
}
