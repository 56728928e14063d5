/*
 * Stands in for real input controllers so that input can be recorded to a file, played back from
 * one, or set channel by channel from script. Starting or connecting a slot puts it in a mode, and
 * update, run once per frame, then records the real controller's changes, applies due records or
 * copies the script's values into the proxy. getController decides whether callers see the proxy
 * or the real controller. init must come first, because it creates the proxies, and a busy slot
 * has to be stopped before it can take another mode.
 */
#include "game/app/input/CProxyControlManager.h"

#include "engine/core/base/paLog.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/input/paInputChannels.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/save/paSaveFileFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

// ---------------------------------------------------------------- CProxyController

CProxyController::CProxyController(int32_t type, int32_t channelCount, float threshold)
    : m_type(type), m_channelCount(channelCount < kMaxChannels ? channelCount : kMaxChannels)
{
    m_threshold = threshold;
}

float CProxyController::getChannel(int32_t index) const { return valid(index) ? m_current[index] : 0.0f; }

bool CProxyController::isDown(int32_t index, float threshold) const
{
    return valid(index) && threshold <= m_current[index];
}

// A press is a rise through the threshold between two frames: with threshold 0.5, previous 0.2 and
// current 0.7 count, while 0.6 then 0.7 does not.
bool CProxyController::wasPressed(int32_t index, float threshold, bool consume)
{
    if (!valid(index) || !(threshold <= m_current[index] && threshold > m_previous[index]))
        return false;
    // Raising the previous value to 1 makes a second query in the same frame fail for thresholds
    // up to 1. The next advanceFrame overwrites it.
    if (consume)
        m_previous[index] = 1.0f;
    return true;
}

bool CProxyController::wasReleased(int32_t index, float threshold) const
{
    return valid(index) && m_current[index] < threshold && threshold <= m_previous[index];
}

// Both arrays go to zero together, so no press or release edge is left over from earlier use.
void CProxyController::clear()
{
    memset(m_current, 0, sizeof m_current);
    memset(m_previous, 0, sizeof m_previous);
}

// Must run before the frame's new values are set; afterwards it would make both arrays equal and
// hide every press and release.
void CProxyController::advanceFrame() { memcpy(m_previous, m_current, sizeof m_current); }

// ---------------------------------------------------------------- CProxyControlManager

namespace {

struct SlotKind {
    int32_t type;
    int32_t channels;
};
// The position here is also the position in m_slots, so the order ties a controller to its type
// and channel count. Callers count within a type: type 2 with n 0 is the third entry.
const SlotKind kSlotKinds[CProxyControlManager::kSlotCount] = {
    {1, 102}, {0, 6}, {2, 26}, {2, 26}, {2, 26}, {2, 26},
};

// Writes the lowest byte first whatever the machine's own byte order, so 0x0102 becomes 02 01 00
// 00. getLe32 reverses it.
void putLe32(uint8_t* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(v >> (8 * i));
}
uint32_t getLe32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}
// Copying the bytes keeps the exact bit pattern and avoids the undefined behaviour of reading an
// integer through a float pointer.
float floatOf(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, 4);
    return f;
}
uint32_t bitsOf(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

} // namespace

CProxyControlManager::CProxyControlManager(CIInputControlManager* realManager, paFileSystem* fileSystem)
    : m_realManager(realManager), m_fileSystem(fileSystem)
{
}

// Frees just the proxies that init made and closes files of runs still in progress. The real
// manager and the file system are not deleted here.
CProxyControlManager::~CProxyControlManager()
{
    for (int32_t i = 0; i < m_slotCount; ++i) {
        paFile::close(m_slots[i].file);
        delete m_slots[i].controller;
    }
}

bool CProxyControlManager::init(float threshold)
{
    // Exactly -1 asks for the default threshold; other values are used as given.
    if (threshold == -1.0f)
        threshold = 0.1f;
    // The member itself is the loop counter, so a second call finds it at kSlotCount and creates
    // nothing.
    for (; m_slotCount < kSlotCount; ++m_slotCount) {
        const SlotKind& kind = kSlotKinds[m_slotCount];
        m_slots[m_slotCount].controller = new CProxyController(kind.type, kind.channels, threshold);
    }
    return true;
}

// n counts down only on slots of the wanted type, since the type test comes first. For type 2 and
// n 1, the third slot lowers n to 0 and the fourth is returned. A negative or too large n gives
// null.
CProxyControlManager::Slot* CProxyControlManager::findSlot(int32_t type, int32_t n)
{
    for (int32_t i = 0; i < m_slotCount && n >= 0; ++i)
        if (kSlotKinds[i].type == type && n-- == 0)
            return &m_slots[i];
    return nullptr;
}

