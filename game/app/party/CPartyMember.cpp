#include "game/app/party/CPartyMember.h"

#include "engine/core/base/paLog.h"
#include "engine/input/CIInputControlManager.h"
#include "engine/input/paInputChannels.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/save/CISaveable.h"
#include "engine/save/CSaveDescriptor.h"
#include "game/app/party/CParty.h"
#include "game/app/states/CGameEngine.h"
#include "game/online/CLeaderboardData.h"
#include "game/online/signin/CPlatformUser.h"

#include <cstring>

namespace {
constexpr int32_t kKeyboardDeviceType = 1;
} // namespace

bool CRecentOnlineGames::add(const char* id)
{
    const size_t length = strlen(id);
    if (length >= size_t(kIdBytes))
        return false;
    int32_t n = count < 0 ? 0 : (count > kCapacity ? kCapacity : count);
    if (n == kCapacity)
        --n;
    memmove(entries[1], entries[0], size_t(n) * kIdBytes);
    memset(entries[0], 0, kIdBytes);
    memcpy(entries[0], id, length);
    count = n + 1;
    capacity = kCapacity;
    return true;
}

bool CRecentOnlineGames::contains(const char* id) const
{
    if (strlen(id) >= size_t(kIdBytes))
        return false;
    for (int32_t i = 0; i < count && i < kCapacity; ++i)
        if (strcmp(entries[i], id) == 0)
            return true;
    return false;
}

bool CRecentOnlineGames::isWellFormed() const
{
    if (count < 0 || count > kCapacity || capacity != kCapacity)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (!memchr(entries[i], 0, kIdBytes))
            return false;
    return true;
}

CPartyMember* CPartyMember::s_firstMember = nullptr;

CPartyMember::CPartyMember()
{
    m_nextMember = s_firstMember;
    s_firstMember = this;
}

CPartyMember::~CPartyMember()
{
    // Widgets that watch the member (the profile badge) find it gone.
    luaForgetObjectPointer(&g_CPartyMemberClassInfo, this);
    reset();
    for (CPartyMember** link = &s_firstMember; *link; link = &(*link)->m_nextMember)
        if (*link == this) {
            *link = m_nextMember;
            break;
        }
}

void CPartyMember::initSlot(bool noSave)
{
    m_profile.setNoSave(noSave);
    if (!m_user)
        m_user = std::make_unique<CPlatformUser>();
}

void CPartyMember::reset()
{
    m_localMemberIndex = -1;
    m_input.clearDevices();
    for (BoundConfig& bound : m_boundConfig)
        bound = BoundConfig::kNone;
    m_profile.reset();
    m_clubManager.clear();
    m_clubListManager = CClubListManager();
    m_playerManager.clear();
    m_fieldingManager = CFieldingManager();
    m_competitionTemplateManager.clear();
    m_matchTypeManager.clear();
    m_tourTemplateManager.clear();
    m_umpireUniformManager.reset();
    m_stats.reset();
    m_recentOnlineGames.clear();
}

void CPartyMember::release()
{
    reset();
    m_user.reset();
}

void CPartyMember::update(CGameEngine* engine, float seconds)
{
    (void)engine;
    m_profile.readStep(seconds, CPartyMemberProfile::kSliceSeconds);
    m_profile.writeStep(seconds, CPartyMemberProfile::kSliceSeconds);
    m_playerManager.reduceMemoryFootprintContinue();
}

paString CPartyMember::getName() const
{
    return m_user ? m_user->getPersonaName() : paString();
}

bool CPartyMember::isPrimaryUser() const { return m_user && m_user->isPrimaryUser(); }

CPartyMember* CPartyMember::profileOwner()
{
    if (isPrimaryUser())
        return this;
    return m_party ? m_party->getPrimaryPartyMember() : nullptr;
}

#define PA_GUEST_ACCESSOR(Type, name, member)                                                                          \
    Type* CPartyMember::name()                                                                                         \
    {                                                                                                                  \
        CPartyMember* owner = profileOwner();                                                                          \
        return owner ? &owner->member : nullptr;                                                                       \
    }
