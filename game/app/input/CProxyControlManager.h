#pragma once
// A control manager in front of the real one that can, per controller slot,
// record the real controller's changes to a file, play such a file back as
// if it were a controller, or expose a connected controller whose channels
// scripts set directly. Made at start-up only when "proxyinput" is set.
//
// A proxy file is a plain sequence of little-endian records: time (float
// seconds since recording started), count (int32, 1 to 128), count channel
// indices (int32), count values (float). Files are read defensively: a
// count outside 1 to 128, an index outside the controller, a value that is
// not finite or a record cut short stops playback, and the slot goes idle.
#include "engine/input/CIInputControlManager.h"
#include "engine/input/CInputController.h"

#include <cstdint>

class paFile;
class paFileSystem;

class CProxyController : public CInputController {
public:
    static constexpr int32_t kMaxChannels = 128;

    CProxyController(int32_t type, int32_t channelCount, float threshold);

    float getChannel(int32_t index) const override;
    bool isDown(int32_t index, float threshold) const override;
    bool wasPressed(int32_t index, float threshold, bool consume) override;
    bool wasReleased(int32_t index, float threshold) const override;
    bool connected() const override { return m_connected != 0; }
    int32_t getType() const override { return m_type; }
    void setMotorSpeeds(float, float) override {}

    int32_t getChannelCount() const { return m_channelCount; }
    void clear();
    // This frame's values become last frame's; this frame starts from them.
    void advanceFrame();
    void setCurrent(int32_t index, float value) { m_current[index] = value; }
    void setConnected(bool connected) { m_connected = connected ? 1 : 0; }

private:
    bool valid(int32_t index) const { return index >= 0 && index < m_channelCount; }

    int32_t m_type;
    int32_t m_channelCount;
    float m_current[kMaxChannels] = {};
    float m_previous[kMaxChannels] = {};
    uint8_t m_connected = 0;
};

class CProxyControlManager : public CIInputControlManager {
public:
    enum Mode : int32_t { kIdle = 0, kPlaying = 1, kRecording = 2, kConnected = 3 };
    static constexpr int32_t kSlotCount = 6;
    // The folder, under the file system's root, that holds every proxy file.
    static constexpr const char* kFolder = "proxyinput/";

    // Neither is owned.
    CProxyControlManager(CIInputControlManager* realManager, paFileSystem* fileSystem);
    ~CProxyControlManager() override;

    // Six slots: keyboard, mouse, then four pads. threshold -1 means 0.1.
    bool init(float threshold) override;
    void update(float seconds) override;
    CInputController* getController(int32_t type, int32_t n) override;

    void setProxyOnlyInput(bool proxyOnly) { m_proxyOnly = proxyOnly; }
    // n counts from 0. The file name is a plain name inside kFolder; the
    // caller has checked it. False when the slot is missing or not idle or
    // the file does not open.
    bool playProxyInput(int32_t type, int32_t n, const char* fileName);
    bool recordProxyInput(int32_t type, int32_t n, const char* fileName);
    bool stopProxyInput(int32_t type, int32_t n);
    bool connectProxyInput(int32_t type, int32_t n);
    bool setProxyChannel(int32_t type, int32_t n, int32_t channel, float value);

    // -1 when there is no such slot (read by tests).
    int32_t getMode(int32_t type, int32_t n) const;

private:
    struct Frame {
        float time = 0.0f;
        int32_t count = 0;
        int32_t indices[CProxyController::kMaxChannels] = {};
        float values[CProxyController::kMaxChannels] = {};
    };
    struct Slot {
        paFile* file = nullptr;
        CProxyController* controller = nullptr;
        int32_t index = 0;
        Frame frame;
        float elapsed = 0.0f;
        Mode mode = kIdle;
        char fileName[64] = {};
    };

    Slot* findSlot(int32_t type, int32_t n);
    const Slot* findSlot(int32_t type, int32_t n) const;
    paFile* openFile(const char* fileName, bool write);
    // Opens the file for the idle slot and puts the slot in the mode (playing
    // or recording); false when the slot is missing or busy or the file fails.
    bool startFile(int32_t type, int32_t n, const char* fileName, Mode mode);
    void stop(Slot& slot);
    void playStep(Slot& slot);
    void recordStep(Slot& slot);
    // Reads the next record into the frame; false (and a log line) when it
    // is malformed or cut short.
    bool readRecord(Slot& slot);

    CIInputControlManager* m_realManager;
    paFileSystem* m_fileSystem;
    Slot m_slots[kSlotCount];
    int32_t m_slotCount = 0;
    bool m_proxyOnly = false;
};

PA_LUA_CLASS(CProxyControlManager, g_CProxyControlManagerClassInfo);
extern int32_t g_CProxyControlManagerRegistration;
void luaRegisterCProxyControlManager(paLuaTableScope& scope);
