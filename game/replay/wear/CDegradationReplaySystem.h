#pragma once
// The pitch wear map's replay: the map is never recorded pixel by pixel.
// The system records its clock (one little-endian float per record, at most
// thirty times a second); the playback instance flags the clock as
// replaying from begin to end and sets it, each frame, to the blend of the
// two recorded times around the playback time. The map then redraws or
// subtracts the sprites whose time the clock passes (CDegradationTile).
//
// Both hold the clock through the script's value (normally a tile's
// "timeContext", which keeps its tile alive). Without a clock a record
// still writes 4 bytes (0) and a playback frame still reads 4 from each
// reader, so the recording stays aligned.
#include "game/replay/CReplaySystem.h"

struct CDegradationTimeContext;

class CDegradationReplaySystem : public CReplaySystem {
public:
    static constexpr float kRecordInterval = 0.033333335f;

    using CReplaySystem::CReplaySystem;

    void record(CReplayRecordWriter& writer, int32_t value) override;
    float getRecordInterval() const override { return kRecordInterval; }
    CDegradationTimeContext* clock() const;

    CReplayHeld timeContext;
};

class CDegradationReplaySystemPlaybackInstance : public CReplaySystemPlaybackInstance {
public:
    using CReplaySystemPlaybackInstance::CReplaySystemPlaybackInstance;

    int32_t beginPlayback(const CIdList* idList) override;
    void endPlayback(int32_t value) override;
    void playbackFrame(CReplayRecordReader& reader0, const uint8_t* record0, CReplayRecordReader& reader1,
                       const uint8_t* record1, float t, int32_t value) override;
    CDegradationTimeContext* clock() const;

    CReplayHeld timeContext;
};

PA_LUA_CLASS(CDegradationReplaySystem, g_CDegradationReplaySystemClassInfo);
PA_LUA_CLASS(CDegradationReplaySystemPlaybackInstance, g_CDegradationReplaySystemPlaybackInstanceClassInfo);
extern int32_t g_CDegradationReplaySystemRegistration;
// "CDegradationReplaySystem" and "CDegradationReplaySystemPlaybackInstance"
// (ring buffer, name), each with the read-write property "timeContext".
void luaRegisterCDegradationReplaySystem(paLuaTableScope& scope);
