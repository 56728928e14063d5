#include "engine/core/jobs/paJob.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/ids/paIdPoolMerge.h"
#include "engine/luabind/paLuaBind.h"
#include "platform/sys/atomic.h"
#include "platform/sys/thread.h"

#include <cmath>
#include <cstdio>
#include <cstring>

void CJob::reset()
{
    entry = nullptr;
    name = nullptr;
    memset(params, 0, sizeof params);
    memset(inputs, 0, sizeof inputs);
    memset(outputs, 0, sizeof outputs);
    paramCount = 0;
    inputCount = 0;
    inputBlocks = 0;
    outputCount = 0;
    aliasInputs = 0;
    memset(aliasRooms, 0, sizeof aliasRooms);
    plat::interlockedExchange(&state, kReset);
}

void CJob::setType(const paJobType* type)
{
    entry = type->entry;
    name = type->name;
    paramCount = 0;
}

void CJob::setTypeWithParams(const paJobType* type, const paJobWord* words, int32_t n)
{
    if (n < 0 || n > kMaxParams)
        paFatal("job \"%s\": %d parameter words (at most %d)", type->name, n, kMaxParams);
    setType(type);
    for (int32_t i = 0; i < n; ++i)
        params[i] = words[i];
    paramCount = uint8_t(n);
}

void CJob::setTypeWithParam(const paJobType* type, paJobWord param)
{
    setTypeWithParams(type, &param, 1);
}

void CJob::setTypeWith3Params(const paJobType* type, paJobWord a, paJobWord b, paJobWord c)
{
    const paJobWord words[3] = {a, b, c};
    setTypeWithParams(type, words, 3);
}

void CJob::addParam(paJobWord param)
{
    if (paramCount >= kMaxParams)
        paFatal("job \"%s\": a fifth parameter word", name ? name : "");
    params[paramCount++] = param;
}

void CJob::setParam(int32_t index, paJobWord param)
{
    if (index < 0 || index >= kMaxParams)
        paFatal("job \"%s\": parameter word %d out of range", name ? name : "", index);
    params[index] = param;
}

paJobWord CJob::getParam(int32_t index) const
{
    if (index < 0 || index >= kMaxParams)
        paFatal("job \"%s\": parameter word %d out of range", name ? name : "", index);
    return params[index];
}

int32_t CJob::countInputBlocks(int32_t size)
{
    const int64_t padded = (int64_t(size) + 15) & ~int64_t(15);
    return int32_t((padded + kInputBlockSize - 1) / kInputBlockSize);
}

int32_t CJob::addInput(void* data, int32_t size)
{
    if (size < 0 || inputCount >= kMaxInputs)
        return -1;
    const int32_t blocks = countInputBlocks(size);
    if (blocks + inputBlocks > kMaxInputBlocks)
        return -1;
    inputBlocks = uint8_t(inputBlocks + blocks);
    inputs[inputCount] = CJobBuffer{size, data};
    return inputCount++;
}

int32_t CJob::addIdPoolAliasInput(void* pool)
{
    const CIdPool* header = static_cast<const CIdPool*>(pool);
    // A header in range may state more than 32 bits hold: clamp.
    const int64_t stated = header && header->headerInRange() ? header->statedSize() : 0;
    return addIdPoolAliasInput(pool, int32_t(stated < INT32_MAX ? stated : INT32_MAX));
}

int32_t CJob::addIdPoolAliasInput(void* pool, int32_t room)
{
    const int32_t index = addInput(pool, CIdPool::kHeaderSize);
    if (index >= 0) {
        aliasInputs |= 1u << index;
        aliasRooms[index] = room;
    }
    return index;
}

int32_t CJob::reserveInput(int32_t size)
{
    return addInput(nullptr, size);
}

void* CJob::setInput(int32_t index, void* data)
{
    if (index < 0 || index >= kMaxInputs)
        paFatal("job \"%s\": input %d out of range", name ? name : "", index);
    inputs[index].data = data;
    aliasInputs &= ~(1u << index);
    return data;
}

int32_t CJob::addOutput(void* data, int32_t size)
{
    if (outputCount >= kMaxOutputs)
        return -1;
    outputs[outputCount] = CJobBuffer{size, data};
    return outputCount++;
}

int32_t CJob::reserveOutput(int32_t size)
{
    return addOutput(nullptr, size);
}

void CJob::waitJob() const
{
    // A short job (a frame's knowledge) is done within microseconds: spin
    // for a while before giving the processor up, as a yield enters the
    // system and on a busy machine hands the processor away for a slice.
    for (int32_t spins = 0; getState() == kInFlight;) {
        if (spins < kWaitSpins) {
            ++spins;
            plat::cpuPause();
        } else {
            plat::yieldThread();
        }
    }
}

int32_t CJob::getState() const
{
    return plat::atomicLoad(&state);
}

// ------------------------------------------------------------------ script interface
//
// Scripts create records through the manager, bind them by the name of a
// script-pushable type, attach fetch records (a record's size is the
// getFetchSize its class was bound with, never what scripts have stored in
// the class table since, unless the script gives a smaller one), push them
// with a tag and wait. Argument numbers in
// errors count the job itself as argument 1. Limits that native callers keep
// to by design (four parameter words, slots 0 to 31, tags 0 to 15) raise Lua
// errors here instead of stopping the program.