const CProxyControlManager::Slot* CProxyControlManager::findSlot(int32_t type, int32_t n) const
{
    return const_cast<CProxyControlManager*>(this)->findSlot(type, n);
}

int32_t CProxyControlManager::getMode(int32_t type, int32_t n) const
{
    const Slot* slot = findSlot(type, n);
    return slot ? slot->mode : -1;
}

// A slot that is recording or connected still yields the real controller unless proxy-only input
// is on. A type and index without a slot go to the real manager even then.
CInputController* CProxyControlManager::getController(int32_t type, int32_t n)
{
    Slot* slot = findSlot(type, n);
    if (slot && (m_proxyOnly || slot->mode == kPlaying))
        return slot->controller;
    return m_realManager ? m_realManager->getController(type, n) : nullptr;
}

// The name is checked before it is joined to the folder. snprintf returns the length it needed, so
// a result of at least the buffer size means a truncated path, which is refused.
paFile* CProxyControlManager::openFile(const char* fileName, bool write)
{
    char path[paFileSystem::kMaxPath];
    if (!m_fileSystem || !paIsValidSaveName(fileName, false) ||
        snprintf(path, sizeof path, "%s%s", kFolder, fileName) >= int(sizeof path))
        return nullptr;
    return write ? m_fileSystem->open(path, 1, paFileSystem::kModeWrite)
                 : m_fileSystem->open(path, 0, paFileSystem::kModeRead);
}

bool CProxyControlManager::startFile(int32_t type, int32_t n, const char* fileName, Mode mode)
{
    Slot* slot = findSlot(type, n);
    if (!slot || slot->mode != kIdle)
        return false;
    // Opened before the mode changes, so a failed open leaves the slot idle and ready for another
    // try.
    slot->file = openFile(fileName, mode == kRecording);
    if (!slot->file)
        return false;
    // Copied because later log messages need the name after the caller's string may be gone.
    snprintf(slot->fileName, sizeof slot->fileName, "%s", fileName);
    // Recording: the proxy's arrays hold what the real controller (index n)
    // read last frame.
    slot->controller->clear();
    slot->frame = Frame();
    // recordStep uses this to ask the real manager for the same controller on later frames.
    slot->index = n;
    slot->elapsed = 0.0f;
    slot->mode = mode;
    return true;
}

bool CProxyControlManager::playProxyInput(int32_t type, int32_t n, const char* fileName)
{
    return startFile(type, n, fileName, kPlaying);
}

bool CProxyControlManager::recordProxyInput(int32_t type, int32_t n, const char* fileName)
{
    return startFile(type, n, fileName, kRecording);
}

// Leaves the channel values as they were; startFile and connectProxyInput clear them before the
// slot is used again.
void CProxyControlManager::stop(Slot& slot)
{
    paFile::close(slot.file);
    slot.file = nullptr;
    slot.mode = kIdle;
    slot.controller->setConnected(false);
}

// Also returns true for a slot that was already idle; false means only that no such slot exists.
bool CProxyControlManager::stopProxyInput(int32_t type, int32_t n)
{
    Slot* slot = findSlot(type, n);
    if (!slot)
        return false;
    stop(*slot);
    return true;
}

bool CProxyControlManager::connectProxyInput(int32_t type, int32_t n)
{
    Slot* slot = findSlot(type, n);
    if (!slot || slot->mode != kIdle)
        return false;
    slot->controller->clear();
    slot->controller->setConnected(true);
    slot->frame = Frame();
    slot->frame.count = slot->controller->getChannelCount();
    // Each position names its own channel, which lets setProxyChannel use the channel number
    // directly as the subscript into values.
    for (int32_t i = 0; i < slot->frame.count; ++i)
        slot->frame.indices[i] = i;
    slot->mode = kConnected;
    return true;
}

bool CProxyControlManager::setProxyChannel(int32_t type, int32_t n, int32_t channel, float value)
{
    Slot* slot = findSlot(type, n);
    if (!slot || slot->mode != kConnected || channel < 0 || channel >= slot->frame.count)
        return false;
    // The value waits in the frame until the next update copies it to the controller, and is
    // applied again on later updates until changed.
    slot->frame.values[channel] = value;
    return true;
}

