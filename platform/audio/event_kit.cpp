/*
 * Implements an event audio interface without sound output: it tracks what is playing, for how
 * long and how loud, while bank files are really read into memory. The system, its tables and the
 * bank buffers come from one pool. KitState holds the shared tables; public objects are small
 * handles of a slot or index and a generation, looked up there. Calls go in the order
 * memoryInitialize, eventSystemCreate, output and file system, init, load, then groups and events.
 * A thread started by init polls the bank reads, and update moves playing time on and makes sounds
 * ready.
 */
#include "platform/audio/event_kit.h"

#include "platform/sys/clock.h"
#include "platform/sys/lock.h"
#include "platform/sys/thread.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <new>

namespace plat::audio {

// ---- The pool -------------------------------------------------------------------
//
// First fit over blocks laid end to end from the pool's base; a freed block
// joins the free blocks after it, and the top falls back when the last
// block is freed. The kit holds few blocks (the system, its tables, one
// buffer per bank), so walking them is cheap.

namespace {

// Blocks fill the bytes from base up to the offset top, and nothing above top holds a header.
// current and maxUsed count payload bytes without headers. liveBlocks counts blocks handed out and
// not yet freed.
struct KitPool {
    uint8_t* base = nullptr;
    uint32_t size = 0;
    uint32_t top = 0;
    uint32_t current = 0;
    uint32_t maxUsed = 0;
    int32_t liveBlocks = 0;
} g_kitPool;

// Sits directly before its payload; the next header follows 16 + size bytes after this one, so a
// wrong size breaks the walk over the blocks behind it. The padding makes it 16 bytes, which keeps
// payloads 16-byte aligned when the pool's base is.
struct KitBlockHeader {
    uint32_t size; // payload bytes
    uint32_t used;
    uint32_t pad[2];
};
static_assert(sizeof(KitBlockHeader) == 16);

constexpr uint32_t kKitAlign = 16;

KitBlockHeader* kitBlockAt(uint32_t offset) { return reinterpret_cast<KitBlockHeader*>(g_kitPool.base + offset); }

// Returns uncleared memory, or null when there is no pool or no room. 100 bytes are rounded to
// 112: a free block of 160 is split and leaves a free block of 160 - 112 - 16 = 32, while a free
// block of 128 is handed out whole.
void* kitAlloc(uint32_t bytes)
{
    // Turned down before the rounding, where a huge count would wrap round to a small one.
    if (g_kitPool.base == nullptr || bytes > g_kitPool.size)
        return nullptr;
    const uint32_t need = (bytes + kKitAlign - 1) & ~(kKitAlign - 1);
    uint32_t offset = 0;
    KitBlockHeader* block = nullptr;
    while (offset < g_kitPool.top) {
        KitBlockHeader* at = kitBlockAt(offset);
        if (!at->used && at->size >= need) {
            block = at;
            // Split only when the rest can hold its own header and at least 16 payload bytes.
            if (at->size >= need + 2 * sizeof(KitBlockHeader)) {
                KitBlockHeader* rest = kitBlockAt(offset + uint32_t(sizeof(KitBlockHeader)) + need);
                *rest = KitBlockHeader{at->size - need - uint32_t(sizeof(KitBlockHeader)), 0, {0, 0}};
                at->size = need;
            }
            break;
        }
        offset += uint32_t(sizeof(KitBlockHeader)) + at->size;
    }
    if (block == nullptr) {
        if (g_kitPool.size - g_kitPool.top < sizeof(KitBlockHeader) + need)
            return nullptr;
        offset = g_kitPool.top;
        block = kitBlockAt(offset);
        *block = KitBlockHeader{need, 0, {0, 0}};
        g_kitPool.top += uint32_t(sizeof(KitBlockHeader)) + need;
    }
    block->used = 1;
    // Counts the block's size, not need, because kitFree has only the header to subtract from and
    // the two must match.
    g_kitPool.current += block->size;
    if (g_kitPool.current > g_kitPool.maxUsed)
        g_kitPool.maxUsed = g_kitPool.current;
    ++g_kitPool.liveBlocks;
    return reinterpret_cast<uint8_t*>(block) + sizeof(KitBlockHeader);
}

// Takes a pointer from kitAlloc, or null, which does nothing. Only blocks behind this one are
// merged: when a free A is followed by B and B is freed, they stay two blocks, and if B was the
// last, top falls to B's start with A still below it.
void kitFree(void* memory)
{
    if (memory == nullptr)
        return;
    KitBlockHeader* block = reinterpret_cast<KitBlockHeader*>(static_cast<uint8_t*>(memory) - sizeof(KitBlockHeader));
    block->used = 0;
    g_kitPool.current -= block->size;
    --g_kitPool.liveBlocks;
    // Merge with the free blocks that follow, then drop free blocks at the top.
    uint32_t next = uint32_t(reinterpret_cast<uint8_t*>(block) - g_kitPool.base) + uint32_t(sizeof(KitBlockHeader)) +
                    block->size;
    while (next < g_kitPool.top && !kitBlockAt(next)->used) {
        block->size += uint32_t(sizeof(KitBlockHeader)) + kitBlockAt(next)->size;
        next += uint32_t(sizeof(KitBlockHeader)) + kitBlockAt(next)->size;
    }
    // With no live block left, free blocks that were not merged are dropped too, and the pool
    // starts again from its base.
    if (g_kitPool.liveBlocks == 0)
        g_kitPool.top = 0;
    else if (next >= g_kitPool.top)
        g_kitPool.top = uint32_t(reinterpret_cast<uint8_t*>(block) - g_kitPool.base);
}

// Builds a T in pool memory. Pair it with kitDelete, since a plain delete would give the pool's
// memory to the heap. Null when the pool has no room, and then no constructor runs.
template <typename T>
T* kitNew()
{
    void* memory = kitAlloc(uint32_t(sizeof(T)));
    return memory ? new (memory) T() : nullptr;
}

template <typename T>
void kitDelete(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    kitFree(object);
}

// Divides by the ticks per millisecond instead of multiplying by 1000 first, which could overflow:
// at 10,000,000 ticks a second, 25,000,000 ticks are 25,000,000 / 10,000 = 2500 ms.
int64_t kitDefaultClockMs() { return plat::perfCounter() / (plat::perfFrequency() / 1000); }

// Volumes are kept in 0..1; NaN compares false and takes 0.
float kitUnitVolume(float volume) { return volume >= 0.0f ? (volume > 1.0f ? 1.0f : volume) : 0.0f; }

// The terminating null needs room too, so a 64-byte field takes up to 63 characters. A missing or
// longer name is refused, not cut, and out stays as it was.
bool kitCopyName(char* out, size_t room, const char* text)
{
    if (text == nullptr || strlen(text) >= room)
        return false;
    strcpy(out, text);
    return true;
}

} // namespace

// Has to come before eventSystemCreate, whose object already lives in the pool. Refused while a
// block is live, since resetting top would hand the same bytes out again. A null pool is accepted
// with size 0, and allocations then return null. The memory stays the caller's and has to outlast
// the system.
Result memoryInitialize(void* pool, uint32_t poolSize)
{
    if (g_kitPool.liveBlocks != 0)
        return kErrInvalidParam;
    g_kitPool = KitPool{static_cast<uint8_t*>(pool), pool ? poolSize : 0, 0, 0, 0, 0};
    return kOk;
}

// The used figures leave out the headers, so an allocation can fail while they are still below the
// pool's size.
MemoryStats memoryGetStats() { return MemoryStats{g_kitPool.current, g_kitPool.maxUsed, g_kitPool.size}; }

// ---- The kit's tables -------------------------------------------------------------

namespace {
constexpr int32_t kKitMaxCategories = 32;
constexpr int32_t kKitMaxGroups = 64;
constexpr int32_t kKitMaxEvents = 512;
constexpr int32_t kKitMaxParams = 8;
constexpr int32_t kKitMaxBanks = 16;
// Shared by the events of all groups; when none is free, getEvent takes one that is not playing.
constexpr int32_t kKitMaxInstances = 256;
constexpr int32_t kKitMaxSounds = 32;
constexpr int32_t kKitMaxChannels = 128;
// Both the number of reads in flight over all banks together and the number of request slots in
// each bank.
constexpr int32_t kKitMaxInFlight = 8;
// Bytes per read request, before pollBanks fits it to the file system's block alignment.
constexpr uint32_t kKitBlockSize = 64 * 1024;
constexpr int32_t kKitNameLength = 64;
} // namespace

// The tables behind the handles, guarded by lock because the I/O thread and the callers both work
// on them. Its methods take no lock themselves; their callers hold it. Slots are reused, and a
// generation that goes up when a slot is freed tells an old handle from a new one.
struct KitState {
    struct Category {
        char name[kKitNameLength];
        float volume;
        bool paused;
        bool muted;
    };
    // parseProject refuses a minimum above the maximum, which the clamp in setValue counts on. A
    // new instance starts at the minimum.
    struct Parameter {
        char name[kKitNameLength];
        float minimum;
        float maximum;
    };
    // The events of a group lie side by side in the events table from its firstEvent on, so
    // indexInGroup is the table index less firstEvent. A lengthMs of 0 means the event plays until
    // it is stopped.
    struct EventDef {
        char name[kKitNameLength];
        int32_t group;
        int32_t indexInGroup;
        int32_t category;
        int32_t lengthMs;
        int32_t soundDefs;
        bool is3d;
        int32_t paramCount;
        Parameter params[kKitMaxParams];
    };
    struct Group {
        char path[128];
        int32_t bank;
        int32_t firstEvent;
        int32_t eventCount;
        bool loaded; // loadEventData called and not freed since
    };
    // startBank leads from kNone to kLoading or kError, pollBanks from kLoading to kReady or
    // kError, and releaseBank back to kNone.
    enum class BankState : int32_t { kNone, kLoading, kReady, kError };
    // One file, shared by the groups that name it. The handle is open only while loading; the
    // buffer lives from a successful startBank to releaseBank, even after a failed read.
    // nextOffset tells how far reads were requested, not finished. While busy[i] is set, reads[i]
    // and its part of the buffer belong to the file system's callbacks.
    struct Bank {
        char name[128]; // the file the kit opens: media path + bank
        BankState state;
        int32_t refs; // groups that hold it loaded
        void* handle;
        void* userData;
        uint8_t* data;
        uint32_t size;
        uint32_t nextOffset;
        int32_t inFlight;
        bool failed;
        AsyncReadInfo reads[kKitMaxInFlight];
        bool busy[kKitMaxInFlight];
    };
    // One playable copy of an event. playing stays true during a pause; stop or a length run out
    // clears it but keeps the slot, so the same handle can be started again. lastUse is a stamp
    // from useCounter, not a time.
    struct Instance {
        int32_t event; // -1 free
        uint32_t generation;
        bool playing;
        bool paused;
        float volume;
        float params[kKitMaxParams];
        float position[3];
        float velocity[3];
        int64_t elapsedMs;
        int32_t selected;
        Event::CallbackFn callback;
        void* callbackUserData;
        uint64_t lastUse;
    };
    // Keeps the facts read from a WAV image, not its samples.
    struct SoundRec {
        bool used;
        uint32_t generation;
        OpenState state;
        uint32_t lengthMs;
        uint32_t dataBytes;
    };
    // soundGeneration ties the channel to the very sound it plays, so a later sound in the same
    // slot is not taken for it.
    struct ChannelRec {
        bool used;
        uint32_t generation;
        int32_t sound;
        uint32_t soundGeneration;
        bool paused;
        float volume;
        int64_t elapsedMs;
    };

