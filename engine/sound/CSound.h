#pragma once
// One instance of a sound event, as scripts hold it. A sound made by a
// script, or one whose event the kit refused, is empty: it answers every
// query as empty (false or 0) and its other operations do nothing.
//
// The event itself belongs to the kit. The sound keeps the kit's handle,
// which the kit checks against a generation, and the epoch of the kit that
// gave it: once the instance is freed (its group unloaded) or the kit is
// released, the next call finds it gone and the sound becomes empty.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

#include "platform/audio/event_kit.h"

struct vec3;

class CSound {
public:
    CSound() = default;
    // A sound holding an event of the kit now live.
    explicit CSound(const plat::audio::Event& event);

    bool isEmpty() const { return m_event.isEmpty(); }
    // Starts the event; a refusal leaves the sound empty.
    void play();
    void stop();
    void setVolume(float volume);
    // 0 when the kit gives no value.
    float getVolume();
    // A name the event lacks changes nothing.
    void setParameterValue(const char* name, float value);
    void setWorldPosition(const vec3& position);
    // From now on the event plays its entry `index` when it starts.
    void setProgrammerSelection(int32_t index);
    bool isReady();
    bool isPlaying();
    void setPaused(bool paused);

    // The event handle, empty once the kit that gave it has gone.
    plat::audio::Event liveEvent() const;

    // The event callback setProgrammerSelection installs: it answers the
    // kit's entry-selection request with its user data and leaves every
    // other callback type alone.
    static plat::audio::Result programmerSelection(int32_t type, void* param1, void* param2, void* userData);

private:
    // The live handle, or false after emptying a sound whose kit has gone.
    bool live();
    // Empties the sound when the kit no longer knows its handle.
    void noteResult(plat::audio::Result result);

    plat::audio::Event m_event;
    uint32_t m_kitEpoch = 0;
};

PA_LUA_CLASS(CSound, g_CSoundClassInfo);
extern int32_t g_CSoundRegistration;
void luaRegisterCSound(paLuaTableScope& scope);
