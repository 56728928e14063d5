/*
 * Runs the audio kit for the game: it sets up the kit's memory, files and output, loads the event
 * project, and serves scripts with sounds, groups, categories and statistics. init blocks until
 * the project read has settled; after that update drives the kit each time it is called. A
 * separate thread completes the kit's file reads from construction to destruction. shutdown
 * advances a global epoch, by which every CSound recognises that its handle has died. Most queries
 * answer with false, zeros or an empty sound when the kit or the item asked for is not there.
 */
#include "engine/sound/CSoundManager.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paVector.h"
#include "engine/core/threads/paThread.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaMarshal.h"
#include "engine/sound/CSoundManagerProxy.h"
#include "engine/sound/ESoundType.h"
#include "engine/sound/detail/paSoundFiles.h"
#include "engine/sound/report/CFmodWaveBankInfo.h"
#include "platform/audio/event_kit.h"
#include "platform/sys/clock.h"

#include <cstring>
#include <new>

#include <lua.hpp>

namespace audio = plat::audio;

namespace {
// Moves on whenever a kit is released; sounds compare it before they touch
// their handle. Only the main thread runs the kit's set-up and release.
std::atomic<uint32_t> g_soundKitEpoch{1};
} // namespace

uint32_t CSoundManager::kitEpoch() { return g_soundKitEpoch.load(std::memory_order_acquire); }

CSoundManager::CSoundManager() { startUpdateThread(); }

// The kit is shut down while the update thread still runs and completes file reads; only then is
// the thread told to stop and joined. The thread was built with placement new in paAlloc memory,
// hence the explicit destructor call before paFree.
CSoundManager::~CSoundManager()
{
    if (m_eventSystem != nullptr)
        shutdown();
    m_updateThreadRunning.store(false, std::memory_order_release);
    m_updateThread->join();
    m_updateThread->~paThread();
    paFree(m_updateThread);
}

void CSoundManager::startUpdateThread()
{
    // Raised before the start, because the thread tests it first and would end at once on false.
    // m_updateThread is likewise assigned before the start, since the thread reads it to set its
    // own priority.
    m_updateThreadRunning.store(true, std::memory_order_release);
    m_updateThread = new (paAlloc(sizeof(paThread))) paThread(&CSoundManager::updateThreadMain, "SoundSystemUpdate", 64 * 1024);
    m_updateThread->setUserData(this);
    m_updateThread->start();
}

void CSoundManager::updateThreadMain(void* self)
{
    CSoundManager* manager = static_cast<CSoundManager*>(self);
    manager->m_updateThread->setPriority(0);
    while (manager->m_updateThreadRunning.load(std::memory_order_acquire)) {
        paSoundFiles::completePendingReads();
        plat::sleepMilliseconds(5);
    }
}