PA_GUEST_ACCESSOR(CPlayerManager, playerManager, m_playerManager)
PA_GUEST_ACCESSOR(CClubManager, clubManager, m_clubManager)
PA_GUEST_ACCESSOR(CClubListManager, clubListManager, m_clubListManager)
PA_GUEST_ACCESSOR(CFieldingManager, fieldingManager, m_fieldingManager)
PA_GUEST_ACCESSOR(CCompetitionTemplateManager, competitionTemplateManager, m_competitionTemplateManager)
PA_GUEST_ACCESSOR(CTourTemplateManager, tourTemplateManager, m_tourTemplateManager)
PA_GUEST_ACCESSOR(CMatchTypeManager, matchTypeManager, m_matchTypeManager)
PA_GUEST_ACCESSOR(CUmpireUniformManager, umpireUniformManager, m_umpireUniformManager)
PA_GUEST_ACCESSOR(CPartyMemberSettings, settings, m_settings)
#undef PA_GUEST_ACCESSOR

int32_t CPartyMember::getSignInState() const
{
    const int32_t state = m_user ? m_user->getLocalSignInState() : int32_t(SignInState::kSignedIn | SignInState::kGuest);
    if (CParty::isDisconnectionSimulationOn())
        return state & int32_t(SignInState::kSignedIn);
    return state;
}

bool CPartyMember::isSignedInOnline() const
{
    if (CParty::isDisconnectionSimulationOn())
        return false;
    return (getSignInState() & int32_t(SignInState::kSignedInOnline)) != 0;
}

void CPartyMember::signInToOnlineService()
{
    if (m_user)
        m_user->signInOnline();
}

namespace {
CUIInputConfig& sharedPadConfig()
{
    static CUIInputConfig s_config("pad");
    return s_config;
}
CUIInputConfig& sharedKeyboardConfig()
{
    static CUIInputConfig s_config("keyboard");
    return s_config;
}
} // namespace

const CUIInputConfig& CPartyMember::padConfig() { return sharedPadConfig(); }
const CUIInputConfig& CPartyMember::keyboardConfig() { return sharedKeyboardConfig(); }

void CPartyMember::rebind(BoundConfig which, const CUIInputConfig& config)
{
    for (CPartyMember* member = s_firstMember; member; member = member->m_nextMember)
        for (int32_t place = 0; place < CUIInput::kMaxDevices; ++place)
            if (member->m_boundConfig[place] == which)
                member->m_input.setDeviceConfig(place, config);
}

void CPartyMember::setPadConfig(const CUIInputConfig& config)
{
    sharedPadConfig() = config;
    rebind(BoundConfig::kPad, config);
}

void CPartyMember::setKeyboardConfig(const CUIInputConfig& config)
{
    sharedKeyboardConfig() = config;
    rebind(BoundConfig::kKeyboard, config);
}

bool CPartyMember::setDevice(const char* deviceName, int32_t controllerIndex, bool alsoKeyboard)
{
    const bool keyboard = alsoKeyboard && isPrimaryUser();
    if (m_input.getDeviceCount() + 1 + int32_t(keyboard) > CUIInput::kMaxDevices)
        return false;
    m_boundConfig[m_input.getDeviceCount()] = BoundConfig::kPad;
    m_input.addDevice(controllerTypeFromName(deviceName), inputIndexOf(controllerIndex), padConfig());
    if (keyboard) {
        m_boundConfig[m_input.getDeviceCount()] = BoundConfig::kKeyboard;
        m_input.addDevice(kKeyboardDeviceType, inputIndexOf(0), keyboardConfig());
    }
    return true;
}

int32_t CPartyMember::getControllerIndex() const
{
    return controllerOfInputIndex(m_input.getControllerIndex());
}

void CPartyMember::fillLeaderboardData(CLeaderboardData& row) const
{
    const paLeaderboardDefinition* definition = row.definition();
    for (int32_t i = 0; definition && i < definition->propertyCount(); ++i) {
        const paLeaderboardProperty* property = definition->propertyAt(i);
        const int32_t size = property->width();
        // Only a statistic of exactly the property's width fills it.
        uint8_t bytes[8] = {};
        if (CPartyMemberStats::fieldSize(property->name.c_str()) == size &&
            m_stats.readFieldByName(property->name.c_str(), bytes, size))
            row.writeValue(property, bytes, size);
    }
}

// ---------------------------------------------------------------- Lua