    plat::CriticalSection lock;
    System* system = nullptr;
    EventSystem::ClockFn clock = &kitDefaultClockMs;
    int64_t lastClockMs = 0;
    bool clockStarted = false;
    // Goes up when a project is cleared. Group, category and info-only event handles carry the
    // value they were made under and fail once it has moved on.
    uint32_t projectGeneration = 1;
    bool projectLoaded = false;
    char mediaPath[128] = {};
    int32_t categoryCount = 0;
    Category categories[kKitMaxCategories] = {};
    int32_t groupCount = 0;
    Group groups[kKitMaxGroups] = {};
    int32_t eventCount = 0;
    EventDef events[kKitMaxEvents] = {};
    int32_t bankCount = 0;
    Bank banks[kKitMaxBanks];
    // The sum of the banks' inFlight; a read counted in one has to be counted in the other.
    int32_t inFlightTotal = 0;
    Instance instances[kKitMaxInstances] = {};
    uint64_t useCounter = 0;
    SoundRec sounds[kKitMaxSounds] = {};
    ChannelRec channels[kKitMaxChannels] = {};
    int32_t channelLimit = kKitMaxChannels;

    // A zeroed instance would name event 0 and count as live, so each is marked free with -1. The
    // banks array has no initialiser, so clearBank gives its fields their first values.
    KitState()
    {
        for (Instance& instance : instances)
            instance.event = -1;
        for (Bank& bank : banks)
            clearBank(bank);
    }

    // Goes field by field because the requests in a bank hold atomics, which cannot be assigned as
    // a whole. It frees and closes nothing, so the bank must have no buffer, open file or read in
    // flight.
    static void clearBank(Bank& bank)
    {
        bank.name[0] = 0;
        bank.state = BankState::kNone;
        bank.refs = 0;
        bank.handle = nullptr;
        bank.userData = nullptr;
        bank.data = nullptr;
        bank.size = 0;
        bank.nextOffset = 0;
        bank.inFlight = 0;
        bank.failed = false;
        for (bool& busy : bank.busy)
            busy = false;
    }

    // Instances, sounds and channels behind handles, or null when stale.
    Instance* instanceOf(int32_t slot, uint32_t generation)
    {
        if (slot < 0 || slot >= kKitMaxInstances)
            return nullptr;
        Instance& instance = instances[slot];
        // A handle for slot 3 with generation 5 stops matching once freeInstance has raised the
        // slot to 6.
        return instance.event >= 0 && instance.generation == generation ? &instance : nullptr;
    }
    // An info-only handle names its event by -(index + 1) under the project's
    // generation.
    const EventDef* eventOf(int32_t slot, uint32_t generation)
    {
        if (slot < 0) {
            // -1 names event 0 and -6 names event 5, so an info-only handle cannot clash with
            // instance slots, which start at 0.
            const int32_t index = -slot - 1;
            return projectLoaded && generation == projectGeneration && index < eventCount ? &events[index] : nullptr;
        }
        const Instance* instance = instanceOf(slot, generation);
        return instance ? &events[instance->event] : nullptr;
    }
    SoundRec* soundOf(int32_t slot, uint32_t generation)
    {
        if (slot < 0 || slot >= kKitMaxSounds || !sounds[slot].used || sounds[slot].generation != generation)
            return nullptr;
        return &sounds[slot];
    }
    ChannelRec* channelOf(int32_t slot, uint32_t generation)
    {
        if (slot < 0 || slot >= kKitMaxChannels || !channels[slot].used || channels[slot].generation != generation)
            return nullptr;
        return &channels[slot];
    }

    // Raising the generation makes the old handles fail. The other fields keep their values until
    // getEvent sets them for the next user.
    void freeInstance(Instance& instance)
    {
        instance.event = -1;
        instance.playing = false;
        ++instance.generation;
    }

    // Answers for the group's own claim: a group that is not loaded gets 0 even when another group
    // has their shared bank ready.
    uint32_t groupState(int32_t group) const
    {
        const Group& g = groups[group];
        if (!g.loaded)
            return 0;
        switch (banks[g.bank].state) {
        case BankState::kLoading:
            return kStateLoading;
        case BankState::kReady:
            return kStateReady;
        case BankState::kError:
            return kStateError;
        case BankState::kNone:
            break;
        }
        return 0;
    }

    bool categoryPaused(int32_t category) const { return categories[category].paused || categories[0].paused; }
    // The product of the instance's, the category's and the master's volume, for example 0.5 * 0.8
    // * 0.5 = 0.2. An event directly in master gets the master volume once, not squared.
    float audibility(const Instance& instance) const
    {
        const Category& category = categories[events[instance.event].category];
        if (!instance.playing || category.muted || categories[0].muted)
            return 0.0f;
        const bool isMaster = events[instance.event].category == 0;
        return instance.volume * category.volume * (isMaster ? 1.0f : categories[0].volume);
    }

    // Bank reads (the kit's I/O thread and the main thread, under the lock).
    void startBank(Bank& bank);
    void pollBanks();
    void cancelBank(Bank& bank);
    void releaseBank(Bank& bank);
    void fillWaveBank(const Bank& bank, WaveBankInfo* info) const;

