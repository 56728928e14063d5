#pragma once
// The game's constants: made at start-up with the option registry, given the
// game id (from the version text or the option "gameid") and published as
// the service "gameConstants". It is the game's implementation of the
// constants interface the session layer and the online services read.
//
// The deployment identifiers (title id, social-network application id,
// service configuration GUID) name the game at outside services and are
// chosen by whoever deploys it: they are public, not secrets, and live in
// the data file "data/common/deployment.txt", read at start-up. Until it is
// read (or when it lacks one) an identifier is zero, the GUID all zeros.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/online/CIGameConstants.h"

#include <cstddef>
#include <cstdint>

class paCommandLine;
class paFileSystem;

class CGameConstants : public CIGameConstants {
public:
    static constexpr const char* kDeploymentFile = "data/common/deployment.txt";
    // Longer files are refused: the real one is a few lines.
    static constexpr int32_t kMaxDeploymentBytes = 4096;
    static constexpr int32_t kGuidTextLength = 36;

    explicit CGameConstants(const paCommandLine* options);
    CGameConstants(const CGameConstants&) = delete;
    CGameConstants& operator=(const CGameConstants&) = delete;

    void setGameId(uint32_t id)
    {
        m_gameId = id;
        m_hasGameId = true;
    }
    uint32_t getGameId() const override { return m_gameId; }
    // False until the id is set (a version without digits leaves it unset).
    bool hasGameId() const { return m_hasGameId; }
    const paCommandLine* getOptions() const { return m_options; }

    uint32_t getTitleId() const override { return m_titleId; }
    int32_t getMachinesPerSession() const override { return 2; }
    int32_t maxLocalPlayers() const override { return 4; }
    uint64_t getFacebookApplicationId() const override { return m_facebookApplicationId; }
    int32_t getMinimumAge() const override { return 3; }
    const char* getServiceConfigurationId() const override { return m_serviceConfigurationId; }
    const char* getFurtherText() const override { return ""; }

    // Reads the deployment file through the file system. False when it
    // cannot be opened or is longer than kMaxDeploymentBytes (nothing
    // changes), or when a line is malformed (the valid lines are taken).
    bool readDeployment(paFileSystem* files);
    // The file's text: "key=value" lines ("titleId" decimal or 0x hex, 32
    // bits; "facebookApplicationId" decimal, 64 bits; "serviceConfigurationId"
    // a GUID in 8-4-4-4-12 form), blank lines and "#" comments. Unknown keys
    // are skipped; a malformed value leaves its identifier as it was and
    // makes the answer false.
    bool parseDeployment(const char* text, size_t length);

private:
    const paCommandLine* m_options;
    uint32_t m_gameId = 0;
    bool m_hasGameId = false;
    uint32_t m_titleId = 0;
    uint64_t m_facebookApplicationId = 0;
    char m_serviceConfigurationId[kGuidTextLength + 1];
};

PA_LUA_CLASS(CGameConstants, g_CGameConstantsClassInfo);
extern int32_t g_CGameConstantsRegistration;
// "CGameConstants", derived from "CIGameConstants", with the read-only
// property gameId.
void luaRegisterCGameConstants(paLuaTableScope& scope);
