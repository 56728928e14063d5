#pragma once
// Jobs: one call of a named kernel on a worker thread. A job record names its
// kernel (its job type), carries up to four parameter words, up to 32 input
// buffers (at most 32 blocks of 16 KB in all) and up to four output buffers,
// and a state word that tells whether it waits, runs or is done. Records come
// from the job manager's pool or from job lists; they are never allocated one
// by one. The buffers belong to the caller and must stay valid until the job
// is done.
//
// The jobs folder: CJob; paJobType with its optional check of a job's buffers
// (paJobCheck) and the fault it reports (paJobFault) - a type with a check is
// script-pushable, one without is native-only; CJobManager, CJobList,
// CJobQueue (paJobManager.h); the worker pool and ring; the kernels' argument
// checks (paKernelArgs.h).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CJob;
class CJobList;
class CJobManager;

// An input or output slot. The job does not own what data points at.
struct CJobBuffer {
    int32_t size;
    void* data;
};

// Parameter words hold integers or pointers, so they are pointer-sized.
using paJobWord = intptr_t;

// A kernel reads its parameter words from the job and its buffers from the
// slots it is given in place.
using paJobEntry = void (*)(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs,
                            int32_t outputCount);

// The first fault a check finds in a job, as the kernel would report it.
struct paJobFault {
    char text[192] = {};
    bool failed = false;

