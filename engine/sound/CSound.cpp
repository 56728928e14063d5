/*
 * Wraps one kit event handle so that calls on an event that has gone do nothing. The operations
 * first ask live, which compares the epoch stored at construction with the manager's current one,
 * and then judge the kit's answer, mostly through noteResult. Either step can empty the handle,
 * and later calls then stop at the emptiness test.
 */
#include "engine/sound/CSound.h"

#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/sound/CSoundManager.h"
#include "engine/sound/CSoundProxy.h"

#include <cstdint>

namespace audio = plat::audio;

CSound::CSound(const audio::Event& event) : m_event(event), m_kitEpoch(CSoundManager::kitEpoch()) {}

// The epoch is compared before the kit is asked anything, because a handle from a released kit
// means nothing to the next one. A sound made in epoch 1 is emptied by its first call in epoch 2.
bool CSound::live()
{
    if (m_event.isEmpty())
        return false;
    if (m_kitEpoch != CSoundManager::kitEpoch()) {
        m_event = audio::Event();
        return false;
    }
    return true;
}

// Being const, it answers with an empty event and leaves the stored handle for live to clear.
audio::Event CSound::liveEvent() const
{
    return m_kitEpoch == CSoundManager::kitEpoch() ? m_event : audio::Event();
}

void CSound::noteResult(audio::Result result)
{
    // Other errors keep the handle, so later calls still reach the event.
    if (result == audio::kErrInvalidHandle)
        m_event = audio::Event();
}

void CSound::play()
{
    if (live() && m_event.start() != audio::kOk)
        m_event = audio::Event();
}

void CSound::stop()
{
    if (live())
        noteResult(m_event.stop());
}

void CSound::setVolume(float volume)
{
    if (live())
        noteResult(m_event.setVolume(volume));
}

float CSound::getVolume()
{
    float volume = 0.0f;
    if (live())
        noteResult(m_event.getVolume(&volume));
    return volume;
}

void CSound::setParameterValue(const char* name, float value)
{
    if (!live())
        return;
    audio::EventParameter parameter;
    const audio::Result found = m_event.getParameter(name, &parameter);
    if (found == audio::kOk)
        parameter.setValue(value);
    else
        noteResult(found);
}

void CSound::setWorldPosition(const vec3& position)
{
    const float at[3] = {position.x, position.y, position.z};
    if (live())
        noteResult(m_event.set3DAttributes(at, nullptr));
}

void CSound::setProgrammerSelection(int32_t index)
{
    // The index travels inside the user-data pointer itself, so no storage has to outlive the
    // callback; programmerSelection casts it back.
    if (live())
        noteResult(m_event.setCallback(&CSound::programmerSelection, reinterpret_cast<void*>(intptr_t(index))));
}

audio::Result CSound::programmerSelection(int32_t type, void* param1, void* param2, void* userData)
{
    (void)param1;
    if (type == audio::kCallbackSoundDefSelectIndex && param2 != nullptr)
        *static_cast<int32_t*>(param2) = int32_t(reinterpret_cast<intptr_t>(userData));
    return audio::kOk;
}

bool CSound::isReady()
{
    if (!live())
        return false;
    uint32_t state = audio::kStateError;
    // Here a failure of any kind empties the sound, not just an invalid handle as in noteResult.
    if (m_event.getState(&state) != audio::kOk) {
        m_event = audio::Event();
        return false;
    }
    // The state is a set of flags that can be on together: ready with loading still set counts as
    // not ready.
    return (state & audio::kStateReady) != 0 && (state & audio::kStateLoading) == 0;
}

bool CSound::isPlaying()
{
    if (!live())
        return false;
    uint32_t state = 0;
    if (m_event.getState(&state) != audio::kOk) {
        m_event = audio::Event();
        return false;
    }
    return (state & audio::kStatePlaying) != 0;
}

void CSound::setPaused(bool paused)
{
    if (live())
        noteResult(m_event.setPaused(paused));
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSoundClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSound, g_CSoundRegistration);

void luaRegisterCSound(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CSoundProxyRegistration);
    luaBeginClass<CSound>(scope, "CSound")
        .ownedConstructor<>()
        .method("play", &CSound::play)
        .method("stop", &CSound::stop)
        .method("setVolume", &CSound::setVolume)
        .method("getVolume", &CSound::getVolume)
        .method("setParameterValue", &CSound::setParameterValue)
        .method("setWorldPosition", &CSound::setWorldPosition)
        .method("setProgrammerSelection", &CSound::setProgrammerSelection)
        .method("isReady", &CSound::isReady)
        .method("isPlaying", &CSound::isPlaying)
        .method("setPaused", &CSound::setPaused);
}
