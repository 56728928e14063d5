/*
 * Plays queued sound files one at a time out of two fixed buffers, and binds the player to Lua.
 * queueSimpleSound checks the file, picks a buffer and starts the read; update then carries the
 * head entry through read, open, play and removal, returning early wherever it has to wait. Only
 * the head is opened or played, while a second entry can already be reading into the other buffer.
 * stop empties the queue but moves reads still in flight to an abandoned list, which keeps their
 * buffers reserved until a poll sees them end.
 */
#include "engine/sound/CSimpleSoundPlayer.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/sound/CFMODSystem.h"
#include "platform/sys/clock.h"

#include <cstring>

namespace audio = plat::audio;

// A kit error counts as not playing, so a started sound whose channel no longer answers reads as
// finished.
bool CSimpleSound::isPlaying() const
{
    if (!started)
        return false;
    bool playing = false;
    return channel.isPlaying(&playing) == audio::kOk && playing;
}

bool CSimpleSound::isFinished() const { return started && !isPlaying(); }

CSimpleSoundPlayer::CSimpleSoundPlayer(audio::System* system, CBlobManager* blobs) : m_system(system), m_blobs(blobs) {}

// stop moves the reads in flight to the abandoned list and waitForReads drains that list. In the
// other order, reads still held by the queue would be missed and could write into freed memory.
CSimpleSoundPlayer::~CSimpleSoundPlayer()
{
    stop();
    waitForReads();
}

CSimpleSoundPlayer::QueueResult CSimpleSoundPlayer::queueSimpleSound(const char* name, float volume)
{
    if (m_count == kMaxPendingSounds)
        return kQueueFull;
    // The array holds 128 bytes with the terminator, so 127 characters fit and 128 are refused;
    // the strcpy below relies on this.
    if (strlen(name) >= sizeof m_queue[0].name)
        return kNameTooLong;
    uint32_t parts[2] = {0, 0};
    if (m_blobs)
        m_blobs->getSizes(name, parts);
    // Added in 64 bits because two 32-bit sizes can wrap: 0xFFFFFFFF + 2 would come out as 1 and
    // pass. A sum of exactly 1048576 still fits.
    if (uint64_t(parts[0]) + parts[1] > kBufferSize)
        return kFileTooLarge;

    // m_count goes up only after the buffer is chosen, so heldByQueue sees the earlier entries and
    // not this one with its default buffer 0.
    CSimpleSound& entry = m_queue[m_count];
    entry = CSimpleSound();
    strcpy(entry.name, name);
    entry.size = parts[0] + parts[1];
    entry.partASize = parts[0];
    entry.volume = volume;
    // The selector's buffer unless a read `stop` left running still writes
    // there; the other then. When both are taken (the queue holds one, an
    // abandoned read the other) the new entry takes the one the queue does
    // not hold and its read waits in update until the abandoned one ends.
    const int32_t preferred = m_bufferSelector;
    const int32_t other = 1 - preferred;
    if (!heldByQueue(preferred) && !heldByAbandonedRead(preferred))
        entry.buffer = uint8_t(preferred);
    else if (!heldByQueue(other) && !heldByAbandonedRead(other))
        entry.buffer = uint8_t(other);
    else
        entry.buffer = uint8_t(heldByQueue(preferred) ? other : preferred);
    // With nothing held and the selector at 0, the first sound takes buffer 0 and sets the
    // selector to 1; the second takes buffer 1 and sets it back to 0.
    m_bufferSelector = uint8_t(1 - entry.buffer);
    ++m_count;
    if (!heldByAbandonedRead(entry.buffer))
        startRead(entry);
    return kQueued;
}

bool CSimpleSoundPlayer::heldByQueue(int32_t buffer) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_queue[i].buffer == buffer)
            return true;
    return false;
}

bool CSimpleSoundPlayer::heldByAbandonedRead(int32_t buffer) const
{
    for (int32_t i = 0; i < m_abandonedCount; ++i)
        if (m_abandoned[i].buffer == buffer)
            return true;
    return false;
}

// Part A goes to the start of the buffer and the second part directly behind it, so the kit finds
// one unbroken file: with a partASize of 300 the second part begins at byte 300. Without a blob
// source the token is 0, which readStatus reports as cancelled.
void CSimpleSoundPlayer::startRead(CSimpleSound& entry)
{
    entry.readStarted = true;
    if (m_blobs)
        entry.read = m_blobs->requestRead(entry.name, m_buffers[entry.buffer], m_buffers[entry.buffer] + entry.partASize, true);
    else
        entry.read = {nullptr, 0};
}