namespace {
// A guest's manager and settings accessors answer nil without a primary
// member; every other accessor answers the member's own record.
CPlayerManager* luaPlayerManager(CPartyMember& m) { return m.playerManager(); }
CClubManager* luaClubManager(CPartyMember& m) { return m.clubManager(); }
CClubListManager* luaClubListManager(CPartyMember& m) { return m.clubListManager(); }
CFieldingManager* luaFieldingManager(CPartyMember& m) { return m.fieldingManager(); }
CCompetitionTemplateManager* luaCompetitionTemplateManager(CPartyMember& m) { return m.competitionTemplateManager(); }
CTourTemplateManager* luaTourTemplateManager(CPartyMember& m) { return m.tourTemplateManager(); }
CMatchTypeManager* luaMatchTypeManager(CPartyMember& m) { return m.matchTypeManager(); }
CUmpireUniformManager* luaUmpireUniformManager(CPartyMember& m) { return m.umpireUniformManager(); }
CPartyMemberSettings* luaSettings(CPartyMember& m) { return m.settings(); }
CPartyMemberStats* luaStats(CPartyMember& m) { return &m.getStats(); }
COnlineTournament* luaOnlineTournament(CPartyMember& m) { return &m.getOnlineTournament(); }
// The records live in the member: writing copies into them.
void luaSetStats(CPartyMember& m, CPartyMemberStats& from)
{
    if (&from != &m.getStats())
        m.getStats().processSavedData(from.getSaveData(), 0);
}
void luaSetOnlineTournament(CPartyMember& m, const COnlineTournament& from)
{
    if (&from != &m.getOnlineTournament())
        m.getOnlineTournament() = from;
}
int32_t luaLocalMemberIndex(const CPartyMember& m)
{
    return m.getLocalMemberIndex() < 0 ? -1 : m.getLocalMemberIndex() + 1;
}
const char* luaControllerType(const CPartyMember& m) { return m.getInput().isPad() ? "pad" : "keyboard"; }
UserId luaGetUserId(const CPartyMember& m)
{
    UserId id;
    if (m.getUserRecord())
        id.assign(m.getUserRecord()->getUserId());
    return id;
}
CPANetErrorInfo luaGetSignInResult(const CPartyMember& m)
{
    return m.getUserRecord() ? m.getUserRecord()->getLastSignInResult() : CPANetErrorInfo();
}
CPANetErrorInfo luaSuccess(const CPartyMember&) { return CPANetErrorInfo(); }
int64_t luaZero(const CPartyMember&) { return 0; }
int64_t luaMinusOne(const CPartyMember&) { return -1; }
bool luaTrue(const CPartyMember&) { return true; }
void luaNothing(CPartyMember&) {}
bool luaHasProfileData(const CPartyMember& m) { return !m.isGuest(); }
int32_t luaSignInState(const CPartyMember& m) { return m.getSignInState(); }
// No token until the online services issue one: nil.
paLuaOptional<int32_t> luaGetAuthToken(const CPartyMember&) { return {}; }

void luaSetDevice(CPartyMember& m, lua_State* L, const char* name, paLuaInteger controllerIndex, bool alsoKeyboard)
{
    if (!m.setDevice(name, CPartyMember::controllerFromScript(controllerIndex.value), alsoKeyboard))
        luaL_error(L, "setDevice: the member's input already holds %d devices", int(CUIInput::kMaxDevices));
}
// 1-based; 0 without a pad.
int32_t luaControllerIndex(const CPartyMember& m) { return m.getControllerIndex() + 1; }
void luaSetPadConfig(const CUIInputConfig& config) { CPartyMember::setPadConfig(config); }
void luaSetKeyboardConfig(const CUIInputConfig& config) { CPartyMember::setKeyboardConfig(config); }

using partyMemberPaLuaInputType = paLuaChecked<luaCheckInputType>;
bool luaCheckForRelease(CPartyMember& m, CIInputControlManager* manager, partyMemberPaLuaInputType type)
{
    return m.getInput().checkForRelease(manager, type);
}
bool luaCheckForDown(CPartyMember& m, CIInputControlManager* manager, partyMemberPaLuaInputType type)
{
    return m.getInput().checkForDown(manager, type);
}
bool luaCheckForReleasePadOnly(CPartyMember& m, CIInputControlManager* manager, partyMemberPaLuaInputType type)
{
    return m.getInput().checkForReleasePadOnly(manager, type);
}
bool luaCheckForRepeatingInput(
    CPartyMember& m, Time now, CIInputControlManager* manager, partyMemberPaLuaInputType type)
{
    return m.getInput().checkForRepeatingInput(now, manager, type);
}
float luaGetChannelValue(
    CPartyMember& m, CIInputControlManager* manager, partyMemberPaLuaInputType type, bool whenReleased)
{
    return m.getInput().getChannelValue(manager, type, whenReleased);
}
bool luaGetHasValidDevice(CPartyMember& m, CIInputControlManager* manager, paLuaOptional<const char*> name)
{
    return m.getInput().getHasValidDevice(manager, name.present ? controllerTypeFromName(name.value) : -1);
}
CUIInput* luaGetInput(CPartyMember& m) { return &m.getInput(); }

// A match id is an identifier: one that does not fit its 33-byte entry would
// never match again, so it is refused rather than cut.
const char* checkMatchId(lua_State* L, int i)
{
    size_t length = 0;
    const char* id = luaL_checklstring(L, i, &length);
    if (length > size_t(CRecentOnlineGames::kIdBytes - 1) || strlen(id) != length)
        luaL_argerror(L, i, "a match id of at most 32 characters expected");
    return id;
}
using paLuaMatchId = paLuaChecked<checkMatchId>;
void luaAddCompletedMatch(CPartyMember& m, paLuaMatchId id) { m.getRecentOnlineGames().add(id); }
bool luaRecentlyCompletedMatch(CPartyMember& m, paLuaMatchId id) { return m.getRecentOnlineGames().contains(id); }

// The profile's work and results, reached through the member scripts hold.
bool luaSaveReadProfileData(CPartyMember& m, CGameEngine* engine, const char* name)
{
    return m.profile().saveReadProfileData(engine, name);
}
bool luaSaveWriteProfileData(CPartyMember& m, CGameEngine* engine) { return m.profile().saveWriteProfileData(engine); }
bool luaSaveAbleToBeStarted(CPartyMember& m, CGameEngine* engine) { return m.profile().saveAbleToBeStarted(engine); }
void luaBlockUntilProfileSaveBegan(CPartyMember& m, CGameEngine* engine)
{
    m.profile().blockUntilProfileSaveBegan(engine);
}
bool luaHasAsyncJobInProgress(const CPartyMember& m) { return m.profile().hasAsyncJobInProgress(); }
bool luaHasProfileSaveInProgress(const CPartyMember& m) { return m.profile().hasProfileSaveInProgress(); }
const CPANetErrorInfo& luaSaveReadResult(const CPartyMember& m) { return m.profile().getSaveReadResult(); }
const CPANetErrorInfo& luaSaveWriteResult(const CPartyMember& m) { return m.profile().getSaveWriteResult(); }
bool luaSaveReadAlert(const CPartyMember& m) { return m.profile().getSaveReadAlert(); }
int32_t luaSaveReadRequiredProfileSizeKB(const CPartyMember& m)
{
    return m.profile().getSaveReadRequiredProfileSizeKB();
}
bool luaSaveWriteMetagameData(CPartyMember& m, lua_State* L, CGameEngine* engine, const CSaveDescriptor& descriptor,
                              CISaveable* saveable, paLuaSize<1> size)
{
    return m.profile().saveWriteMetagameData(engine, descriptor, saveable, size, L, 4);
}
// The format comes from scripts and is applied as a printf format: anything
// but one integer conversion is refused before it reaches the formatter.
bool luaSaveRenameCurrentProfileData(CPartyMember& m, lua_State* L, CGameEngine* engine, const char* format)
{
    if (!CPartyMemberProfile::isValidBackupFormat(format))
        luaL_argerror(L, 3, "a backup name format with exactly one integer conversion (%d) expected");
    return m.profile().saveRenameCurrentProfileData(engine, format) == CPartyMemberProfile::BackupResult::kMade;
}
void luaFillLeaderboardData(const CPartyMember& m, CLeaderboardData& row) { m.fillLeaderboardData(row); }
uint32_t luaXp(CPartyMember& m) { return m.getStats().getExperience(); }
int32_t luaRank(CPartyMember& m) { return m.getStats().getLevel(); }
} // namespace