paLuaClassInfo g_CJobClassInfo;

namespace {

[[noreturn]] void raise(lua_State* L, const char* message)
{
    luaL_error(L, "%s", message);
    __builtin_unreachable();
}

[[noreturn]] void raiseOutOfRange(lua_State* L, const char* what, int64_t value, int32_t first, int32_t last)
{
    char message[96];
    snprintf(message, sizeof message, "%s %lld is outside %d to %d", what, static_cast<long long>(value), first, last);
    raise(L, message);
}

// Lua's integer conversion as the scripts have always had it: the nearest
// integer (2.6 gives 3). Numbers beyond 64 bits give 0.
int64_t roundedInteger(lua_Number n)
{
    if (!(n > -9.2e18 && n < 9.2e18))
        return 0;
    return int64_t(llrint(n));
}

// A size outside 32 bits can never fit a job: it becomes -1, which the
// record refuses like any negative size.
int32_t sizeValue(int64_t size)
{
    return size < INT32_MIN || size > INT32_MAX ? -1 : int32_t(size);
}

// A job's kernel reads its record while it runs: a script that changes the
// record then would change the buffers its push was checked with. A record
// native code bound to a native-only type is native code's: its words and
// slots are what its kernel trusts.
void checkChangeable(lua_State* L, const CJob* job)
{
    if (job->getState() == CJob::kInFlight)
        luaL_error(L, "job \"%s\" is in flight: wait for it before changing it", job->name ? job->name : "");
    const paJobType* type = paJobType::findByRecord(*job);
    if (job->entry && !(type && type->isScriptPushable()))
        luaL_error(L, "job \"%s\" is native-only: scripts cannot change it", job->name ? job->name : "");
}

// The fetch size of the bound object at `index` (absolute) through the
// getFetchSize its class was bound with.
int32_t fetchSizeOf(lua_State* L, int index, int position)
{
    int64_t size = 0;
    if (!luaClassFetchSize(L, luaUserdataClass(L, index), index, &size))
        luaL_error(L, "getFetchSize not implemented for argument %d", position);
    return sizeValue(size);
}

using Address = paLuaChecked<luaToVoidPointer>;

// The size of a slot for the object at `object` (absolute): its fetch size,
// or a size the script gives, which may narrow it, never widen it: a kernel
// reads and writes every byte of its slots. A size that is not a number is
// not read.
int32_t slotSize(lua_State* L, int object, paLuaAny given)
{
    int32_t size = fetchSizeOf(L, object, object);
    if (lua_type(L, given.index) == LUA_TNUMBER) {
        const int64_t narrowed = roundedInteger(lua_tonumber(L, given.index));
        if (narrowed > size)
            raiseOutOfRange(L, "size", narrowed, 0, size);
        size = sizeValue(narrowed);
    }
    return size;
}

// addInput / addOutput: (object [, size]) -> slot index or -1.
template <bool Output>
int32_t addBuffer(CJob* job, lua_State* L, Address data, paLuaAny given)
{
    checkChangeable(L, job);
    const int32_t size = slotSize(L, 2, given);
    return Output ? job->addOutput(data, size) : job->addInput(data, size);
}

// addInputs / addOutputs: (table). The table ends at its first nil; a nil
// followed by a further element is an error. Slots that do not fit are
// dropped silently.
template <bool Output>
void addBuffers(CJob* job, lua_State* L, paLuaTable list)
{
    checkChangeable(L, job);
    for (int i = 1;; ++i) {
        lua_rawgeti(L, list.index(), i);
        if (lua_isnil(L, -1)) {
            lua_rawgeti(L, list.index(), i + 1);
            if (!lua_isnil(L, -1))
                luaL_error(L, "nil input at position %d", i);
            lua_settop(L, -3);
            break;
        }
        const int element = lua_gettop(L);
        void* data = luaToVoidPointer(L, element);
        const int32_t size = fetchSizeOf(L, element, i);
        if (Output)
            job->addOutput(data, size);
        else
            job->addInput(data, size);
        lua_settop(L, element - 1);
    }
}

int32_t jobAddIdPoolAliasInput(CJob* job, lua_State* L, CIdPoolBase* pool)
{
    checkChangeable(L, job);
    const int64_t room = luaCheckIdPoolRoom(L, 2, static_cast<const CIdPool*>(pool), -1);
    return job->addIdPoolAliasInput(pool, int32_t(room < INT32_MAX ? room : INT32_MAX));
}

int32_t jobReserveInput(CJob* job, lua_State* L, int32_t size)
{
    checkChangeable(L, job);
    return job->reserveInput(size);
}

int32_t jobReserveOutput(CJob* job, lua_State* L, int32_t size)
{
    checkChangeable(L, job);
    return job->reserveOutput(size);
}

// setInput: (index, object [, size]). A size given becomes the slot's, as
// addInput's would; without one the slot keeps the size reserved on the
// script's word, which the object must hold.
void jobSetInput(CJob* job, lua_State* L, paLuaInteger index, Address data, paLuaAny given)
{
    checkChangeable(L, job);
    if (index.value < 0 || index.value >= CJob::kMaxInputs)
        raiseOutOfRange(L, "input slot", index.value, 0, CJob::kMaxInputs - 1);
    const int32_t size = slotSize(L, 3, given);
    CJobBuffer& slot = job->inputs[index.value];
    if (lua_type(L, given.index) == LUA_TNUMBER)
        slot.size = size;
    else if (slot.size > size)
        luaL_error(L, "input slot %d holds %d bytes, more than the object's fetch size %d", int(index.value),
                   slot.size, size);
    job->setInput(int32_t(index.value), data);
}

// The parameter word of the argument at `index`: a number's integer value or
// the native address a bound object's userdata holds.
paJobWord paramWord(lua_State* L, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TNUMBER:
        return paJobWord(roundedInteger(lua_tonumber(L, index)));
    case LUA_TUSERDATA:
        return reinterpret_cast<paJobWord>(luaToVoidPointer(L, index));
    default:
        luaL_typerror(L, index, "param");
        return 0;
    }
}

