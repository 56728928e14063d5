#pragma once
// The platform's voice chat engine as the voice controller drives it: talkers
// registered per controller (local) or per user (remote), mute lists, the
// session's members. This platform has no voice chat: CNullVoiceEngine gives
// fixed answers (nobody has a device, nobody talks, nobody is muted), so no
// audio flows while the controller's bookkeeping runs unchanged.
#include "engine/panet/transport/UserId.h"

#include <cstdint>

class CSessionConnector;
struct CSystemEventManager;

struct CVoiceEngineSettings {
    CSessionConnector* connector = nullptr;
    CSystemEventManager* events = nullptr;
};

class CVoiceEngine {
public:
    // ORDER: the operations in their order, the destructor first.
    virtual ~CVoiceEngine() = default;
    virtual bool initialise(const CVoiceEngineSettings& settings) = 0;
    virtual void shutdown() = 0;
    virtual bool attachSession(int32_t handleId) = 0;
    virtual void detachSession() = 0;
    virtual bool addMember(int32_t memberId) = 0;
    virtual bool removeMember(int32_t memberId) = 0;
    virtual bool isAllMuted() = 0;
    virtual void muteAll() = 0;
    virtual void unmuteAll() = 0;
    virtual bool hasVoiceDevice(int32_t controllerIndex) = 0;
    virtual bool isLocalTalking(int32_t controllerIndex) = 0;
    virtual bool isRemoteTalking(const UserId& user) = 0;
    virtual bool isRemoteMuted(const UserId& user) = 0;
    virtual int32_t registerLocalTalker(int32_t controllerIndex, const UserId& user) = 0;
    virtual bool unregisterLocalTalker(int32_t controllerIndex) = 0;
    virtual int32_t registerRemoteTalker(int32_t memberId, const UserId& user) = 0;
    virtual bool unregisterRemoteTalker(const UserId& user) = 0;
    virtual int32_t reservedOperation18() { return -1; }
    // Whether the local controller's talker mutes that remote user.
    virtual bool mutes(int32_t controllerIndex, const UserId& remote) = 0;
    // The ids (count of them; null when none) that talker mutes. changed,
    // when given, is set when the engine's muting changed because of it.
    virtual void setMuteList(const UserId& talker, const UserId* ids, int32_t count, bool* changed) = 0;
    virtual void update(float seconds) = 0;
    virtual int32_t reservedOperation22() { return 0; }
};

class CNullVoiceEngine final : public CVoiceEngine {
public:
    bool initialise(const CVoiceEngineSettings&) override { return true; }
    void shutdown() override {}
    bool attachSession(int32_t) override { return true; }
    void detachSession() override {}
    bool addMember(int32_t) override { return true; }
    bool removeMember(int32_t) override { return true; }
    bool isAllMuted() override { return false; }
    void muteAll() override {}
    void unmuteAll() override {}
    bool hasVoiceDevice(int32_t) override { return false; }
    bool isLocalTalking(int32_t) override { return false; }
    bool isRemoteTalking(const UserId&) override { return false; }
    bool isRemoteMuted(const UserId&) override { return false; }
    int32_t registerLocalTalker(int32_t, const UserId&) override { return 1; }
    bool unregisterLocalTalker(int32_t) override { return true; }
    int32_t registerRemoteTalker(int32_t, const UserId&) override { return 1; }
    bool unregisterRemoteTalker(const UserId&) override { return true; }
    bool mutes(int32_t, const UserId&) override { return false; }
    void setMuteList(const UserId&, const UserId*, int32_t, bool*) override {}
    void update(float) override {}
};