    // Records the fault unless one is recorded already; returns false so that
    // a check can `return fault->set(...)`.
    bool set(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// A check of a job's shape (buffer counts and sizes, the headers of what
// its buffers hold) before it is queued: true when the kernel takes it,
// else false with the fault. Scripts' pushes run it, so that a script's
// mistake is a Lua error rather than a kernel's fatal stop; native pushes
// skip it.
using paJobCheck = bool (*)(const CJob& job, paJobFault* fault);

// One static instance per kernel, registered during static initialisation
// under its job name (e.g. "paBallKnowledge_job_").
//
// A type registered with a check is script-pushable: scripts may bind it by
// name, and each of their pushes runs the check. A type without one is
// native-only: its kernel takes addresses or sizes on trust (a parameter word
// it writes through, an output it fills to its own size), so scripts can
// neither bind it nor change a record native code bound to it; they may only
// push such a record as native code left it.
class paJobType {
public:
    static constexpr int32_t kMaxTypes = 512;

    // Appends the type to the process-wide list; more than kMaxTypes types is
    // a fatal stop.
    paJobType(paJobEntry entry, const char* name, paJobCheck check = nullptr);
    // The list holds its address: a copy would be a type never registered.
    paJobType(const paJobType&) = delete;
    paJobType& operator=(const paJobType&) = delete;

    // Builds the registry by name from the list, in list order: a name
    // registered twice keeps the type registered last. Run once during
    // initialisation, before any job is bound by name; running it again
    // re-inserts the same types.
    static void registerAll();
    // Interns the name (permanently) and returns its type, or null when no
    // type of that name has been registered.
    static const paJobType* find(const char* name);
    // The type a record was bound to (its kernel and its name, both as
    // setType copied them), or null for an unbound record or one bound to a
    // type never registered. A walk of the list: for scripts, not for hot
    // paths.
    static const paJobType* findByRecord(const CJob& job);

    bool isScriptPushable() const { return check != nullptr; }

    paJobEntry entry;
    const char* name;
    paJobCheck check; // null: native-only
};

class alignas(16) CJob {
public:
    enum State : int32_t {
        kInFlight = 0, // pushed and not yet finished
        kReset = 2,    // never pushed since the record was handed out
        kDone = 48,    // the kernel has returned
    };
    static constexpr int32_t kMaxParams = 4;
    static constexpr int32_t kMaxInputs = 32;
    static constexpr int32_t kMaxOutputs = 4;
    static constexpr int32_t kMaxInputBlocks = 32;
    static constexpr int32_t kInputBlockSize = 16384;

    // State 2; entry, name, parameters, buffer slots and counts zeroed.
    void reset();

    // Copies the type's entry and name; no parameters.
    void setType(const paJobType* type);
    // As setType, then n (0 to 4) parameter words.
    void setTypeWithParams(const paJobType* type, const paJobWord* params, int32_t n);
    void setTypeWithParam(const paJobType* type, paJobWord param);
    void setTypeWith3Params(const paJobType* type, paJobWord a, paJobWord b, paJobWord c);
    // Indices and counts beyond the four words are fatal stops.
    void addParam(paJobWord param);
    void setParam(int32_t index, paJobWord param);
    paJobWord getParam(int32_t index) const;

    // Appends {size, data} and returns its index, or -1 (nothing changes) when
    // its blocks would bring the job above 32 blocks of 16 KB, when all 32
    // slots are used, or when size is negative.
    int32_t addInput(void* data, int32_t size);
    // addInput of a pool's 144-byte header alone (an alias input): the
    // kernel finds the pool's records through that header, the pool itself
    // through a parameter word. Only an input added so is an alias input.
    // The job keeps room, the bytes the pool really has (by default what its
    // header states now, for native callers that built the pool): a kernel
    // reads no record beyond them whatever the header says when it runs.
    int32_t addIdPoolAliasInput(void* pool);
    int32_t addIdPoolAliasInput(void* pool, int32_t room);
    bool isPoolAliasInput(int32_t index) const { return index >= 0 && index < 32 && (aliasInputs >> index) & 1u; }
    // addInput with no data yet; setInput fills it in later.
    int32_t reserveInput(int32_t size);
    // Replaces the input's data; the input is no alias input afterwards.
    void* setInput(int32_t index, void* data);
    // Appends {size, data} and returns its index, or -1 when the job already
    // has four outputs.
    int32_t addOutput(void* data, int32_t size);
    int32_t reserveOutput(int32_t size);

    // Returns once the job is not in flight, yielding between looks. Jobs
    // pushed inside a job list never show in-flight, so this waits only for
    // jobs pushed singly.
    // Returns once the job is not in flight: it spins for kWaitSpins pauses
    // (a few tens of microseconds), then yields between looks.
    static constexpr int32_t kWaitSpins = 4096;
    void waitJob() const;
    int32_t getState() const;

    // Blocks of 16 KB an input of this size counts (its size padded to 16).
    static int32_t countInputBlocks(int32_t size);

    paJobEntry entry;
    const char* name;
    // What a run reads beside the entry sits next to it: a list of small
    // jobs then costs its runner about one cache line per job, not two.
    uint8_t paramCount;
    uint8_t inputCount;
    uint8_t inputBlocks;
    uint8_t outputCount;
    int32_t state; // changed only by the job system, with interlocked exchange
    uint32_t aliasInputs; // bit i: input i is a pool's header alone
    paJobWord params[kMaxParams];
    CJobBuffer inputs[kMaxInputs];
    CJobBuffer outputs[kMaxOutputs];
    int32_t aliasRooms[kMaxInputs]; // of alias input i: its pool's bytes
    // The list the record belongs to, null for a pool record: set when the
    // list is made and kept by reset (it fills the record's padding).
    CJobList* list;
};

PA_LUA_CLASS(CJob, g_CJobClassInfo);

// The entry and check of a type whose kernel and buffer check take the
// job's buffers and their counts as they are.
template <void (*Kernel)(CJobBuffer*, int32_t, CJobBuffer*, int32_t)>
void paBufferJobEntry(CJob*, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    Kernel(inputs, inputCount, outputs, outputCount);
}
template <bool (*Check)(const CJobBuffer*, int32_t, const CJobBuffer*, int32_t, paJobFault*)>
bool paBufferJobCheck(const CJob& job, paJobFault* fault)
{
    return Check(job.inputs, job.inputCount, job.outputs, job.outputCount, fault);
}

// Binds "CJob" (no constructor: records come from the manager or a list).
// Run by CJobManager's registration.
void luaRegisterCJob(paLuaTableScope& scope);

// Checks of the script interface before a push, raising Lua errors where a
// native push would stop the program: a tag outside 0 to 15 (the number as
// the script gave it), a job without a type, a merge of more id pools than
// its kernel takes, a job its type's check refuses (the check's fault). A
// record of a native-only type passes as native code bound it: scripts
// cannot change it.
void luaCheckJobTag(lua_State* L, int64_t tag);
// Raises "<what> <value> is outside <first> to <last>".
[[noreturn]] void luaRaiseOutOfRange(lua_State* L, const char* what, int64_t value, int32_t first, int32_t last);
void luaCheckPushableJob(lua_State* L, const CJob* job);
// CJob:dispose(manager): gives a pool record back, and with it the script's
// userdata of it (defined with the manager's script interface).
void luaDisposeJob(CJob* job, lua_State* L, CJobManager* manager);