// Brings the kit up in a fixed order: file source, memory pool, event system, settings, init. The
// pool has to be handed over before the first kit object exists, and the mixer format and file
// callbacks have to be in place before init. The pool's address goes out through kitMemory because
// the caller must keep it until the kit is released and free it afterwards.
bool initFmodEventSystem(CBlobManager* blobs, audio::EventSystem** eventSystem, const CSoundSystemSettings& settings,
                         void** kitMemory)
{
    paSoundFiles::setUp(blobs);
    *kitMemory = paAllocAligned(int32_t(settings.memoryPoolSize), 16);
    audio::memoryInitialize(*kitMemory, settings.memoryPoolSize);
    audio::eventSystemCreate(eventSystem);
    if (*eventSystem == nullptr)
        paFatal("initFmodEventSystem: the audio kit has no room for its event system");
    audio::System* system = nullptr;
    (*eventSystem)->getSystemObject(&system);

    audio::AdvancedSettings advanced;
    // The kit checks the struct by its size, so cbSize is filled in first. The current settings
    // are read before writing so that fields not changed here keep the kit's values.
    advanced.cbSize = int32_t(sizeof advanced);
    system->getAdvancedSettings(&advanced);
    // Zero keeps the kit's own decode buffer length; init passes 400, which replaces it.
    if (settings.decodeBufferMs != 0)
        advanced.defaultDecodeBufferSize = settings.decodeBufferMs;
    advanced.maxPCMcodecs = settings.pcmCodecCount;
    system->setAdvancedSettings(&advanced);
    system->setSoftwareFormat(48000, audio::kSoundFormatPcm16, 0, 2, audio::kResamplerLinear);
    system->setFileSystem(&paSoundFiles::fileOpen, &paSoundFiles::fileClose, nullptr, nullptr,
                          &paSoundFiles::fileAsyncRead, &paSoundFiles::fileAsyncCancel, paSoundFiles::kBlockAlign);

    system->setOutput(audio::Output::kDefaultDevice);
    // The retry on the silent output passes no driver data, as that was meant for the real device.
    if ((*eventSystem)->init(settings.maxChannels, settings.initFlags, settings.extraDriverData, 0) != audio::kOk) {
        // No device: the game runs silent.
        system->setOutput(audio::Output::kNoSound);
        (*eventSystem)->init(settings.maxChannels, settings.initFlags, nullptr, 0);
    }
    (*eventSystem)->setMediaPath(settings.mediaPath);
    return true;
}

// Returns true only with the project loaded. After a failed load the kit itself is still up and
// the state stays at loading, so shutdown is still needed to release the kit and its pool.
bool CSoundManager::init(CBlobManager* blobs, bool designer, void* extraDriverData)
{
    const CSoundSystemSettings settings = {
        .mediaPath = kMediaPath,
        .maxChannels = 128,
        .memoryPoolSize = kMemoryPoolSize,
        .initFlags = designer ? uint32_t(audio::kInitEnableProfile) : 0u,
        .decodeBufferMs = 400,
        .pcmCodecCount = 0,
        .extraDriverData = designer ? nullptr : extraDriverData,
    };
    initFmodEventSystem(blobs, &m_eventSystem, settings, &m_kitMemory);
    m_eventSystem->getSystemObject(&m_system);

    m_projectSize = blobs->getSize(kProjectName);
    // The buffer must outlive the read that writes into it. It belongs to the manager until
    // pollProjectLoad has given its contents to the kit, or until shutdown frees it.
    m_projectBuffer = paAllocOrReport(int32_t(m_projectSize), 0);
    m_projectRead = blobs->requestRead(kProjectName, m_projectBuffer, nullptr, false);
    m_state = kProjectLoading;
    // 131072 is 128 KiB, counted in raw file bytes and not in playing time.
    m_system->setStreamBufferSize(131072, audio::kTimeUnitRawBytes);
    waitUntilReady();
    return m_state == kReady;
}

// Takes one step of the project load without blocking. While the state is loading, the result says
// whether waiting can stop, not whether the load worked: false means the read is still running,
// and true with the state unchanged means it failed.
bool CSoundManager::pollProjectLoad()
{
    if (m_state != kProjectLoading)
        return m_state == kReady;
    const int32_t status = paSoundFiles::requestStatus(m_projectRead);
    if (status == kBlobInProgress)
        return false;
    // The buffer is left allocated on this path; shutdown frees it.
    if (status != kBlobDone)
        return true; // the read failed: the manager stays loading for good
    audio::LoadInfo info;
    info.size = int32_t(sizeof info);
    info.loadFromMemoryLength = m_projectSize;
    const audio::Result loaded = m_eventSystem->load(m_projectBuffer, &info, &m_project);
    // Freed whether or not the kit accepted the project, and nulled so that shutdown does not free
    // it a second time.
    paFree(m_projectBuffer);
    m_projectBuffer = nullptr;
    m_projectRead = {nullptr, 0};
    // A project the kit cannot read leaves the manager loading for good, as
    // a failed read does: nothing may reach into a project that is not there.
    if (loaded == audio::kOk)
        m_state = kReady;
    return true;
}