// A zero token or a vanished blob source counts as cancelled rather than in progress, so neither
// update nor waitForReads waits on a read nobody will finish.
int32_t CSimpleSoundPlayer::readStatus(const CSimpleSound& entry)
{
    if (entry.read.token == 0 || !m_blobs)
        return kBlobCancelled;
    return m_blobs->getStatus(entry.read.token);
}

void CSimpleSoundPlayer::pollAbandonedReads()
{
    // A read that failed ends too: its buffer is free again either way.
    for (int32_t i = 0; i < m_abandonedCount;) {
        // The last entry fills the gap, so i stays put and the moved entry is tested next. The
        // order of this list carries no meaning.
        if (readStatus(m_abandoned[i]) != kBlobInProgress)
            m_abandoned[i] = m_abandoned[--m_abandonedCount];
        else
            ++i;
    }
}

void CSimpleSoundPlayer::startWaitingReads()
{
    for (int32_t i = 0; i < m_count; ++i) {
        CSimpleSound& entry = m_queue[i];
        if (!entry.readStarted && !heldByAbandonedRead(entry.buffer))
            startRead(entry);
    }
}

// Releases nothing itself: an opened sound has to be released before this, since its handle is
// overwritten here.
void CSimpleSoundPlayer::removeHead()
{
    for (int32_t i = 1; i < m_count; ++i)
        m_queue[i - 1] = m_queue[i];
    --m_count;
    m_queue[m_count] = CSimpleSound();
}

// Takes the head at most one kit step further per call: one call opens it, a later one starts it,
// and later ones wait for its end. The loop goes round again only after a removal, so the next
// entry gets its turn in the same call.
void CSimpleSoundPlayer::update(float dt)
{
    (void)dt;
    // Polled first, so that a buffer freed since the last call can take its waiting read in this
    // one.
    pollAbandonedReads();
    startWaitingReads();
    audio::System* system = m_system.get();
    while (m_count != 0) {
        CSimpleSound& head = m_queue[0];
        if (!head.readStarted)
            return;
        if (!head.readDone) {
            const int32_t status = readStatus(head);
            if (status == kBlobInProgress)
                return;
            if (status != kBlobDone) {
                // A read that failed never fills the buffer: drop the entry
                // rather than stall the queue behind it.
                removeHead();
                continue;
            }
            head.readDone = true;
        }
        if (system == nullptr)
            return;
        if (!head.opened) {
            system->createSound(m_buffers[head.buffer], head.size, kOpenMode, &head.sound);
            head.channel = audio::Channel();
            head.started = false;
            head.opened = true;
            return;
        }
        // A state that cannot be read counts as a failed open. Such an entry never started, so its
        // empty channel is not playing and it falls through to the release and removal below.
        audio::OpenState state = audio::OpenState::kError;
        if (head.sound.getOpenState(&state) != audio::kOk)
            state = audio::OpenState::kError;
        if (state == audio::OpenState::kLoading)
            return;
        if (state == audio::OpenState::kReady && !head.started) {
            if (system->playSound(head.sound, false, &head.channel) == audio::kOk)
                head.channel.setVolume(head.volume);
            // Set even when playSound fails: the next call then finds no playing channel and
            // removes the entry instead of trying again forever.
            head.started = true;
            return;
        }
        bool playing = false;
        if (head.channel.isPlaying(&playing) == audio::kOk && playing)
            return;
        // The sound plays straight from the buffer, so it is released before removal makes that
        // buffer available to a new read.
        if (!head.sound.isEmpty())
            head.sound.release();
        removeHead();
    }
}

void CSimpleSoundPlayer::stop()
{
    // Without the kit's system its sounds and channels went with it.
    const bool kitLive = bool(m_system);
    for (int32_t i = 0; i < m_count; ++i) {
        CSimpleSound& entry = m_queue[i];
        if (!entry.readStarted)
            continue;
        // An entry whose read is still running was never opened, so there is no sound to release;
        // it is kept just for its token and buffer.
        if (!entry.readDone && readStatus(entry) == kBlobInProgress) {
            m_abandoned[m_abandonedCount++] = entry;
            continue;
        }
        if (kitLive) {
            entry.channel.stop();
            if (!entry.sound.isEmpty())
                entry.sound.release();
        }
    }
    for (int32_t i = 0; i < m_count; ++i)
        m_queue[i] = CSimpleSound();
    m_count = 0;
}