    bool parseProject(const char* text, uint32_t length);
    void clearProject();
};


// ---- Bank reads ---------------------------------------------------------------------

void KitState::startBank(Bank& bank)
{
    // Opens the file and sets aside a buffer for the whole of it; the reads themselves are issued
    // by the next pollBanks. Expects a bank in state kNone, since the pointer to an older buffer
    // would be lost. A failed open and a full pool both end in kError.
    uint32_t size = 0;
    void* handle = nullptr;
    void* userData = nullptr;
    bank.failed = false;
    if (system->m_open == nullptr || system->m_open(bank.name, 0, &size, &handle, &userData) != kOk) {
        bank.state = BankState::kError;
        return;
    }
    uint8_t* data = static_cast<uint8_t*>(kitAlloc(size == 0 ? 1 : size));
    if (data == nullptr) {
        system->m_close(handle, userData);
        bank.state = BankState::kError;
        return;
    }
    // The caller holds the lock, so the I/O thread does not meet a bank with only some of these
    // fields set.
    bank.handle = handle;
    bank.userData = userData;
    bank.data = data;
    bank.size = size;
    bank.nextOffset = 0;
    bank.inFlight = 0;
    bank.state = BankState::kLoading;
}

// One pass over the loading banks: collect finished reads, issue new ones while the shared limit
// allows, and settle a bank with nothing left in flight. It does not wait for a read. A bank of
// 150000 bytes in blocks of 65536 is read at 0, 65536 and 131072, and the last read has to bring
// 150000 - 131072 = 18928 bytes.
void KitState::pollBanks()
{
    const int32_t align = system->m_blockAlign;
    // Rounds the request up to a multiple of the alignment, so that the offsets stay aligned too.
    // 4096 divides 65536 and changes nothing; 3000 gives (65536 / 3000 + 1) * 3000 = 22 * 3000 =
    // 66000.
    const uint32_t block = align > 0 && kKitBlockSize % uint32_t(align) != 0
                               ? (kKitBlockSize / uint32_t(align) + 1) * uint32_t(align)
                               : kKitBlockSize;
    for (int32_t b = 0; b < bankCount; ++b) {
        Bank& bank = banks[b];
        if (bank.state != BankState::kLoading)
            continue;
        for (int32_t i = 0; i < kKitMaxInFlight; ++i) {
            if (!bank.busy[i])
                continue;
            AsyncReadInfo& info = bank.reads[i];
            // kErrNotReady marks a pending read, so the reading side has to store the result last:
            // once another value is seen here, the request and its part of the buffer are taken
            // back.
            const int32_t result = info.result.load(std::memory_order_acquire);
            if (result == kErrNotReady)
                continue;
            bank.busy[i] = false;
            --bank.inFlight;
            --inFlightTotal;
            // A short read before the end of the file is a failure too: the
            // bank would have a hole.
            const uint32_t expected =
                bank.size - info.offset < info.sizeBytes ? bank.size - info.offset : info.sizeBytes;
            if (result != kOk || info.bytesRead.load(std::memory_order_relaxed) != expected)
                bank.failed = true;
        }
        // A failed bank issues no more reads but still waits for those in flight before it is
        // settled.
        for (int32_t i = 0; i < kKitMaxInFlight && inFlightTotal < kKitMaxInFlight && !bank.failed &&
                            bank.nextOffset < bank.size;
             ++i) {
            if (bank.busy[i])
                continue;
            AsyncReadInfo& info = bank.reads[i];
            info.handle = bank.handle;
            info.offset = bank.nextOffset;
            info.sizeBytes = block;
            info.priority = 50;
            info.buffer = bank.data + bank.nextOffset;
            // Reset before the request is handed over, because the read may finish at once and its
            // answer would be overwritten.
            info.bytesRead.store(0, std::memory_order_relaxed);
            info.result.store(kErrNotReady, std::memory_order_relaxed);
            info.userData = bank.userData;
            bank.busy[i] = true;
            ++bank.inFlight;
            ++inFlightTotal;
            // Moves on by no more than what is left, so it ends exactly at the bank's size.
            bank.nextOffset += bank.size - bank.nextOffset < block ? bank.size - bank.nextOffset : block;
            // The callback cuts the request at the file's end; the buffer holds
            // only what is left of the file.
            if (system->m_asyncRead(&info, bank.userData) != kOk) {
                // A request that was turned down will not complete, so its place is given back
                // here; the bank would otherwise wait for it without end.
                bank.busy[i] = false;
                --bank.inFlight;
                --inFlightTotal;
                bank.failed = true;
            }
        }
        // The file is closed only when no read can still use its handle. An empty file comes here
        // at its first poll and is ready at once.
        if (bank.inFlight == 0 && (bank.failed || bank.nextOffset >= bank.size)) {
            bank.state = bank.failed ? BankState::kError : BankState::kReady;
            system->m_close(bank.handle, bank.userData);
            bank.handle = nullptr;
        }
    }
}

// Ends a loading bank and blocks until its reads have completed, so that the buffer can be freed
// afterwards. The lock is held for all that time: the I/O thread cannot issue more reads, and the
// read callbacks must be able to finish without that lock. In the other states the file is closed
// already and nothing is done.
void KitState::cancelBank(Bank& bank)
{
    if (bank.state != BankState::kLoading)
        return;
    if (system->m_asyncCancel != nullptr)
        system->m_asyncCancel(bank.handle, bank.userData);
    // The callbacks complete what they started; the buffer stays until then.
    while (bank.inFlight > 0) {
        for (int32_t i = 0; i < kKitMaxInFlight; ++i)
            if (bank.busy[i] && bank.reads[i].result.load(std::memory_order_acquire) != kErrNotReady) {
                // What the read brought does not matter here, only that it no longer writes; the
                // bank ends in kError either way.
                bank.busy[i] = false;
                --bank.inFlight;
                --inFlightTotal;
            }
        if (bank.inFlight > 0)
            plat::sleepMilliseconds(1);
    }
    system->m_close(bank.handle, bank.userData);
    bank.handle = nullptr;
    bank.state = BankState::kError;
}

// Waits for pending reads first, because they write into the buffer freed here. The name and refs
// stay, so loadEventData can restart a failed bank without disturbing the claims of groups that
// share it. A bank that was not loaded has null data and passes through unharmed.
void KitState::releaseBank(Bank& bank)
{
    cancelBank(bank);
    kitFree(bank.data);
    bank.data = nullptr;
    bank.size = 0;
    bank.state = BankState::kNone;
}

// Gives the part of the path after the last slash. The field is zeroed first and strncpy leaves
// its last byte alone, so a name that is too long is cut but still terminated. The memory figure
// is 0 until the whole file is in.
void KitState::fillWaveBank(const Bank& bank, WaveBankInfo* info) const
{
    memset(info, 0, sizeof *info);
    const char* slash = strrchr(bank.name, '/');
    strncpy(info->name, slash ? slash + 1 : bank.name, sizeof info->name - 1);
    info->sampleRefCount = bank.refs;
    info->sampleMemory = bank.state == BankState::kReady ? bank.size : 0;
    info->type = 0;
}

// ---- The project ------------------------------------------------------------------
//
// {"categories": [{"name", "volume"}...],
//  "groups": [{"path", "bank", "events": [{"name", "category", "lengthMs",
//              "3d", "soundDefs", "parameters": [{"name", "min", "max"}]}]}]}
// "master" is always category 0; an event without a category is in it.

namespace {

// A missing key and a value that is not a string both give null. The text belongs to the JSON tree
// and ends with cJSON_Delete, so parseProject copies what it keeps.
const char* kitJsonText(const cJSON* object, const char* key)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// A missing key takes the fallback and succeeds, while a value of another type fails, so a
// mistyped number is not quietly replaced.
bool kitJsonNumber(const cJSON* object, const char* key, double fallback, double* out)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (item == nullptr) {
        *out = fallback;
        return true;
    }
    if (!cJSON_IsNumber(item))
        return false;
    *out = item->valuedouble;
    return true;
}

// A list that may be absent; anything else than an array is a fault.
bool kitJsonArray(const cJSON* object, const char* key, const cJSON** out)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    *out = item;
    return item == nullptr || cJSON_IsArray(item);
}

} // namespace

// Empties the tables and makes the handles to them stale: freeInstance does it for instances, the
// raised projectGeneration for groups, categories and info-only events. May block while reads
// finish. Sounds and channels do not belong to the project and stay.
void KitState::clearProject()
{
    for (int32_t b = 0; b < bankCount; ++b)
        releaseBank(banks[b]);
    for (Instance& instance : instances)
        if (instance.event >= 0)
            freeInstance(instance);
    bankCount = 0;
    groupCount = 0;
    eventCount = 0;
    categoryCount = 0;
    projectLoaded = false;
    ++projectGeneration;
}

// Fills the tables and expects them empty, so load calls clearProject first. ok is carried through
// every step: the first fault ends the loops and clears the half-filled tables, so a project loads
// completely or not at all. Names are copied, so the text may go afterwards. Banks only get their
// names here; reading starts with loadEventData.
bool KitState::parseProject(const char* text, uint32_t length)
{
    cJSON* root = cJSON_ParseWithLength(text, length);
    bool ok = cJSON_IsObject(root);
    categoryCount = 1;
    categories[0] = Category{"master", 1.0f, false, false};
    const cJSON* list = nullptr;
    ok = ok && kitJsonArray(root, "categories", &list);
    for (const cJSON* item = list ? list->child : nullptr; ok && item; item = item->next) {
        const char* name = kitJsonText(item, "name");
        double volume = 1.0;
        ok = name != nullptr && kitJsonNumber(item, "volume", 1.0, &volume);
        // An entry for master is passed over, so a volume given for it has no effect and master
        // starts at 1. After a fault, continue leads to the loop's test, which ends it.
        if (!ok || strcmp(name, "master") == 0)
            continue;
        ok = categoryCount < kKitMaxCategories;
        // With a full table the reference falls back to entry 0 merely to stay inside the array;
        // the whole project is cleared in that case.
        Category& category = categories[ok ? categoryCount : 0];
        ok = ok && kitCopyName(category.name, sizeof category.name, name);
        category.volume = kitUnitVolume(float(volume));
        category.paused = false;
        category.muted = false;
        categoryCount += ok ? 1 : 0;
    }
    ok = ok && kitJsonArray(root, "groups", &list);
    for (const cJSON* item = list ? list->child : nullptr; ok && item; item = item->next) {
        const char* path = kitJsonText(item, "path");
        const char* bankName = kitJsonText(item, "bank");
        // The two parts are joined without a separator, so the media path has to bring its own
        // slash. Their summed length is checked here because strcpy and strcat below do not check
        // it.
        ok = groupCount < kKitMaxGroups && path != nullptr && bankName != nullptr &&
             strlen(mediaPath) + strlen(bankName) < sizeof banks[0].name;
        if (!ok)
            break;
        Group& group = groups[groupCount];
        ok = kitCopyName(group.path, sizeof group.path, path);
        char file[sizeof banks[0].name];
        strcpy(file, mediaPath);
        strcat(file, bankName);
        group.bank = -1;
        // Groups naming the same file get the same bank, so it is read once and shared by
        // reference count.
        for (int32_t b = 0; b < bankCount; ++b)
            if (strcmp(banks[b].name, file) == 0)
                group.bank = b;
        if (group.bank < 0) {
            ok = ok && bankCount < kKitMaxBanks;
            if (ok) {
                clearBank(banks[bankCount]);
                strcpy(banks[bankCount].name, file);
                group.bank = bankCount++;
            }
        }
        group.firstEvent = eventCount;
        group.eventCount = 0;
        group.loaded = false;
        const cJSON* eventList = nullptr;
        ok = ok && kitJsonArray(item, "events", &eventList);
        for (const cJSON* e = eventList ? eventList->child : nullptr; ok && e; e = e->next) {
            ok = eventCount < kKitMaxEvents;
            if (!ok)
                break;
            EventDef& def = events[eventCount];
            const char* categoryName = kitJsonText(e, "category");
            double lengthMs = 0, soundDefs = 0;
            ok = kitCopyName(def.name, sizeof def.name, kitJsonText(e, "name")) &&
                 kitJsonNumber(e, "lengthMs", 0, &lengthMs) && kitJsonNumber(e, "soundDefs", 0, &soundDefs) &&
                 lengthMs >= 0 && lengthMs <= 86400000.0 && soundDefs >= 0 && soundDefs <= 65536;
            def.group = groupCount;
            def.indexInGroup = group.eventCount;
            // A refused number may lie outside int32_t, where the cast would be undefined, so 0 is
            // stored instead.
            def.lengthMs = ok ? int32_t(lengthMs) : 0;
            def.soundDefs = ok ? int32_t(soundDefs) : 0;
            def.is3d = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(e, "3d"));
            // A named category starts as -1 and stays so when no category has that name, which
            // fails the project.
            def.category = categoryName ? -1 : 0;
            for (int32_t c = 0; categoryName && c < categoryCount; ++c)
                if (strcmp(categories[c].name, categoryName) == 0)
                    def.category = c;
            ok = ok && def.category >= 0;
            def.paramCount = 0;
            const cJSON* params = nullptr;
            ok = ok && kitJsonArray(e, "parameters", &params);
            for (const cJSON* p = params ? params->child : nullptr; ok && p; p = p->next) {
                ok = def.paramCount < kKitMaxParams;
                if (!ok)
                    break;
                Parameter& param = def.params[def.paramCount];
                double minimum = 0, maximum = 1;
                ok = kitCopyName(param.name, sizeof param.name, kitJsonText(p, "name")) &&
                     kitJsonNumber(p, "min", 0, &minimum) && kitJsonNumber(p, "max", 1, &maximum) &&
                     minimum <= maximum;
                param.minimum = float(minimum);
                param.maximum = float(maximum);
                def.paramCount += ok ? 1 : 0;
            }
            ++group.eventCount;
            ++eventCount;
        }
        ++groupCount;
    }
    cJSON_Delete(root);
    if (!ok) {
        clearProject();
        return false;
    }
    projectLoaded = true;
    return true;
}