void CProxyControlManager::update(float seconds)
{
    for (int32_t i = 0; i < m_slotCount; ++i) {
        Slot& slot = m_slots[i];
        // Time is added before the step, so a change seen in the first update after a start is
        // stamped with that update's seconds, not 0.
        slot.elapsed += seconds;
        switch (slot.mode) {
        case kPlaying: playStep(slot); break;
        case kRecording: recordStep(slot); break;
        case kConnected:
            slot.controller->advanceFrame();
            for (int32_t c = 0; c < slot.frame.count; ++c)
                slot.controller->setCurrent(slot.frame.indices[c], slot.frame.values[c]);
            break;
        case kIdle: break;
        }
    }
}

// Writes only the channels that differ from the last values seen, and nothing for a frame without
// changes. As startFile cleared the proxy, the first record holds the channels that are not at 0.
void CProxyControlManager::recordStep(Slot& slot)
{
    // Asks the real manager directly: this class's own getController would return the proxy under
    // proxy-only input, and the recording would compare it with itself.
    CInputController* real = m_realManager ? m_realManager->getController(slot.controller->getType(), slot.index)
                                            : nullptr;
    if (!real)
        return;
    CProxyController& seen = *slot.controller;
    int32_t count = 0;
    for (int32_t c = 0; c < seen.getChannelCount(); ++c) {
        const float value = real->getChannel(c);
        if (value != seen.getChannel(c)) {
            slot.frame.indices[count] = c;
            slot.frame.values[count] = value;
            ++count;
            seen.setCurrent(c, value);
        }
    }
    if (count == 0)
        return;
    // Layout: time, count, then the indices, then the values, 4 bytes each. With two channels the
    // indices sit at 8 and 12, the values at 16 and 20, and the record is 24 bytes long.
    uint8_t record[8 + 8 * CProxyController::kMaxChannels];
    putLe32(record, bitsOf(slot.elapsed));
    putLe32(record + 4, uint32_t(count));
    for (int32_t c = 0; c < count; ++c) {
        putLe32(record + 8 + 4 * c, uint32_t(slot.frame.indices[c]));
        putLe32(record + 8 + 4 * count + 4 * c, bitsOf(slot.frame.values[c]));
    }
    const uint32_t size = uint32_t(8 + 8 * count);
    if (slot.file->write(record, size) != size) {
        paLogLine("proxy input: writing \"%s\" failed; recording stops", slot.fileName);
        stop(slot);
    }
}

// Validates the whole record before storing any of it, so a fault leaves the slot's frame
// unchanged. The caller does the stopping.
bool CProxyControlManager::readRecord(Slot& slot)
{
    const int64_t offset = slot.file->tell();
    uint8_t head[8];
    const char* fault = nullptr;
    int32_t count = 0;
    if (slot.file->read(head, 8) != 8)
        fault = "a record cut short";
    else if (count = int32_t(getLe32(head + 4)), count < 1 || count > CProxyController::kMaxChannels)
        fault = "a channel count outside 1 to 128";
    // The count was checked first, which keeps the read within this buffer. A stored count above
    // the int32_t range turns negative and fails that check too.
    uint8_t body[8 * CProxyController::kMaxChannels];
    if (!fault && slot.file->read(body, uint32_t(8 * count)) != uint32_t(8 * count))
        fault = "a record cut short";
    const float time = floatOf(getLe32(head));
    if (!fault && !std::isfinite(time))
        fault = "a time that is not finite";
    for (int32_t c = 0; !fault && c < count; ++c) {
        // The limit is this controller's own channel count, so a file recorded from a larger type
        // can be refused: index 6 is out of range for a 6-channel proxy.
        const int32_t index = int32_t(getLe32(body + 4 * c));
        const float value = floatOf(getLe32(body + 4 * count + 4 * c));
        if (index < 0 || index >= slot.controller->getChannelCount())
            fault = "a channel the controller does not have";
        else if (!std::isfinite(value))
            fault = "a value that is not finite";
    }
    if (fault) {
        paLogLine("proxy input: \"%s\" holds %s at offset %lld; playback stops", slot.fileName, fault,
                  (long long)offset);
        return false;
    }
    slot.frame.time = time;
    slot.frame.count = count;
    for (int32_t c = 0; c < count; ++c) {
        slot.frame.indices[c] = int32_t(getLe32(body + 4 * c));
        slot.frame.values[c] = floatOf(getLe32(body + 4 * count + 4 * c));
    }
    return true;
}

