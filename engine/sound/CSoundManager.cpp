#include "engine/sound/CSoundManager.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/threads/paThread.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/sound/detail/paSoundFiles.h"
#include "platform/audio/event_kit.h"
#include "platform/sys/clock.h"

#include <cstring>
#include <new>

namespace audio = plat::audio;

CSoundManager::CSoundManager() { startUpdateThread(); }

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
    advanced.cbSize = int32_t(sizeof advanced);
    system->getAdvancedSettings(&advanced);
    if (settings.decodeBufferMs != 0)
        advanced.defaultDecodeBufferSize = settings.decodeBufferMs;
    advanced.maxPCMcodecs = settings.pcmCodecCount;
    system->setAdvancedSettings(&advanced);
    system->setSoftwareFormat(48000, audio::kSoundFormatPcm16, 0, 2, audio::kResamplerLinear);
    system->setFileSystem(&paSoundFiles::fileOpen, &paSoundFiles::fileClose, nullptr, nullptr,
                          &paSoundFiles::fileAsyncRead, &paSoundFiles::fileAsyncCancel, paSoundFiles::kBlockAlign);

    system->setOutput(audio::Output::kDefaultDevice);
    if ((*eventSystem)->init(settings.maxChannels, settings.initFlags, settings.extraDriverData, 0) != audio::kOk) {
        // No device: the game runs silent.
        system->setOutput(audio::Output::kNoSound);
        (*eventSystem)->init(settings.maxChannels, settings.initFlags, nullptr, 0);
    }
    (*eventSystem)->setMediaPath(settings.mediaPath);
    return true;
}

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
    m_projectBuffer = paAllocOrReport(int32_t(m_projectSize), 0);
    m_projectRead = blobs->requestRead(kProjectName, m_projectBuffer, nullptr, false);
    m_state = kProjectLoading;
    m_system->setStreamBufferSize(131072, audio::kTimeUnitRawBytes);
    waitUntilReady();
    return m_state == kReady;
}

bool CSoundManager::pollProjectLoad()
{
    if (m_state != kProjectLoading)
        return m_state == kReady;
    const int32_t status = paSoundFiles::requestStatus(m_projectRead);
    if (status == kBlobInProgress)
        return false;
    if (status != kBlobDone)
        return true; // the read failed: the manager stays loading for good
    audio::LoadInfo info;
    info.size = int32_t(sizeof info);
    info.loadFromMemoryLength = m_projectSize;
    const audio::Result loaded = m_eventSystem->load(m_projectBuffer, &info, &m_project);
    paFree(m_projectBuffer);
    m_projectBuffer = nullptr;
    m_projectRead = {nullptr, 0};
    // A project the kit cannot read leaves the manager loading for good, as
    // a failed read does: nothing may reach into a project that is not there.
    if (loaded == audio::kOk)
        m_state = kReady;
    return true;
}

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
    if (m_state == kReady)
        m_eventSystem->update();
    else
        pollProjectLoad();
}

void CSoundManager::shutdown()
{
    if (m_state == kProjectLoading) {
        while (paSoundFiles::requestStatus(m_projectRead) == kBlobInProgress)
            plat::sleepMilliseconds(1);
        paFree(m_projectBuffer);
        m_projectBuffer = nullptr;
        m_projectRead = {nullptr, 0};
    }
    if (m_eventSystem != nullptr) {
        m_eventSystem->unload();
        m_eventSystem->release();
        m_eventSystem = nullptr;
        m_system = nullptr;
        m_project = nullptr;
    }
    audio::memoryInitialize(nullptr, 0);
    paFree(m_kitMemory);
    m_kitMemory = nullptr;
    paSoundFiles::release();
    m_state = kNotInitialised;
}

void CSoundManager::setCategoryFlag(const char* category, int32_t value)
{
    for (int32_t i = 0; i < m_categoryCount; ++i)
        if (strcmp(m_categories[i].name, category) == 0) {
            m_categories[i].value = value;
            return;
        }
    if (m_categoryCount == kMaxCategories || strlen(category) >= sizeof m_categories[0].name)
        paFatal("CSoundManager::setCategoryFlag: no room for the category \"%s\"", category);
    Category& slot = m_categories[m_categoryCount++];
    strcpy(slot.name, category);
    slot.value = value;
}

int32_t CSoundManager::getCategoryFlag(const char* category) const
{
    for (int32_t i = 0; i < m_categoryCount; ++i)
        if (strcmp(m_categories[i].name, category) == 0)
            return m_categories[i].value;
    return -1;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSoundManagerClassInfo;
paLuaClassInfo g_CSoundManagerProxyClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSoundManager, g_CSoundManagerRegistration);

void luaRegisterCSoundManager(paLuaTableScope& scope)
{
    luaBeginClass<CSoundManager>(scope, "CSoundManager");
    luaBeginClass<CSoundManagerProxy>(scope, "CSoundManagerProxy");
}