paLuaClassInfo g_CPartyMemberClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPartyMember, g_CPartyMemberRegistration);

void luaRegisterCPartyMember(paLuaTableScope& scope)
{
    luaBeginClass<CPartyMember>(scope, "CPartyMember")
        .method("getName", &CPartyMember::getName)
        .method("setDevice", luaSetDevice)
        .function("setPadConfig", luaSetPadConfig)
        .function("setKeyboardConfig", luaSetKeyboardConfig)
        .method("getControllerIndex", luaControllerIndex)
        .method("getStorageDeviceId", luaZero)
        .method("getOfflineId", luaMinusOne)
        .method("getInput", luaGetInput)
        .method("checkForRelease", luaCheckForRelease)
        .method("checkForDown", luaCheckForDown)
        .method("checkForRelease_PadOnly", luaCheckForReleasePadOnly)
        .method("checkForRepeatingInput", luaCheckForRepeatingInput)
        .method("getChannelValue", luaGetChannelValue)
        .method("getHasValidDevice", luaGetHasValidDevice)
        .method({"writeCloudData", "signIn", "selectStorageDevice"}, luaNothing)
        .method("fillLeaderboardData", luaFillLeaderboardData)
        .method("getIsPrimaryUser", &CPartyMember::isPrimaryUser)
        .method("signInToOnlineService", &CPartyMember::signInToOnlineService)
        .method("getSignInState", luaSignInState)
        .method("getUserId", luaGetUserId)
        .method({"isSignedIn", "hasStorageDeviceSelected", "hasUserContentPrivilege", "hasVoicePrivilege",
                 "hasOnlinePlayPrivilege", "hasCloudDataLoaded", "canReadFromLeaderboards", "canWriteToLeaderboards",
                 "canWriteToCloud"},
                luaTrue)
        .method("isSignedInOnline", &CPartyMember::isSignedInOnline)
        .method("hasAsyncJobInProgress", luaHasAsyncJobInProgress)
        .method("hasProfileSaveInProgress", luaHasProfileSaveInProgress)
        .method("blockUntilProfileSaveBegan", luaBlockUntilProfileSaveBegan)
        .method("hasProfileData", luaHasProfileData)
        .method("getSignInResult", luaGetSignInResult)
        .method("getStorageSelectResult", luaSuccess)
        .method("saveReadProfileData", luaSaveReadProfileData)
        .method("saveRenameCurrentProfileData", luaSaveRenameCurrentProfileData)
        .method("saveWriteProfileData", luaSaveWriteProfileData)
        .method("saveWriteMetagameData", luaSaveWriteMetagameData)
        .method("saveAbleToBeStarted", luaSaveAbleToBeStarted)
        .method("recentlyCompletedMatch", luaRecentlyCompletedMatch)
        .method("addCompletedMatch", luaAddCompletedMatch)
        .method("getAuthToken", luaGetAuthToken)
        .property("isValid", &CPartyMember::isValid)
        .property("clubManager", luaClubManager)
        .property("clubListManager", luaClubListManager)
        .property("playerManager", luaPlayerManager)
        .property("fieldingManager", luaFieldingManager)
        .property("competitionTemplateManager", luaCompetitionTemplateManager)
        .property("tourTemplateManager", luaTourTemplateManager)
        .property("matchTypeManager", luaMatchTypeManager)
        .property("umpireUniformManager", luaUmpireUniformManager)
        .property("settings", luaSettings)
        .property("stats", luaStats, luaSetStats)
        .property("onlineTournament", luaOnlineTournament, luaSetOnlineTournament)
        .property("localMemberIndex", luaLocalMemberIndex)
        .property("xp", luaXp)
        .property("rank", luaRank)
        .property("controllerIndex", luaControllerIndex)
        .property("controllerType", luaControllerType)
        .property("saveReadResult", luaSaveReadResult)
        .property("saveWriteResult", luaSaveWriteResult)
        .property("saveReadAlertAboutOtherUsersSaveFileBeingIgnored", luaSaveReadAlert)
        .property("saveReadRequiredProfileSizeKB", luaSaveReadRequiredProfileSizeKB);
}