// Blocks the calling thread, polling about once a millisecond, until the load has succeeded or
// failed. It returns at once when no load is under way, so callers still have to check m_state.
void CSoundManager::waitUntilReady()
{
    while (m_state == kProjectLoading && !pollProjectLoad())
        plat::sleepMilliseconds(1);
}

void CSoundManager::update(float dt)
{
    (void)dt;
    ++m_updateCount;
    if (m_eventSystem == nullptr)
        return;
    // The kit is updated only once its project is loaded; until then each call polls the load
    // instead.
    if (m_state == kReady)
        m_eventSystem->update();
    else
        pollProjectLoad();
}

// Releases everything init set up, roughly in reverse. The epoch moves on before the kit is
// released, so sounds held by scripts turn empty on their next use instead of passing old handles
// to a later kit.
void CSoundManager::shutdown()
{
    if (m_state == kProjectLoading) {
        // The blob source may still be writing into the project buffer, so the read has to end
        // before the buffer is freed.
        while (paSoundFiles::requestStatus(m_projectRead) == kBlobInProgress)
            plat::sleepMilliseconds(1);
        paFree(m_projectBuffer);
        m_projectBuffer = nullptr;
        m_projectRead = {nullptr, 0};
    }
    if (m_eventSystem != nullptr) {
        // Scripts' sounds and system objects go with the kit.
        g_soundKitEpoch.fetch_add(1, std::memory_order_acq_rel);
        // Done while m_system still points at the live object, since the release below destroys
        // it.
        if (m_system != nullptr)
            luaForgetObjectPointer(&g_CFMODSystemClassInfo, m_system);
        m_eventSystem->unload();
        m_eventSystem->release();
        m_eventSystem = nullptr;
        m_system = nullptr;
        m_project = nullptr;
    }
    // The kit's objects live in the pool, so it is taken back and freed only after the release
    // above. The file layer goes last because the kit may call its callbacks until it is released.
    audio::memoryInitialize(nullptr, 0);
    paFree(m_kitMemory);
    m_kitMemory = nullptr;
    paSoundFiles::release();
    m_state = kNotInitialised;
}

// False without a kit as well as for an unknown path, so callers need no null check of their own.
bool CSoundManager::findGroup(const char* path, audio::EventGroup* group) const
{
    return m_eventSystem != nullptr && m_eventSystem->getGroup(path, false, group) == audio::kOk;
}

// Unlike the group lookups this may block, because it waits for a project still loading. A ready
// state implies a live event system: shutdown resets both together.
bool CSoundManager::readyCategory(const char* name, audio::EventCategory* category)
{
    waitUntilReady();
    return m_state == kReady && m_eventSystem->getCategory(name, category) == audio::kOk;
}

// The event is requested without blocking, so the sound returned may still be loading;
// CSound::isReady tells when it can be used. A missing group or a refused event gives an empty
// sound.
CSound CSoundManager::getSound(const char* group, const char* event)
{
    audio::EventGroup found;
    audio::Event instance;
    if (findGroup(group, &found) && found.getEvent(event, audio::kEventNonBlocking, &instance) == audio::kOk)
        return CSound(instance);
    return CSound();
}

void CSoundManager::unloadSound(const char* group, const CSound& sound)
{
    audio::EventGroup found;
    // liveEvent gives an empty handle for a sound from an earlier kit, which stops its old handle
    // from reaching the present one.
    const audio::Event event = sound.liveEvent();
    if (!event.isEmpty() && findGroup(group, &found))
        found.freeEventData(&event, false);
}

float CSoundManager::getCategoryVolume(const char* category)
{
    audio::EventCategory found;
    float volume = 0.0f;
    if (readyCategory(category, &found))
        found.getVolume(&volume);
    return volume;
}

void CSoundManager::setCategoryVolume(const char* category, float volume)
{
    audio::EventCategory found;
    if (readyCategory(category, &found))
        found.setVolume(volume);
}