void CProxyControlManager::playStep(Slot& slot)
{
    // Channels the record does not name keep last frame's values.
    slot.controller->advanceFrame();
    if (slot.elapsed < slot.frame.time)
        return;
    for (int32_t c = 0; c < slot.frame.count; ++c)
        slot.controller->setCurrent(slot.frame.indices[c], slot.frame.values[c]);
    // Look at the next record's time without consuming it.
    const int64_t offset = slot.file->tell();
    uint8_t timeBytes[4];
    const uint32_t got = slot.file->read(timeBytes, 4);
    // Nothing left exactly at a record boundary is the normal end, so it stops without a log line.
    // The last record has already been applied.
    if (got == 0) {
        stop(slot);
        return;
    }
    if (got != 4) {
        paLogLine("proxy input: \"%s\" holds a record cut short at offset %lld; playback stops", slot.fileName,
                  (long long)offset);
        stop(slot);
        return;
    }
    // readRecord expects to start at the time field, so the four bytes just read are given back.
    slot.file->seek(offset, paFileSystem::kSeekBegin);
    const float next = floatOf(getLe32(timeBytes));
    // A time that is not finite would hold playback forever: readRecord refuses it.
    if ((slot.elapsed >= next || !std::isfinite(next)) && !readRecord(slot))
        stop(slot);
}

// ---------------------------------------------------------------- Lua class "CProxyControlManager"

namespace {

// Type names as the control manager takes them; indices count from 1.
int32_t slotIndex(paLuaOptional<int32_t> index) { return index.present ? index.value - 1 : -1; }

// luaL_error does not return, so a bad name raises a script error before any slot is touched.
// openFile would only fail quietly.
const char* checkedFileName(lua_State* L, const char* fileName)
{
    if (!paIsValidSaveName(fileName, false))
        luaL_error(L, "\"%s\" is not a plain file name (letters, digits, '_', '-' and '.')", fileName);
    return fileName;
}

void setProxyOnlyInput(CProxyControlManager& m, bool proxyOnly) { m.setProxyOnlyInput(proxyOnly); }
// The result is dropped, so a script is not told when the slot is busy or the file cannot be
// opened.
void playProxyInput(CProxyControlManager& m, lua_State* L, const char* type, paLuaOptional<int32_t> index,
                    const char* fileName)
{
    m.playProxyInput(controllerTypeFromName(type), slotIndex(index), checkedFileName(L, fileName));
}
void recordProxyInput(CProxyControlManager& m, lua_State* L, const char* type, paLuaOptional<int32_t> index,
                      const char* fileName)
{
    m.recordProxyInput(controllerTypeFromName(type), slotIndex(index), checkedFileName(L, fileName));
}
// An omitted index becomes -1, which matches no slot, so the call does nothing.
void stopProxyInput(CProxyControlManager& m, const char* type, paLuaOptional<int32_t> index)
{
    m.stopProxyInput(controllerTypeFromName(type), slotIndex(index));
}
void connectProxyInput(CProxyControlManager& m, const char* type, paLuaOptional<int32_t> index)
{
    m.connectProxyInput(controllerTypeFromName(type), slotIndex(index));
}
void setProxyChannel(CProxyControlManager& m, const char* type, paLuaOptional<int32_t> index, const char* channel,
                     float value)
{
    const int32_t t = controllerTypeFromName(type);
    const paInputChannelMap* map = getChannelMap(t);
    // A type without a channel map passes -1, which the manager refuses.
    m.setProxyChannel(t, slotIndex(index), map ? map->find(channel) : -1, value);
}

} // namespace

paLuaClassInfo g_CProxyControlManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCProxyControlManager, g_CProxyControlManagerRegistration);

void luaRegisterCProxyControlManager(paLuaTableScope& scope)
{
    // The base class has to be registered before the derived class that names it.
    luaRunClassRegistration(scope, g_CIInputControlManagerRegistration);
    // The instance given to registerVtable has null pointers and never runs init, so it has no
    // proxies to free.
    luaBeginClass<CProxyControlManager, CIInputControlManager>(scope, "CProxyControlManager")
        .method("setProxyOnlyInput", setProxyOnlyInput)
        .method("playProxyInput", playProxyInput)
        .method("recordProxyInput", recordProxyInput)
        .method("stopProxyInput", stopProxyInput)
        .method("connectProxyInput", connectProxyInput)
        .method("setProxyChannel", setProxyChannel)
        .registerVtable(CProxyControlManager(nullptr, nullptr));
}