// ---- System -------------------------------------------------------------------

Result System::getAdvancedSettings(AdvancedSettings* settings) const
{
    // The caller has to fill in cbSize even for reading; on a mismatch nothing is written.
    if (settings == nullptr || settings->cbSize != int32_t(sizeof(AdvancedSettings)))
        return kErrInvalidParam;
    *settings = m_advanced;
    // The copy has replaced the caller's size with the stored one, so it is put back.
    settings->cbSize = int32_t(sizeof(AdvancedSettings));
    return kOk;
}

Result System::setAdvancedSettings(const AdvancedSettings* settings)
{
    if (settings == nullptr || settings->cbSize != int32_t(sizeof(AdvancedSettings)))
        return kErrInvalidParam;
    m_advanced = *settings;
    return kOk;
}

// The values are stored unchecked. Playing times come from the sound and event lengths and the
// clock, not from the sample rate given here.
Result System::setSoftwareFormat(int32_t sampleRate, int32_t format, int32_t outputChannels, int32_t maxInputChannels,
                                 int32_t resampler)
{
    m_sampleRate = sampleRate;
    m_format = format;
    m_outputChannels = outputChannels;
    m_maxInputChannels = maxInputChannels;
    m_resampler = resampler;
    return kOk;
}

// A refused call leaves the earlier callbacks in place. asyncCancel may be null, and cancelBank
// then simply waits for the reads to end. Call it before loading groups, since without an open
// callback startBank puts the bank in kError.
Result System::setFileSystem(FileOpenFn open, FileCloseFn close, FileReadFn read, FileSeekFn seek,
                             FileAsyncReadFn asyncRead, FileAsyncCancelFn asyncCancel, int32_t blockAlign)
{
    // Only the asynchronous form is served.
    if (read != nullptr || seek != nullptr || open == nullptr || close == nullptr || asyncRead == nullptr ||
        blockAlign < 0)
        return kErrInvalidParam;
    m_open = open;
    m_close = close;
    m_asyncRead = asyncRead;
    m_asyncCancel = asyncCancel;
    m_blockAlign = blockAlign;
    return kOk;
}

// init turns down an output other than kNoSound, so the choice has to be made before it.
Result System::setOutput(Output output)
{
    m_output = output;
    return kOk;
}

Result System::setStreamBufferSize(uint32_t size, int32_t timeUnit)
{
    if (timeUnit != kTimeUnitRawBytes)
        return kErrInvalidParam;
    m_streamBufferSize = size;
    return kOk;
}

