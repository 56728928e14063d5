#pragma once
// The simple sound player: short sound files played one after another
// without the event project. A script queues a file by its blob name; the
// player reads the whole file into one of its two 1 MiB buffers, opens it in
// the audio kit straight from that memory and plays it on a free channel;
// when it ends, the next queued file follows. Scripts call update every
// frame.
//
// The kit plays each sound from its buffer in place and the blob source
// writes each read into one, so a buffer stays untouched while a sound made
// from it lives or a read into it is in flight: a read that `stop` left
// running keeps its buffer reserved until it ends, and destroying the player
// waits for every read still in flight.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "platform/audio/event_kit.h"

#include <cstdint>

// One queued sound. Scripts see the class with isPlaying and isFinished, but
// no call hands one out.
struct CSimpleSound {
    plat::audio::Channel channel; // empty until it starts
    plat::audio::Sound sound;     // empty until opened and after release
    float volume = 0.0f;
    bool opened = false;
    bool started = false;
    bool readStarted = false; // false while its buffer waits for an abandoned read
    bool readDone = false;
    uint8_t buffer = 0;
    uint32_t size = 0;       // both parts of the blob, read one after the other
    uint32_t partASize = 0;
    paBlobRequest read = {nullptr, 0};
    char name[128] = {}; // kept for a read that waits for its buffer

    bool isPlaying() const;
    bool isFinished() const;
};

class CSimpleSoundPlayer {
public:
    static constexpr uint32_t kBufferSize = 1048576;
    static constexpr int32_t kBufferCount = 2;
    static constexpr int32_t kMaxPendingSounds = 2;
    static constexpr uint32_t kOpenMode = 0x12010000; // open from memory in place, no tags, non-blocking

    enum QueueResult : int32_t { kQueued = 0, kQueueFull, kFileTooLarge, kNameTooLong };

    // Either may be null: the player then queues nothing.
    CSimpleSoundPlayer(plat::audio::System* system, CBlobManager* blobs);
    // Stops its sounds and waits for its reads still in flight.
    ~CSimpleSoundPlayer();
    CSimpleSoundPlayer(const CSimpleSoundPlayer&) = delete;
    CSimpleSoundPlayer& operator=(const CSimpleSoundPlayer&) = delete;

    // Appends the file and starts reading it, or refuses: a full queue, a
    // file larger than a buffer, a name longer than 127 bytes.
    QueueResult queueSimpleSound(const char* name, float volume);
    void stop();
    void pause() { setPaused(true); }
    void resume() { setPaused(false); }
    void update(float dt);
    void setVolume(float volume);
    int32_t getMaxPendingSounds() const { return kMaxPendingSounds; }
    bool isSoundPending() const { return m_count != 0; }
    int32_t count() const { return m_count; }

    // For callers' checks: the queue, the reads `stop` left running, and the
    // buffers' addresses.
    const CSimpleSound& entry(int32_t index) const { return m_queue[index]; }
    int32_t abandonedReadCount() const { return m_abandonedCount; }
    const uint8_t* bufferData(int32_t buffer) const { return m_buffers[buffer]; }
    bool hasSystem() const { return bool(m_system); }
    bool hasBlobSource() const { return bool(m_blobs); }

private:
    void setPaused(bool paused);
    int32_t readStatus(const CSimpleSound& entry);
    bool heldByQueue(int32_t buffer) const;
    bool heldByAbandonedRead(int32_t buffer) const;
    void startRead(CSimpleSound& entry);
    void pollAbandonedReads();
    void startWaitingReads();
    void removeHead();
    void waitForReads();

    paLuaWatched<plat::audio::System> m_system;
    paLuaWatched<CBlobManager> m_blobs;
    uint8_t m_bufferSelector = 0;
    int32_t m_count = 0;
    CSimpleSound m_queue[kMaxPendingSounds];
    // A new read never starts on a buffer that one of these still targets,
    // so there is at most one a buffer.
    CSimpleSound m_abandoned[kBufferCount];
    int32_t m_abandonedCount = 0;
    alignas(16) uint8_t m_buffers[kBufferCount][kBufferSize];
};

PA_LUA_CLASS(CSimpleSound, g_CSimpleSoundClassInfo);
PA_LUA_CLASS(CSimpleSoundPlayer, g_CSimpleSoundPlayerClassInfo);
extern int32_t g_CSimpleSoundPlayerRegistration;
// "CSimpleSoundPlayer" with "CSimpleSound".
void luaRegisterCSimpleSoundPlayer(paLuaTableScope& scope);