void CSoundManager::setCategoryPause(const char* category, bool paused)
{
    audio::EventCategory found;
    if (readyCategory(category, &found))
        found.setPaused(paused);
}

void CSoundManager::muteCategory(const char* category, bool mute)
{
    audio::EventCategory found;
    if (readyCategory(category, &found))
        found.setMute(mute);
}

void CSoundManager::set3dNumListeners(int32_t count)
{
    if (m_eventSystem != nullptr)
        m_eventSystem->set3DNumListeners(count);
}

void CSoundManager::setListenerWorldPosition(int32_t listener, const vec3& position)
{
    const float at[3] = {position.x, position.y, position.z};
    if (m_eventSystem != nullptr)
        m_eventSystem->set3DListenerAttributes(listener, at, nullptr, nullptr, nullptr);
}

void CSoundManager::loadSoundGroup(const char* group)
{
    audio::EventGroup found;
    if (m_eventSystem != nullptr && m_eventSystem->getGroup(group, true, &found) == audio::kOk)
        found.loadEventData(audio::kResourceSamples, audio::kEventNonBlocking);
}

// Needs the loaded project and not just the kit: m_project is null until the load succeeds and
// again after shutdown.
void CSoundManager::loadSoundGroups(const CSoundGroupNames& groups)
{
    if (m_project != nullptr)
        m_project->loadSampleData(nullptr, 0, groups.names, groups.count, audio::kEventNonBlocking);
}

void CSoundManager::unloadSoundGroup(const char* group)
{
    audio::EventGroup found;
    // A null event makes this cover the whole group, where unloadSound names a single event.
    if (findGroup(group, &found))
        found.freeEventData(nullptr, true);
}

bool CSoundManager::isSoundGroupLoaded(const char* group)
{
    audio::EventGroup found;
    uint32_t state = 0;
    // The state has to equal ready exactly: a group with a further flag set, such as loading, does
    // not count as loaded.
    return findGroup(group, &found) && found.getState(&state) == audio::kOk && state == audio::kStateReady;
}

// Setting a bank to the state it already has succeeds and changes nothing. The limit is checked
// only for a new name, so a bank already listed is accepted even when the list is full.
bool CSoundManager::setStreaming(const char* bank, bool on)
{
    const paString name = paString::fromCString(bank);
    bool found = false;
    const int32_t at = m_streaming.lookup(name, &found);
    if (!on) {
        if (found)
            m_streaming.eraseAt(at);
        return true;
    }
    if (found)
        return true;
    if (m_streaming.getCount() == kMaxStreamingNames)
        return false;
    m_streaming.insert(name, &found);
    return true;
}

bool CSoundManager::isStreaming(const char* bank) const
{
    return m_streaming.find(paString::fromCString(bank)) != nullptr;
}

std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> CSoundManager::getMemoryUsage() const
{
    const audio::MemoryStats stats = audio::memoryGetStats();
    // The last two values are both the fixed pool size, the same constant init hands to the kit.
    return {stats.currentBytes, stats.maxBytes, kMemoryPoolSize, kMemoryPoolSize};
}

std::tuple<float, float, float, float, float> CSoundManager::getUsage() const
{
    float dsp = 0.0f, stream = 0.0f, geometry = 0.0f, update = 0.0f, total = 0.0f;
    if (m_system != nullptr)
        m_system->getCPUUsage(&dsp, &stream, &geometry, &update, &total);
    return {dsp, stream, geometry, update, total};
}

// The arguments choose the scope: no group means the whole system, a group without an event means
// that group, and both mean one event. An event given without a group is ignored. The report is
// zeroed first, so a failed lookup returns zeros.
CFmodMemoryUsageDetails CSoundManager::getMemoryDetails(const char* group, const char* event) const
{
    CFmodMemoryUsageDetails report;
    memset(&report, 0, sizeof report);
    if (group == nullptr) {
        if (m_system != nullptr)
            m_system->getMemoryInfo(&report.details);
        return report;
    }
    audio::EventGroup found;
    if (!findGroup(group, &found))
        return report;
    if (event == nullptr) {
        found.getMemoryInfo(&report.details);
        return report;
    }
    audio::Event info;
    // Asked for information only, so that a report does not make an instance to play.
    if (found.getEvent(event, audio::kEventInfoOnly, &info) == audio::kOk)
        info.getMemoryInfo(&report.details);
    return report;
}