namespace {

// Little-endian, for up to 4 bytes. The bytes 0x44 0xAC are taken from the last: 0xAC, then 0xAC
// << 8 | 0x44 = 0xAC44 = 44100.
uint32_t kitReadLe(const uint8_t* p, int32_t bytes)
{
    uint32_t value = 0;
    for (int32_t i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// The length of a PCM WAV image in milliseconds; false when the image is
// not one (every chunk must lie inside it).
bool kitWavLength(const uint8_t* data, uint32_t length, uint32_t* lengthMs, uint32_t* dataBytes)
{
    // For 16-bit stereo at 48000 Hz with 192000 data bytes, 192000 / 4 = 48000 frames, and 48000 *
    // 1000 / 48000 = 1000 ms. The outputs are written only on success.
    if (length < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    uint32_t channels = 0, rate = 0, bits = 0, format = 0;
    bool haveFormat = false;
    for (uint32_t at = 12; length - at >= 8;) {
        const uint32_t chunk = kitReadLe(data + at + 4, 4);
        // Compared with the bytes left instead of added to at, so a huge chunk size cannot wrap
        // past the check.
        if (chunk > length - at - 8)
            return false;
        const uint8_t* body = data + at + 8;
        if (memcmp(data + at, "fmt ", 4) == 0 && chunk >= 16) {
            format = kitReadLe(body, 2);
            channels = kitReadLe(body + 2, 2);
            rate = kitReadLe(body + 4, 4);
            bits = kitReadLe(body + 14, 2);
            haveFormat = true;
        } else if (memcmp(data + at, "data", 4) == 0) {
            // A data chunk ahead of the fmt chunk has no frame size to divide by and is refused,
            // as is a format other than 1, which is PCM.
            if (!haveFormat || format != 1 || channels == 0 || rate == 0 || bits == 0 || bits % 8 != 0)
                return false;
            const uint64_t frames = chunk / (channels * (bits / 8));
            *lengthMs = uint32_t(frames * 1000 / rate);
            *dataBytes = chunk;
            return true;
        }
        // RIFF chunks are padded to an even length: a 5-byte chunk moves on by 8 + 5 + 1 = 14. The
        // padding can take at one past the end, where length - at in the loop's test would wrap,
        // hence the check.
        at += 8 + chunk + (chunk & 1);
        if (at > length)
            return false;
    }
    return false;
}

} // namespace

// Only the length is taken from the image. The sound starts out loading and becomes ready in the
// next EventSystem::update; until then playSound answers kErrNotReady. With all slots in use the
// answer is kErrMemory.
Result System::createSound(const void* data, uint32_t length, uint32_t mode, Sound* sound)
{
    if (m_kit == nullptr)
        return kErrNotReady;
    if (data == nullptr || sound == nullptr || (mode & kModeOpenMemoryPoint) == 0)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    uint32_t lengthMs = 0, dataBytes = 0;
    if (!kitWavLength(static_cast<const uint8_t*>(data), length, &lengthMs, &dataBytes))
        return kErrFormat;
    for (int32_t i = 0; i < kKitMaxSounds; ++i) {
        KitState::SoundRec& rec = m_kit->sounds[i];
        if (rec.used)
            continue;
        rec.used = true;
        rec.state = OpenState::kLoading;
        rec.lengthMs = lengthMs;
        rec.dataBytes = dataBytes;
        sound->m_kit = m_kit;
        sound->m_slot = i;
        sound->m_generation = rec.generation;
        return kOk;
    }
    return kErrMemory;
}

// Takes the first free channel below the limit set by init. Its time runs in EventSystem::update,
// and when the sound's length is reached the slot is freed and this handle fails.
Result System::playSound(const Sound& sound, bool paused, Channel* channel)
{
    if (m_kit == nullptr || channel == nullptr)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    const KitState::SoundRec* rec = m_kit->soundOf(sound.m_slot, sound.m_generation);
    if (sound.m_kit != m_kit || rec == nullptr)
        return kErrInvalidHandle;
    if (rec->state != OpenState::kReady)
        return kErrNotReady;
    for (int32_t i = 0; i < m_kit->channelLimit; ++i) {
        KitState::ChannelRec& c = m_kit->channels[i];
        if (c.used)
            continue;
        c.used = true;
        c.sound = sound.m_slot;
        c.soundGeneration = sound.m_generation;
        c.paused = paused;
        c.volume = 1.0f;
        c.elapsedMs = 0;
        channel->m_kit = m_kit;
        channel->m_slot = i;
        channel->m_generation = c.generation;
        return kOk;
    }
    return kErrMemory;
}

// Adds to what details already holds, so that several reports can be summed; the caller clears it
// first for a fresh figure.
Result System::getMemoryInfo(MemoryUsageDetails* details) const
{
    if (details == nullptr || m_kit == nullptr)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    uint32_t* bytes = details->bytes;
    bytes[MemoryUsageDetails::kSystem] += uint32_t(sizeof(System));
    bytes[MemoryUsageDetails::kFile] += uint32_t(sizeof(KitState::Bank)) * uint32_t(m_kit->bankCount);
    for (const KitState::SoundRec& rec : m_kit->sounds)
        bytes[MemoryUsageDetails::kSound] += rec.used ? uint32_t(sizeof rec) : 0;
    for (const KitState::ChannelRec& rec : m_kit->channels)
        bytes[MemoryUsageDetails::kChannel] += rec.used ? uint32_t(sizeof rec) : 0;
    return kOk;
}

// Nothing is mixed here, so each figure asked for is 0; null pointers are skipped.
Result System::getCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total) const
{
    for (float* value : {dsp, stream, geometry, update, total})
        if (value != nullptr)
            *value = 0.0f;
    return kOk;
}

// ---- Sound and channel ---------------------------------------------------------

Result Sound::getOpenState(OpenState* state) const
{
    if (m_kit == nullptr || state == nullptr)
        return kErrInvalidHandle;
    plat::ScopedLock hold(m_kit->lock);
    const KitState::SoundRec* rec = m_kit->soundOf(m_slot, m_generation);
    if (rec == nullptr)
        return kErrInvalidHandle;
    *state = rec->state;
    return kOk;
}

// The length is known from createSound on, even before the sound is ready.
Result Sound::getLengthMs(uint32_t* lengthMs) const
{
    if (m_kit == nullptr || lengthMs == nullptr)
        return kErrInvalidHandle;
    plat::ScopedLock hold(m_kit->lock);
    const KitState::SoundRec* rec = m_kit->soundOf(m_slot, m_generation);
    if (rec == nullptr)
        return kErrInvalidHandle;
    *lengthMs = rec->lengthMs;
    return kOk;
}

// Raises the sound's generation, so a second release through the same handle answers
// kErrInvalidHandle.
Result Sound::release()
{
    if (m_kit == nullptr)
        return kErrInvalidHandle;
    plat::ScopedLock hold(m_kit->lock);
    KitState::SoundRec* rec = m_kit->soundOf(m_slot, m_generation);
    if (rec == nullptr)
        return kErrInvalidHandle;
    // Its channels end with it: the image they point at may go.
    for (KitState::ChannelRec& c : m_kit->channels)
        if (c.used && c.sound == m_slot && c.soundGeneration == m_generation) {
            c.used = false;
            ++c.generation;
        }
    rec->used = false;
    ++rec->generation;
    return kOk;
}

namespace {

// Runs fn on the live channel behind a handle, under the kit's lock.
template <typename Fn>
Result kitWithChannel(KitState* kit, int32_t slot, uint32_t generation, Fn&& fn)
{
    // With a stale handle fn does not run, so the outputs of the calls built on this stay as they
    // were.
    if (kit == nullptr)
        return kErrInvalidHandle;
    plat::ScopedLock hold(kit->lock);
    KitState::ChannelRec* channel = kit->channelOf(slot, generation);
    if (channel == nullptr)
        return kErrInvalidHandle;
    fn(*channel);
    return kOk;
}

} // namespace

// A channel that ran out is gone, so a live one is playing.
Result Channel::isPlaying(bool* playing) const
{
    // false is not written: for a stopped or finished channel the answer is kErrInvalidHandle, so
    // the caller has to look at the result as well. A paused channel counts as playing.
    if (playing == nullptr)
        return kErrInvalidParam;
    return kitWithChannel(m_kit, m_slot, m_generation, [&](KitState::ChannelRec&) { *playing = true; });
}

Result Channel::setPaused(bool paused)
{
    return kitWithChannel(m_kit, m_slot, m_generation, [&](KitState::ChannelRec& c) { c.paused = paused; });
}

Result Channel::getPaused(bool* paused) const
{
    if (paused == nullptr)
        return kErrInvalidParam;
    return kitWithChannel(m_kit, m_slot, m_generation, [&](KitState::ChannelRec& c) { *paused = c.paused; });
}

Result Channel::setVolume(float volume)
{
    return kitWithChannel(m_kit, m_slot, m_generation,
                          [&](KitState::ChannelRec& c) { c.volume = kitUnitVolume(volume); });
}

Result Channel::getVolume(float* volume) const
{
    if (volume == nullptr)
        return kErrInvalidParam;
    return kitWithChannel(m_kit, m_slot, m_generation, [&](KitState::ChannelRec& c) { *volume = c.volume; });
}

// Frees the slot at once. Unlike Event::stop this ends the handle, which cannot be started again.
Result Channel::stop()
{
    return kitWithChannel(m_kit, m_slot, m_generation, [&](KitState::ChannelRec& c) {
        c.used = false;
        ++c.generation;
    });
}

// ---- EventSystem --------------------------------------------------------------

Result eventSystemCreate(EventSystem** system)
{
    // The object is placed in the pool, so memoryInitialize has to have run with enough room.
    // EventSystem::release gives the memory back.
    if (system == nullptr)
        return kErrInvalidParam;
    void* memory = kitAlloc(uint32_t(sizeof(EventSystem)));
    *system = memory ? new (memory) EventSystem() : nullptr;
    return memory ? kOk : kErrMemory;
}

// Works before init, so that the output and the file system can be set in time. The pointer leads
// to a member and ends with the event system.
Result EventSystem::getSystemObject(System** system)
{
    if (system == nullptr)
        return kErrInvalidParam;
    *system = &m_system;
    return kOk;
}

// Runs until release or a failed init clears m_ioRunning. The sleep lies outside the lock's scope,
// so that callers can get at the tables between two passes.
void EventSystem::ioThreadMain(void* self)
{
    EventSystem* events = static_cast<EventSystem*>(self);
    while (events->m_ioRunning.load(std::memory_order_acquire)) {
        {
            plat::ScopedLock hold(events->m_kit->lock);
            events->m_kit->pollBanks();
        }
        plat::sleepMilliseconds(1);
    }
}

// Builds the tables and the I/O thread, or takes both down again on failure. A second init is
// refused. The channel limit is maxChannels when that lies between 1 and 127 and 128 otherwise: 32
// gives 32, while 0 or 500 gives 128.
Result EventSystem::init(int32_t maxChannels, uint32_t flags, void* extraDriverData, uint32_t eventFlags)
{
    (void)eventFlags;
    if (m_initialised)
        return kErrInvalidParam;
    if (m_system.m_output != Output::kNoSound)
        return kErrOutputInit;
    m_kit = kitNew<KitState>();
    m_ioThread = kitNew<plat::Thread>();
    if (m_kit == nullptr || m_ioThread == nullptr) {
        // One of the two may exist without the other; kitDelete passes over null.
        kitDelete(m_ioThread);
        kitDelete(m_kit);
        m_ioThread = nullptr;
        m_kit = nullptr;
        return kErrMemory;
    }
    // The thread's first pass already uses m_kit and its system pointer, so they are set before it
    // starts. m_ioRunning is set early too, or the thread would leave its loop at once.
    m_kit->system = &m_system;
    m_kit->channelLimit = maxChannels > 0 && maxChannels < kKitMaxChannels ? maxChannels : kKitMaxChannels;
    strcpy(m_kit->mediaPath, m_mediaPath);
    m_system.m_kit = m_kit;
    m_ioRunning.store(true, std::memory_order_release);
    m_ioThread->setName("AudioKitIO");
    if (!m_ioThread->create(&EventSystem::ioThreadMain, this, 64 * 1024)) {
        m_ioRunning.store(false, std::memory_order_release);
        kitDelete(m_ioThread);
        kitDelete(m_kit);
        m_ioThread = nullptr;
        m_kit = nullptr;
        m_system.m_kit = nullptr;
        return kErrMemory;
    }
    m_ioThread->start();
    m_maxChannels = maxChannels;
    m_initFlags = flags;
    m_extraDriverData = extraDriverData;
    m_initialised = true;
    return kOk;
}

// Takes effect when a project is parsed; banks already named keep their path. May be called before
// init, which copies the path into the tables.
Result EventSystem::setMediaPath(const char* path)
{
    if (path == nullptr || strlen(path) >= sizeof m_mediaPath)
        return kErrInvalidParam;
    strcpy(m_mediaPath, path);
    if (m_kit != nullptr) {
        plat::ScopedLock hold(m_kit->lock);
        strcpy(m_kit->mediaPath, m_mediaPath);
    }
    return kOk;
}

// Reads the project from memory only: nameOrData is JSON text of loadFromMemoryLength bytes. The
// old project is cleared first because both use the same tables, so a failed load leaves no
// project. The system holds a single project object, which the next load uses again.
Result EventSystem::load(const void* nameOrData, const LoadInfo* info, EventProject** project)
{
    if (!m_initialised)
        return kErrNotReady;
    if (nameOrData == nullptr || info == nullptr || info->size != int32_t(sizeof(LoadInfo)) ||
        info->loadFromMemoryLength == 0 || project == nullptr)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    m_kit->clearProject();
    if (!m_kit->parseProject(static_cast<const char*>(nameOrData), info->loadFromMemoryLength)) {
        *project = nullptr;
        return kErrFormat;
    }
    m_project.m_size = info->loadFromMemoryLength;
    m_project.m_lastSampleDataCount = -1;
    m_project.m_events = this;
    *project = &m_project;
    return kOk;
}

// Starts the named groups' loads without waiting for them. Choosing by event id is not served, so
// an id count other than 0 is refused. Null or empty names are skipped, and a failing group does
// not stop the rest; the first error is returned at the end.
Result EventProject::loadSampleData(const int32_t* eventIds, int32_t eventIdCount, const char* const* groupNames,
                                    int32_t groupCount, uint32_t mode)
{
    (void)eventIds;
    if (m_events == nullptr || eventIdCount != 0 || groupCount < 0 || (groupCount > 0 && groupNames == nullptr))
        return kErrInvalidParam;
    m_lastSampleDataCount = groupCount;
    Result result = kOk;
    for (int32_t i = 0; i < groupCount; ++i) {
        if (groupNames[i] == nullptr || groupNames[i][0] == 0)
            continue;
        EventGroup group;
        Result one = m_events->getGroup(groupNames[i], true, &group);
        if (one == kOk)
            one = group.loadEventData(kResourceSamples, mode);
        if (result == kOk)
            result = one;
    }
    return result;
}

// Moves events and channels on by the clock's step since the last call, so it has to be called
// regularly: without it no event runs out and no sound gets ready. An event of 500 ms standing at
// 490 reaches 506 after a step of 16, is set to 500 and stops.
Result EventSystem::update()
{
    ++m_updates;
    if (m_kit == nullptr)
        return kOk;
    plat::ScopedLock hold(m_kit->lock);
    KitState& kit = *m_kit;
    const int64_t now = kit.clock();
    // The first update after init or setClock counts no time, and a clock that steps back gives 0
    // instead of a negative step.
    const int64_t passed = kit.clockStarted && now > kit.lastClockMs ? now - kit.lastClockMs : 0;
    kit.lastClockMs = now;
    kit.clockStarted = true;
    for (KitState::Instance& instance : kit.instances) {
        if (instance.event < 0 || !instance.playing || instance.paused)
            continue;
        const KitState::EventDef& def = kit.events[instance.event];
        // A category's pause holds the time without touching the instance's own flag, so lifting
        // it goes on from the same place.
        if (kit.categoryPaused(def.category))
            continue;
        instance.elapsedMs += passed;
        if (def.lengthMs > 0 && instance.elapsedMs >= def.lengthMs) {
            instance.elapsedMs = def.lengthMs;
            instance.playing = false;
        }
    }
    for (KitState::SoundRec& rec : kit.sounds)
        if (rec.used && rec.state == OpenState::kLoading)
            rec.state = OpenState::kReady;
    for (KitState::ChannelRec& c : kit.channels) {
        if (!c.used || c.paused)
            continue;
        c.elapsedMs += passed;
        // The slot still holds the sound this channel plays, because Sound::release ends a sound's
        // channels.
        if (c.elapsedMs >= int64_t(kit.sounds[c.sound].lengthMs)) {
            c.used = false;
            ++c.generation;
        }
    }
    return kOk;
}

// Blocks while bank reads in flight finish. Sounds made by createSound and their channels stay.
Result EventSystem::unload()
{
    if (m_kit != nullptr) {
        plat::ScopedLock hold(m_kit->lock);
        m_kit->clearProject();
    }
    m_project.m_size = 0;
    return kOk;
}

// unload comes first because it frees the bank buffers, which destroying the tables would not do.
// The thread is joined before the tables go, since it locks and polls them. The object then frees
// itself, so neither it nor a handle taken from it may be used afterwards.
Result EventSystem::release()
{
    unload();
    if (m_ioThread != nullptr) {
        m_ioRunning.store(false, std::memory_order_release);
        m_ioThread->join();
        kitDelete(m_ioThread);
        m_ioThread = nullptr;
    }
    kitDelete(m_kit);
    m_kit = nullptr;
    this->~EventSystem();
    kitFree(this);
    return kOk;
}

// Makes a handle only; no data is read until loadEventData or the group's first instance. Without
// a project there are no groups, and the answer is kErrEventNotFound.
Result EventSystem::getGroup(const char* path, bool cacheEvents, EventGroup* group)
{
    (void)cacheEvents;
    if (m_kit == nullptr || path == nullptr || group == nullptr)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    for (int32_t g = 0; g < m_kit->groupCount; ++g)
        if (strcmp(m_kit->groups[g].path, path) == 0) {
            group->m_kit = m_kit;
            group->m_index = g;
            group->m_generation = m_kit->projectGeneration;
            return kOk;
        }
    return kErrEventNotFound;
}

// Without a loaded project the answer is kErrNotReady, not kErrEventNotFound as in getGroup.
Result EventSystem::getCategory(const char* name, EventCategory* category)
{
    if (m_kit == nullptr || name == nullptr || category == nullptr)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    if (!m_kit->projectLoaded)
        return kErrNotReady;
    for (int32_t c = 0; c < m_kit->categoryCount; ++c)
        if (strcmp(m_kit->categories[c].name, name) == 0) {
            category->m_kit = m_kit;
            category->m_index = c;
            category->m_generation = m_kit->projectGeneration;
            return kOk;
        }
    return kErrEventNotFound;
}

// maxWaveBanks is the room in waveBankInfo on entry and the number of banks on return: with 5
// banks and room for 3, three are filled and 5 comes back, so the caller can ask again with enough
// room.
Result EventSystem::getInfo(SystemInfo* info) const
{
    if (m_kit == nullptr || info == nullptr || info->maxWaveBanks < 0 ||
        (info->maxWaveBanks > 0 && info->waveBankInfo == nullptr))
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    info->numEvents = m_kit->eventCount;
    info->numInstances = 0;
    info->numPlayingEvents = 0;
    for (const KitState::Instance& instance : m_kit->instances) {
        info->numInstances += instance.event >= 0 ? 1 : 0;
        info->numPlayingEvents += instance.event >= 0 && instance.playing ? 1 : 0;
    }
    for (int32_t b = 0; b < m_kit->bankCount && b < info->maxWaveBanks; ++b)
        m_kit->fillWaveBank(m_kit->banks[b], &info->waveBankInfo[b]);
    info->maxWaveBanks = m_kit->bankCount;
    return kOk;
}

// Adds to details, like the System call it begins with. A bank's buffer counts in full from the
// start of its load, not only when it is ready.
Result EventSystem::getMemoryInfo(MemoryUsageDetails* details) const
{
    if (m_kit == nullptr || details == nullptr)
        return kErrInvalidParam;
    m_system.getMemoryInfo(details);
    plat::ScopedLock hold(m_kit->lock);
    uint32_t* bytes = details->bytes;
    bytes[MemoryUsageDetails::kEventSystem] += uint32_t(sizeof(EventSystem) + sizeof(KitState));
    bytes[MemoryUsageDetails::kEventProject] += m_kit->projectLoaded ? m_project.m_size : 0;
    for (int32_t b = 0; b < m_kit->bankCount; ++b)
        bytes[MemoryUsageDetails::kMemoryFsb] += m_kit->banks[b].data != nullptr ? m_kit->banks[b].size : 0;
    for (const KitState::Instance& instance : m_kit->instances)
        bytes[MemoryUsageDetails::kEventInstance] += instance.event >= 0 ? uint32_t(sizeof instance) : 0;
    return kOk;
}

Result EventSystem::set3DNumListeners(int32_t count)
{
    if (count < 1 || count > 4)
        return kErrInvalidParam;
    m_numListeners = count;
    return kOk;
}

// A listener is 12 floats: position from 0, velocity from 3, forward from 6 and up from 9. A null
// part keeps its earlier values. The index has to be below the count given to set3DNumListeners.
Result EventSystem::set3DListenerAttributes(int32_t listener, const float position[3], const float velocity[3],
                                            const float forward[3], const float up[3])
{
    if (listener < 0 || listener >= m_numListeners)
        return kErrInvalidParam;
    const float* parts[4] = {position, velocity, forward, up};
    for (int32_t p = 0; p < 4; ++p)
        if (parts[p] != nullptr)
            memcpy(&m_listener[listener][p * 3], parts[p], 3 * sizeof(float));
    return kOk;
}

// Null brings back the default clock. The next update only takes a new starting time, since
// readings of two clocks cannot be compared. Before init it does nothing.
void EventSystem::setClock(ClockFn clock)
{
    if (m_kit == nullptr)
        return;
    plat::ScopedLock hold(m_kit->lock);
    m_kit->clock = clock ? clock : &kitDefaultClockMs;
    m_kit->clockStarted = false;
}

// ---- Groups ---------------------------------------------------------------------

const char* EventGroup::path() const
{
    // The generation is checked before the index is used, since after another load the same index
    // may name a different group.
    return m_kit && m_generation == m_kit->projectGeneration ? m_kit->groups[m_index].path : "";
}

Result EventGroup::getNumEvents(int32_t* count) const
{
    if (m_kit == nullptr || count == nullptr)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    if (m_generation != m_kit->projectGeneration)
        return kErrInvalidHandle;
    *count = m_kit->groups[m_index].eventCount;
    return kOk;
}

// Claims the group's bank and starts its read; kOk can mean that the read is still going on, which
// getState shows. However often a group is loaded it counts once in refs, so one freeEventData
// balances it. A failed start keeps the claim. kErrFileNotFound also covers a pool without room
// for the file.
Result EventGroup::loadEventData(int32_t resource, uint32_t mode)
{
    (void)resource;
    (void)mode;
    if (m_kit == nullptr)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    if (m_generation != m_kit->projectGeneration)
        return kErrInvalidHandle;
    KitState::Group& group = m_kit->groups[m_index];
    KitState::Bank& bank = m_kit->banks[group.bank];
    if (!group.loaded) {
        group.loaded = true;
        ++bank.refs;
    }
    // A bank whose read failed is read again by the next load.
    if (bank.state == KitState::BankState::kError) {
        m_kit->releaseBank(bank);
    }
    // A failed bank has just been put back to kNone, so this serves first loads and retries alike,
    // while a loading or ready bank is left as it is.
    if (bank.state == KitState::BankState::kNone)
        m_kit->startBank(bank);
    return bank.state == KitState::BankState::kError ? kErrFileNotFound : kOk;
}

// With an event, frees only that instance, which must belong to this group. With null, frees all
// the group's instances and drops its claim; the buffer goes with the last claim, and reads in
// flight are waited for whatever waitUntilReady says.
Result EventGroup::freeEventData(const Event* event, bool waitUntilReady)
{
    (void)waitUntilReady;
    if (m_kit == nullptr)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    if (m_generation != m_kit->projectGeneration)
        return kErrInvalidHandle;
    KitState& kit = *m_kit;
    if (event != nullptr) {
        KitState::Instance* instance = kit.instanceOf(event->m_slot, event->m_generation);
        if (event->m_kit != m_kit || instance == nullptr || kit.events[instance->event].group != m_index)
            return kErrInvalidHandle;
        kit.freeInstance(*instance);
        return kOk;
    }
    KitState::Group& group = kit.groups[m_index];
    for (KitState::Instance& instance : kit.instances)
        if (instance.event >= 0 && kit.events[instance.event].group == m_index)
            kit.freeInstance(instance);
    if (group.loaded) {
        group.loaded = false;
        KitState::Bank& bank = kit.banks[group.bank];
        if (--bank.refs == 0)
            kit.releaseBank(bank);
    }
    return kOk;
}

Result EventGroup::getState(uint32_t* state) const
{
    if (m_kit == nullptr || state == nullptr)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    if (m_generation != m_kit->projectGeneration)
        return kErrInvalidHandle;
    *state = m_kit->groupState(m_index);
    return kOk;
}

// A bank shared by two loaded groups counts in full for each, so the groups' figures can add up to
// more than the system's.
Result EventGroup::getMemoryInfo(MemoryUsageDetails* details) const
{
    if (m_kit == nullptr || details == nullptr)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    if (m_generation != m_kit->projectGeneration)
        return kErrInvalidHandle;
    const KitState::Group& group = m_kit->groups[m_index];
    const KitState::Bank& bank = m_kit->banks[group.bank];
    details->bytes[MemoryUsageDetails::kEventGroupI] += uint32_t(sizeof group);
    details->bytes[MemoryUsageDetails::kMemoryFsb] += group.loaded && bank.data != nullptr ? bank.size : 0;
    for (const KitState::Instance& instance : m_kit->instances)
        if (instance.event >= 0 && m_kit->events[instance.event].group == m_index)
            details->bytes[MemoryUsageDetails::kEventInstance] += uint32_t(sizeof instance);
    return kOk;
}

// An info-only handle takes no slot and starts no load. For an instance the load is started but
// not waited for, and its failure is not returned here; Event::start answers kErrNotReady until
// the bank is ready. loadEventData takes the lock again on the same thread, so that lock has to be
// recursive.
Result EventGroup::getEvent(const char* name, uint32_t mode, Event* event)
{
    if (m_kit == nullptr || name == nullptr || event == nullptr)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    if (m_generation != m_kit->projectGeneration)
        return kErrInvalidHandle;
    KitState& kit = *m_kit;
    const KitState::Group& group = kit.groups[m_index];
    int32_t index = -1;
    for (int32_t e = group.firstEvent; e < group.firstEvent + group.eventCount && index < 0; ++e)
        if (strcmp(kit.events[e].name, name) == 0)
            index = e;
    if (index < 0)
        return kErrEventNotFound;
    event->m_kit = m_kit;
    if (mode & kEventInfoOnly) {
        // Event 5 becomes -5 - 1 = -6, which eventOf turns back into 5.
        event->m_slot = -index - 1;
        event->m_generation = kit.projectGeneration;
        return kOk;
    }
    // The group's data load starts with its first instance.
    if (!group.loaded)
        loadEventData(kResourceSamples, mode);
    // A free instance, else the one unused the longest that is not playing.
    int32_t pick = -1;
    for (int32_t i = 0; i < kKitMaxInstances && pick < 0; ++i)
        if (kit.instances[i].event < 0)
            pick = i;
    if (pick < 0) {
        // The stamps grow with each getEvent and start, so the smallest belongs to the instance
        // left alone the longest. A paused instance that was started still has playing set and is
        // not taken.
        uint64_t oldest = UINT64_MAX;
        for (int32_t i = 0; i < kKitMaxInstances; ++i)
            if (!kit.instances[i].playing && kit.instances[i].lastUse < oldest) {
                oldest = kit.instances[i].lastUse;
                pick = i;
            }
        if (pick < 0) {
            *event = Event();
            return kErrEventFailed;
        }
        // Raises the generation, so the former owner's handle fails instead of steering the new
        // event.
        kit.freeInstance(kit.instances[pick]);
    }
    KitState::Instance& instance = kit.instances[pick];
    const KitState::EventDef& def = kit.events[index];
    instance.event = index;
    instance.playing = false;
    instance.paused = false;
    instance.volume = 1.0f;
    for (int32_t p = 0; p < kKitMaxParams; ++p)
        instance.params[p] = p < def.paramCount ? def.params[p].minimum : 0.0f;
    memset(instance.position, 0, sizeof instance.position);
    memset(instance.velocity, 0, sizeof instance.velocity);
    instance.elapsedMs = 0;
    instance.selected = 0;
    instance.callback = nullptr;
    instance.callbackUserData = nullptr;
    instance.lastUse = ++kit.useCounter;
    event->m_slot = pick;
    event->m_generation = instance.generation;
    return kOk;
}

// ---- Events ---------------------------------------------------------------------
//
// Every call looks its instance up by slot and generation under the lock; a
// freed or reused instance answers kErrInvalidHandle. Info-only handles
// answer queries only.

namespace {

// Runs fn on the live instance behind a handle that can play, under the
// kit's lock; fn's result is the call's.
template <typename Fn>
Result kitWithInstance(KitState* kit, int32_t slot, uint32_t generation, Fn&& fn)
{
    // An info-only handle that is still good gives kErrInvalidParam, a stale one
    // kErrInvalidHandle, so the caller can tell them apart.
    if (kit == nullptr)
        return kErrInvalidHandle;
    plat::ScopedLock hold(kit->lock);
    if (slot < 0)
        return kit->eventOf(slot, generation) ? kErrInvalidParam : kErrInvalidHandle;
    KitState::Instance* instance = kit->instanceOf(slot, generation);
    return instance ? fn(*instance) : kErrInvalidHandle;
}

} // namespace

// Plays from the beginning, also when it is playing already. The paused flag is kept, so a paused
// instance counts as playing while its time stands still.
Result Event::start()
{
    return kitWithInstance(m_kit, m_slot, m_generation, [&](KitState::Instance& instance) {
        const KitState::EventDef& def = m_kit->events[instance.event];
        if (m_kit->groupState(def.group) != kStateReady)
            return kErrNotReady;
        if (instance.callback != nullptr && def.soundDefs > 0) {
            // The callback gets the number of choices in index and writes its pick there: of 4, a
            // pick of 2 is kept, while -1, 7 or an untouched 4 select 0. It runs with the kit's
            // lock held, so it must not wait for another thread that calls the kit.
            int32_t index = def.soundDefs;
            instance.callback(kCallbackSoundDefSelectIndex, nullptr, &index, instance.callbackUserData);
            instance.selected = index >= 0 && index < def.soundDefs ? index : 0;
        }
        instance.playing = true;
        instance.elapsedMs = 0;
        instance.lastUse = ++m_kit->useCounter;
        return kOk;
    });
}

// Keeps the handle and the elapsed time; the next start sets that back to 0. A stopped instance
// may be taken by getEvent when no slot is free.
Result Event::stop()
{
    return kitWithInstance(m_kit, m_slot, m_generation, [](KitState::Instance& instance) {
        instance.playing = false;
        return kOk;
    });
}

// Serves info-only handles too, which get the bank's state alone. kStatePlaying is added as a bit,
// so test for bits instead of comparing the whole value.
Result Event::getState(uint32_t* state) const
{
    if (m_kit == nullptr || state == nullptr)
        return kErrInvalidHandle;
    plat::ScopedLock hold(m_kit->lock);
    const KitState::EventDef* def = m_kit->eventOf(m_slot, m_generation);
    if (def == nullptr)
        return kErrInvalidHandle;
    *state = m_kit->groupState(def->group);
    const KitState::Instance* instance = m_slot >= 0 ? m_kit->instanceOf(m_slot, m_generation) : nullptr;
    if (instance != nullptr && instance->playing)
        *state |= kStatePlaying;
    return kOk;
}

Result Event::setVolume(float volume)
{
    return kitWithInstance(m_kit, m_slot, m_generation, [&](KitState::Instance& instance) {
        instance.volume = kitUnitVolume(volume);
        return kOk;
    });
}

Result Event::getVolume(float* volume) const
{
    if (volume == nullptr)
        return kErrInvalidParam;
    return kitWithInstance(m_kit, m_slot, m_generation, [&](KitState::Instance& instance) {
        *volume = instance.volume;
        return kOk;
    });
}

// Separate from the category's pause: time runs only while this flag, the category's and the
// master's are all off.
Result Event::setPaused(bool paused)
{
    return kitWithInstance(m_kit, m_slot, m_generation, [&](KitState::Instance& instance) {
        instance.paused = paused;
        return kOk;
    });
}

Result Event::getPaused(bool* paused) const
{
    if (paused == nullptr)
        return kErrInvalidParam;
    return kitWithInstance(m_kit, m_slot, m_generation, [&](KitState::Instance& instance) {
        *paused = instance.paused;
        return kOk;
    });
}

// A null vector leaves that part as it was. Audibility is worked out from volumes alone, so a
// position does not change it.
Result Event::set3DAttributes(const float position[3], const float velocity[3])
{
    return kitWithInstance(m_kit, m_slot, m_generation, [&](KitState::Instance& instance) {
        if (position != nullptr)
            memcpy(instance.position, position, sizeof instance.position);
        if (velocity != nullptr)
            memcpy(instance.velocity, velocity, sizeof instance.velocity);
        return kOk;
    });
}

Result Event::get3DAttributes(float position[3], float velocity[3]) const
{
    return kitWithInstance(m_kit, m_slot, m_generation, [&](KitState::Instance& instance) {
        if (position != nullptr)
            memcpy(position, instance.position, sizeof instance.position);
        if (velocity != nullptr)
            memcpy(velocity, instance.velocity, sizeof instance.velocity);
        return kOk;
    });
}

// The parameter keeps a copy of this handle, so it fails together with the instance.
Result Event::getParameter(const char* name, EventParameter* parameter) const
{
    if (name == nullptr || parameter == nullptr)
        return kErrInvalidParam;
    return kitWithInstance(m_kit, m_slot, m_generation, [&](KitState::Instance& instance) {
        const KitState::EventDef& def = m_kit->events[instance.event];
        for (int32_t p = 0; p < def.paramCount; ++p)
            if (strcmp(def.params[p].name, name) == 0) {
                parameter->m_event = *this;
                parameter->m_index = p;
                return kOk;
            }
        return kErrEventNotFound;
    });
}

// Serves info-only handles too, with 0 in the fields that belong to an instance. Arguments are
// checked before anything is written. index is the place within the group. The name points into
// the kit's table and holds only while this project is loaded.
Result Event::getInfo(int32_t* index, const char** name, EventInfo* info) const
{
    if (m_kit == nullptr)
        return kErrInvalidHandle;
    plat::ScopedLock hold(m_kit->lock);
    KitState& kit = *m_kit;
    const KitState::EventDef* def = kit.eventOf(m_slot, m_generation);
    if (def == nullptr)
        return kErrInvalidHandle;
    if (info != nullptr && (info->maxWaveBanks < 0 || (info->maxWaveBanks > 0 && info->waveBankInfo == nullptr)))
        return kErrInvalidParam;
    if (index != nullptr)
        *index = def->indexInGroup;
    if (name != nullptr)
        *name = def->name;
    if (info == nullptr)
        return kOk;
    // The place in the whole table, which is what instances store; indexInGroup would also match
    // events of other groups.
    const int32_t eventIndex = int32_t(def - kit.events);
    const KitState::Instance* own = m_slot >= 0 ? kit.instanceOf(m_slot, m_generation) : nullptr;
    info->memoryUsed = own ? int32_t(sizeof *own) : 0;
    info->positionMs = own ? int32_t(own->elapsedMs) : 0;
    info->lengthMs = def->lengthMs;
    info->channelsPlaying = own && own->playing ? 1 : 0;
    info->audibility = own ? kit.audibility(*own) : 0.0f;
    info->instancesActive = 0;
    for (const KitState::Instance& instance : kit.instances)
        info->instancesActive += instance.event == eventIndex ? 1 : 0;
    info->numInstances = info->instancesActive;
    info->projectId = 0;
    info->systemId = 0;
    const KitState::Bank& bank = kit.banks[kit.groups[def->group].bank];
    if (info->maxWaveBanks > 0)
        kit.fillWaveBank(bank, info->waveBankInfo);
    // The room on entry becomes the number of banks on return, which is one for an event, even
    // when there was no room to fill it in.
    info->maxWaveBanks = 1;
    return kOk;
}

Result Event::getMemoryInfo(MemoryUsageDetails* details) const
{
    if (m_kit == nullptr)
        return kErrInvalidHandle;
    if (details == nullptr)
        return kErrInvalidParam;
    plat::ScopedLock hold(m_kit->lock);
    const KitState::EventDef* def = m_kit->eventOf(m_slot, m_generation);
    if (def == nullptr)
        return kErrInvalidHandle;
    details->bytes[MemoryUsageDetails::kEventInstance] += m_slot >= 0 ? uint32_t(sizeof(KitState::Instance)) : 0;
    details->bytes[MemoryUsageDetails::kEventParameter] += uint32_t(sizeof(KitState::Parameter)) * uint32_t(def->paramCount);
    return kOk;
}

// Used from the next start on. A null fn removes the callback, and the selected index then keeps
// its last value.
Result Event::setCallback(CallbackFn fn, void* userData)
{
    return kitWithInstance(m_kit, m_slot, m_generation, [&](KitState::Instance& instance) {
        instance.callback = fn;
        instance.callbackUserData = userData;
        return kOk;
    });
}

Result Event::getSelectedIndex(int32_t* index) const
{
    if (index == nullptr)
        return kErrInvalidParam;
    return kitWithInstance(m_kit, m_slot, m_generation, [&](KitState::Instance& instance) {
        *index = instance.selected;
        return kOk;
    });
}

// ---- Parameters -------------------------------------------------------------------

Result EventParameter::setValue(float value)
{
    // With a range of 0 to 10, -1 is stored as 0 and 12 as 10. m_index needs no check: while the
    // generation matches, the slot still holds the event on which the parameter was found.
    return kitWithInstance(m_event.m_kit, m_event.m_slot, m_event.m_generation, [&](KitState::Instance& instance) {
        const KitState::Parameter& def = m_event.m_kit->events[instance.event].params[m_index];
        // NaN compares false: it takes the minimum.
        const float clamped = value >= def.minimum ? value : def.minimum;
        instance.params[m_index] = clamped > def.maximum ? def.maximum : clamped;
        return kOk;
    });
}

Result EventParameter::getValue(float* value) const
{
    if (value == nullptr)
        return kErrInvalidParam;
    return kitWithInstance(m_event.m_kit, m_event.m_slot, m_event.m_generation, [&](KitState::Instance& instance) {
        *value = instance.params[m_index];
        return kOk;
    });
}

// The range comes from the event's definition and is the same for all its instances. Either
// pointer may be null.
Result EventParameter::getRange(float* minimum, float* maximum) const
{
    return kitWithInstance(m_event.m_kit, m_event.m_slot, m_event.m_generation, [&](KitState::Instance& instance) {
        const KitState::Parameter& def = m_event.m_kit->events[instance.event].params[m_index];
        if (minimum != nullptr)
            *minimum = def.minimum;
        if (maximum != nullptr)
            *maximum = def.maximum;
        return kOk;
    });
}

// ---- Categories ---------------------------------------------------------------------
//
// A category stays valid while its project is loaded; "master" scales,
// pauses and mutes every other one.

const char* EventCategory::name() const
{
    return m_kit && m_generation == m_kit->projectGeneration ? m_kit->categories[m_index].name : "";
}

namespace {

// Runs fn on the category behind a handle of the loaded project, under the
// kit's lock.
template <typename Fn>
Result kitWithCategory(KitState* kit, int32_t index, uint32_t generation, Fn&& fn)
{
    // The index needs no check of its own: getCategory gave it under the same generation, and that
    // number moves on when the tables are cleared.
    if (kit == nullptr)
        return kErrInvalidHandle;
    plat::ScopedLock hold(kit->lock);
    if (generation != kit->projectGeneration)
        return kErrInvalidHandle;
    fn(kit->categories[index]);
    return kOk;
}

} // namespace

// Audibility multiplies this in when asked, so a change holds at once for events that are already
// playing.
Result EventCategory::setVolume(float volume)
{
    return kitWithCategory(m_kit, m_index, m_generation,
                           [&](KitState::Category& c) { c.volume = kitUnitVolume(volume); });
}

Result EventCategory::getVolume(float* volume) const
{
    if (volume == nullptr)
        return kErrInvalidParam;
    return kitWithCategory(m_kit, m_index, m_generation, [&](KitState::Category& c) { *volume = c.volume; });
}

// update reads the flag and holds the time of the category's events. Channels from playSound have
// no category and run on.
Result EventCategory::setPaused(bool paused)
{
    return kitWithCategory(m_kit, m_index, m_generation, [&](KitState::Category& c) { c.paused = paused; });
}

Result EventCategory::getPaused(bool* paused) const
{
    if (paused == nullptr)
        return kErrInvalidParam;
    return kitWithCategory(m_kit, m_index, m_generation, [&](KitState::Category& c) { *paused = c.paused; });
}

// Brings the audibility to 0 while the time runs on, so a muted event can still reach its end,
// unlike a paused one.
Result EventCategory::setMute(bool mute)
{
    return kitWithCategory(m_kit, m_index, m_generation, [&](KitState::Category& c) { c.muted = mute; });
}

Result EventCategory::getMute(bool* mute) const
{
    if (mute == nullptr)
        return kErrInvalidParam;
    return kitWithCategory(m_kit, m_index, m_generation, [&](KitState::Category& c) { *mute = c.muted; });
}

} // namespace plat::audio