void CSimpleSoundPlayer::setPaused(bool paused)
{
    if (!m_system)
        return;
    for (int32_t i = 0; i < m_count; ++i)
        if (m_queue[i].started)
            m_queue[i].channel.setPaused(paused);
}

// The volume is stored in unstarted entries too, because update applies the stored value when it
// starts them.
void CSimpleSoundPlayer::setVolume(float volume)
{
    for (int32_t i = 0; i < m_count; ++i) {
        m_queue[i].volume = volume;
        if (m_queue[i].started && m_system)
            m_queue[i].channel.setVolume(volume);
    }
}

void CSimpleSoundPlayer::waitForReads()
{
    // The blob source writes into the buffers until a poll has seen each
    // read end; there is no cancelling one read, so wait.
    while (m_abandonedCount != 0) {
        pollAbandonedReads();
        if (m_abandonedCount != 0)
            plat::sleepMilliseconds(1);
    }
}

// ---- Lua ------------------------------------------------------------------------

namespace {

// The kit's system and the blob source are the application's; a player whose
// either went has nothing to play through.
CSimpleSoundPlayer& simpleSoundPlayerLive(lua_State* L, CSimpleSoundPlayer& self)
{
    // luaL_error does not return, so the caller gets the player back only when both objects are
    // there.
    if (!self.hasSystem())
        luaL_error(L, "CSimpleSoundPlayer: its CFMODSystem is gone (nil, or the sound system shut down)");
    if (!self.hasBlobSource())
        luaL_error(L, "CSimpleSoundPlayer: its CBlobManager is gone (nil, or disposed)");
    return self;
}

int32_t luaQueueSimpleSound(CSimpleSoundPlayer& self, lua_State* L, const char* name, float volume)
{
    switch (simpleSoundPlayerLive(L, self).queueSimpleSound(name, volume)) {
    case CSimpleSoundPlayer::kQueued:
        return 0;
    case CSimpleSoundPlayer::kQueueFull:
        return luaL_error(L, "CSimpleSoundPlayer.queueSimpleSound: the queue already holds %d sounds",
                          int(CSimpleSoundPlayer::kMaxPendingSounds));
    case CSimpleSoundPlayer::kFileTooLarge:
        return luaL_error(L, "CSimpleSoundPlayer.queueSimpleSound: \"%s\" is larger than %d bytes", name,
                          int(CSimpleSoundPlayer::kBufferSize));
    case CSimpleSoundPlayer::kNameTooLong:
        break;
    }
    return luaL_error(L, "CSimpleSoundPlayer.queueSimpleSound: the name is longer than 127 bytes");
}

void luaSimpleSoundUpdate(CSimpleSoundPlayer& self, lua_State* L, float dt) { simpleSoundPlayerLive(L, self).update(dt); }

} // namespace

paLuaClassInfo g_CSimpleSoundClassInfo;
paLuaClassInfo g_CSimpleSoundPlayerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSimpleSoundPlayer, g_CSimpleSoundPlayerRegistration);

void luaRegisterCSimpleSoundPlayer(paLuaTableScope& scope)
{
    // The two classes the constructor takes are registered before the class that names them.
    luaRunClassRegistration(scope, g_CFMODSystemRegistration);
    luaRunClassRegistration(scope, g_CBlobManagerRegistration);
    luaBeginClass<CSimpleSound>(scope, "CSimpleSound")
        .method("isPlaying", &CSimpleSound::isPlaying)
        .method("isFinished", &CSimpleSound::isFinished);
    luaBeginClass<CSimpleSoundPlayer>(scope, "CSimpleSoundPlayer")
        .ownedConstructor<audio::System*, CBlobManager*>()
        .method("queueSimpleSound", luaQueueSimpleSound)
        .method("stop", &CSimpleSoundPlayer::stop)
        .method("pause", &CSimpleSoundPlayer::pause)
        .method("resume", &CSimpleSoundPlayer::resume)
        .method("update", luaSimpleSoundUpdate)
        .method("setVolume", &CSimpleSoundPlayer::setVolume)
        .method("getMaxPendingSounds", &CSimpleSoundPlayer::getMaxPendingSounds)
        .method("isSoundPending", &CSimpleSoundPlayer::isSoundPending)
        .method("count", &CSimpleSoundPlayer::count);
}