// A parameter position as scripts have always given it: a non-number is 0.
lua_Integer integerOrZero(lua_State* L, int index) { return lua_tointeger(L, index); }

void jobAddParam(CJob* job, lua_State* L, paLuaChecked<paramWord> word)
{
    checkChangeable(L, job);
    if (job->paramCount >= CJob::kMaxParams)
        luaL_error(L, "a job takes at most %d parameters", CJob::kMaxParams);
    job->addParam(word);
}

void jobSetParam(CJob* job, lua_State* L, paLuaChecked<integerOrZero> index, paLuaChecked<paramWord> word)
{
    checkChangeable(L, job);
    if (index.value < 0 || index.value >= CJob::kMaxParams)
        raiseOutOfRange(L, "parameter", index.value, 0, CJob::kMaxParams - 1);
    job->setParam(int32_t(index.value), word);
}

void jobBind(CJob* job, lua_State* L, const char* name)
{
    checkChangeable(L, job);
    const paJobType* type = paJobType::find(name);
    if (!type)
        luaL_error(L, "no job type is named \"%s\"", name);
    if (!type->isScriptPushable())
        luaL_error(L, "job type \"%s\" is native-only: scripts cannot bind it", name);
    job->setType(type);
}

void jobPush(CJob* job, lua_State* L, CJobQueue* queue, paLuaInteger tag)
{
    luaCheckJobTag(L, tag.value);
    luaCheckPushableJob(L, job);
    queue->pushJob(job, int32_t(tag.value));
}


// The record's address in lower-case hexadecimal, 16 digits on 64 bits.
paString jobPointerAsString(CJob* job)
{
    char text[2 * sizeof(void*) + 1];
    snprintf(text, sizeof text, "%0*llx", int(2 * sizeof(void*)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(job)));
    return paString::fromCString(text);
}

} // namespace

void luaRaiseOutOfRange(lua_State* L, const char* what, int64_t value, int32_t first, int32_t last)
{
    raiseOutOfRange(L, what, value, first, last);
}

void luaCheckJobTag(lua_State* L, int64_t tag)
{
    if (tag < 0 || tag >= CJobQueue::kTagCount)
        raiseOutOfRange(L, "tag", tag, 0, CJobQueue::kTagCount - 1);
}

void luaCheckPushableJob(lua_State* L, const CJob* job)
{
    if (!job->entry)
        luaL_error(L, "a job without a type cannot be pushed: bind it first");
    if (job->entry == g_idPoolMergeJobType.entry && job->inputCount - 2 > kIdPoolMergeMaxSources)
        luaL_error(L, "%s merges at most %d source pools, not %d", kIdPoolMergeJobName, kIdPoolMergeMaxSources,
                   job->inputCount - 2);
    const paJobType* type = paJobType::findByRecord(*job);
    paJobFault fault;
    if (type && type->check && !type->check(*job, &fault))
        luaL_error(L, "%s", fault.text);
}

void luaRegisterCJob(paLuaTableScope& scope)
{
    luaBeginClass<CJob>(scope, "CJob")
        .method("dispose", &luaDisposeJob)
        .method("push", &jobPush)
        .method("bind", &jobBind)
        .method("addInput", &addBuffer<false>)
        .method("addOutput", &addBuffer<true>)
        .method("addInputs", &addBuffers<false>)
        .method("addOutputs", &addBuffers<true>)
        .method("addIdPoolAliasInput", &jobAddIdPoolAliasInput)
        .method("reserveInput", &jobReserveInput)
        .method("reserveOutput", &jobReserveOutput)
        .method("setInput", &jobSetInput)
        .method("addParam", &jobAddParam)
        .method("setParam", &jobSetParam)
        .method("waitJob", &CJob::waitJob)
        .method("setStackSize", +[](CJob*) { return true; })
        .method("pointerAsString", &jobPointerAsString);
}