CFmodSystemInfo CSoundManager::getSystemInfo()
{
    CFmodSystemInfo report;
    memset(&report, 0, sizeof report);
    if (m_eventSystem == nullptr)
        return report;
    audio::SystemInfo info = {};
    info.maxWaveBanks = kWaveBankInfoCount;
    // m_waveBankInfo is scratch space shared with getEventInfo, and each query may overwrite it.
    // The report therefore gets a copy of the first entry and a null pointer in place of the
    // array's address.
    info.waveBankInfo = m_waveBankInfo;
    if (m_eventSystem->getInfo(&info) != audio::kOk)
        return report;
    report.info = info;
    report.info.waveBankInfo = nullptr;
    report.firstWaveBank.info = m_waveBankInfo[0];
    report.hasWaveBank = true;
    return report;
}

bool CSoundManager::getEventInfo(const char* group, const char* event, int32_t* index, paString* name,
                                 CFmodEventInfo* report)
{
    audio::EventGroup found;
    audio::Event info;
    if (!findGroup(group, &found) || found.getEvent(event, audio::kEventInfoOnly, &info) != audio::kOk)
        return false;
    memset(report, 0, sizeof *report);
    audio::EventInfo record = {};
    // One record is enough, as only the first wave bank goes into the report.
    record.maxWaveBanks = 1;
    record.waveBankInfo = &m_waveBankInfo[0];
    const char* eventName = nullptr;
    if (info.getInfo(index, &eventName, &record) != audio::kOk)
        return false;
    *name = paString::fromCString(eventName);
    report->info = record;
    report->info.waveBankInfo = nullptr;
    report->firstWaveBank.info = m_waveBankInfo[0];
    report->hasWaveBank = true;
    return true;
}

// ---- Lua ------------------------------------------------------------------------

namespace {

// The names of a loadSoundGroups table: keys 1 to 16, texts as values, read
// in key order with raw reads (no script runs); any other key is refused,
// found by counting the entries rather than by the table's walk order.
CSoundGroupNames soundManagerGroupNames(lua_State* L, int index)
{
    // The index must be absolute: the pushes below would make a negative one point at another
    // slot. luaL_checktype and luaL_argerror leave by a Lua error and do not return.
    luaL_checktype(L, index, LUA_TTABLE);
    CSoundGroupNames groups = {};
    int32_t found = 0;
    for (int32_t k = 1; k <= CSoundGroupNames::kMaxGroups; ++k) {
        lua_rawgeti(L, index, k);
        if (!lua_isnil(L, -1)) {
            // The type is compared directly because lua_isstring would also accept numbers.
            if (lua_type(L, -1) != LUA_TSTRING)
                luaL_argerror(L, index, "group names are strings");
            // The text stays Lua's own, so the pointer is good only while the table keeps the
            // string alive; loadSoundGroups uses it during the same call.
            groups.names[k - 1] = lua_tostring(L, -1);
            // count becomes the highest key in use, not the number of names. Keys 1 and 3 give
            // count 3 and found 2, with names[1] left null.
            groups.count = k;
            ++found;
        }
        lua_pop(L, 1);
    }
    int32_t entries = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        ++entries;
        lua_pop(L, 1);
    }
    // Any key outside the range makes the totals differ: keys 1, 3 and 17 give 3 entries but found
    // 2, and the table is refused.
    if (entries != found)
        luaL_argerror(L, index, lua_pushfstring(L, "group keys are whole numbers from 1 to %d", CSoundGroupNames::kMaxGroups));
    return groups;
}

void soundManagerLoadGroups(CSoundManager* self, paLuaChecked<soundManagerGroupNames> groups)
{
    self->loadSoundGroups(groups.value);
}

paLuaOwned<CSound> soundManagerGetSound(CSoundManager* self, const char* group, const char* event)
{
    return {self->getSound(group, event)};
}

void soundManagerSetStreaming(CSoundManager* self, const char* bank, bool on)
{
    // A full list comes back as false from the manager and is turned into a script error here.
    if (!self->setStreaming(bank, on))
        luaL_error(currentLuaState, "CSoundManager.setStreaming: no room for \"%s\" (at most %d streamed banks)", bank,
                   CSoundManager::kMaxStreamingNames);
}

CFmodMemoryUsageDetails soundManagerMemoryDetails(const CSoundManager* self, paLuaOptional<const char*> group,
                                                  paLuaOptional<const char*> event)
{
    // An argument the script leaves out becomes null, which getMemoryDetails reads as a wider
    // scope.
    return self->getMemoryDetails(group.present ? group.value : nullptr, event.present ? event.value : nullptr);
}

// nil when the group or the event is missing.
paLuaOptional<std::tuple<int32_t, paString, CFmodEventInfo>> soundManagerEventInfo(CSoundManager* self,
                                                                                    const char* group,
                                                                                    const char* event)
{
    paLuaOptional<std::tuple<int32_t, paString, CFmodEventInfo>> out;
    out.present = self->getEventInfo(group, event, &std::get<0>(out.value), &std::get<1>(out.value),
                                     &std::get<2>(out.value));
    return out;
}

} // namespace

paLuaClassInfo g_CSoundManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSoundManager, g_CSoundManagerRegistration);

void luaRegisterCSoundManager(paLuaTableScope& scope)
{
    // The classes used by the methods below, among them the report types they return, are
    // registered first. No constructor is bound here, so a script has to be handed the manager.
    luaRunClassRegistration(scope, g_CSoundManagerProxyRegistration);
    luaRunClassRegistration(scope, g_ESoundTypeRegistration);
    luaRunClassRegistration(scope, g_CFmodWaveBankInfoRegistration);
    luaRunClassRegistration(scope, g_CFmodMemoryUsageDetailsRegistration);
    luaRunClassRegistration(scope, g_CFmodEventInfoRegistration);
    luaRunClassRegistration(scope, g_CFmodSystemInfoRegistration);
    luaBeginClass<CSoundManager>(scope, "CSoundManager")
        .method("getSound", &soundManagerGetSound)
        .method("unloadSound", &CSoundManager::unloadSound)
        .method("getCategoryVolume", &CSoundManager::getCategoryVolume)
        .method("setCategoryVolume", &CSoundManager::setCategoryVolume)
        .method("setCategoryPause", &CSoundManager::setCategoryPause)
        .method("muteCategory", &CSoundManager::muteCategory)
        .method("getSystemObject", &CSoundManager::getSystemObject)
        .method("set3dNumListeners", &CSoundManager::set3dNumListeners)
        .method("setListenerWorldPosition", &CSoundManager::setListenerWorldPosition)
        .method("loadSoundGroup", &CSoundManager::loadSoundGroup)
        .method("loadSoundGroups", &soundManagerLoadGroups)
        .method("unloadSoundGroup", &CSoundManager::unloadSoundGroup)
        .method("isSoundGroupLoaded", &CSoundManager::isSoundGroupLoaded)
        .method("setStreaming", &soundManagerSetStreaming)
        .method("isInitialised", &CSoundManager::isInitialised)
        .method("getMemoryUsage", &CSoundManager::getMemoryUsage)
        .method("getUsage", &CSoundManager::getUsage)
        .method("getMemoryDetails", &soundManagerMemoryDetails)
        .method("getSystemInfo", &CSoundManager::getSystemInfo)
        .method("getEventInfo", &soundManagerEventInfo);
}
