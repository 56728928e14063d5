// The voice controller: talkers registered from the connected-user lists,
// their statuses and the mute lists exchanged between two machines over
// in-memory sessions, with the platform's null engine and with a recording
// engine that has devices and mutes.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "game/online/CSystemEventManager.h"
#include "game/online/voice/CVoiceController.h"
#include "game/online/signin/paOnlineWire.h"
#include "tests/game/online/online_test_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using sessiontest::FakeSession;

// An engine whose devices, talking and mutes the test sets; it records the
// mute lists it is given.
class RecordingEngine final : public CVoiceEngine {
public:
    // These switches are the engine's answers. They apply to every user and controller alike, so
    // differences between talkers must come from the controller.
    bool initialiseAnswer = true;
    bool device = false;
    bool talking = false;
    bool muteEveryone = false;
    bool remoteMuted = false;
    bool remoteTalking = false;
    bool changeOnMuteList = false;
    // Local and remote removals share the one unregistered counter, while members goes up and down
    // with each add and remove.
    int32_t registeredLocal = 0, registeredRemote = 0, unregistered = 0, members = 0;
    struct MuteListCall {
        UserId talker;
        std::vector<UserId> ids;
        // True when the caller passed a place to report a change. The tests use it to tell a list
        // received from a peer from the controller's other calls.
        bool hadChangedFlag;
    };
    std::vector<MuteListCall> muteListCalls;

    bool initialise(const CVoiceEngineSettings&) override { return initialiseAnswer; }
    void shutdown() override {}
    bool attachSession(int32_t) override { return true; }
    void detachSession() override {}
    bool addMember(int32_t) override { return ++members, true; }
    bool removeMember(int32_t) override { return --members, true; }
    bool isAllMuted() override { return false; }
    void muteAll() override {}
    void unmuteAll() override {}
    bool hasVoiceDevice(int32_t) override { return device; }
    bool isLocalTalking(int32_t) override { return talking; }
    bool isRemoteTalking(const UserId&) override { return remoteTalking; }
    bool isRemoteMuted(const UserId&) override { return remoteMuted; }
    // Returns the running count, so the first talker gets 1 and the next gets 2.
    int32_t registerLocalTalker(int32_t, const UserId&) override { return ++registeredLocal; }
    bool unregisterLocalTalker(int32_t) override { return ++unregistered, true; }
    int32_t registerRemoteTalker(int32_t, const UserId&) override { return ++registeredRemote; }
    bool unregisterRemoteTalker(const UserId&) override { return ++unregistered, true; }
    bool mutes(int32_t, const UserId&) override { return muteEveryone; }
    // The ids are copied because the recorder keeps them after the call returns, and a null
    // pointer is recorded as an empty list.
    void setMuteList(const UserId& talker, const UserId* ids, int32_t count, bool* changed) override
    {
        muteListCalls.push_back({talker, ids ? std::vector<UserId>(ids, ids + count) : std::vector<UserId>{},
                                 changed != nullptr});
        if (changed && changeOnMuteList) {
            *changed = true;
            // The change is reported once and the switch clears itself, so a rebuild that leads to
            // more calls does not report yet another change.
            changeOnMuteList = false;
        }
    }
    void update(float) override {}
};

// The sign-in word is fixed at 3, which lets a test recognise it after a trip over the wire.
CConnectedUserState user(int32_t member, int32_t controller, uint64_t id)
{
    return CConnectedUserState{member, controller, UserId::fromPlatformId(id), SignInState{3}};
}

// Byte 0 is the message kind and the 32-bit type follows in bytes 1 to 4, so the caller must have
// at least five bytes.
uint32_t messageType(const std::vector<uint8_t>& bytes) { return paOnlineWire::getU32(bytes.data() + 1); }

// One machine: a connector whose sessions are in memory, its voice
// controller and the session it hosted or joined.
struct Machine {
    explicit Machine(std::unique_ptr<CVoiceEngine> engine = std::make_unique<CNullVoiceEngine>())
        : voice(std::move(engine))
    {
    }
    // Starts hosting or joining and updates the connector up to four times until the session
    // appears. The result is null if it never does, so callers have to check it before use.
    FakeSession* open(bool host)
    {
        handle = host ? connector.hostLanSession(nullptr, 0, CSessionMatchingInfo())
                      : connector.joinLanSession(nullptr, 0, nullptr);
        for (int32_t i = 0; i < 4 && !session(); ++i)
            connector.update(0.016f);
        return session();
    }
    // Looks the session up by handle each time instead of keeping a pointer, since disposing of it
    // would leave a stored pointer dangling. The cast holds because this machine's sessions come
    // from the fake operations.
    FakeSession* session()
    {
        const PANetSessionCall* call = connector.findSession(handle);
        return call ? static_cast<FakeSession*>(call->session) : nullptr;
    }
    // Returns copies of the messages sent so far with the given type, counted from the start of
    // the session. Tests that look for new sends therefore compare against an earlier count. The
    // length test comes first because reading the type needs five bytes.
    std::vector<std::vector<uint8_t>> sentOfType(uint32_t type)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& s : session()->sent)
            if (s.bytes.size() >= 5 && s.bytes[0] == 1 && messageType(s.bytes) == type)
                out.push_back(s.bytes);
        return out;
    }

    // The order of these members matters. The connector takes the address of lan, and members are
    // destroyed in reverse, so the voice controller goes first, then the connector, then lan.
    sessiontest::FakeSessionOperations lan;
    CSessionConnector connector{&lan};
    CVoiceController voice;
    int32_t handle = -1;
};

class Voice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both must be set before open(), which allows only four updates for the session to
        // appear.
        host.lan.joinUpdates = 1;
        client.lan.joinUpdates = 1;
    }
    // Both machines in one session carrying voice, each with one local user.
    void joinBoth()
    {
        FakeSession* a = host.open(true);
        FakeSession* b = client.open(false);
        ASSERT_TRUE(a && b);
        // The host's session must know that member 1 is there, since that is the member id the
        // client's user carries.
        a->setPresent(1, true);
        // Attaching is refused for a session of the wrong type, so the type is set on both sides
        // before the loop.
        a->sessionType = b->sessionType = 10;
        for (Machine* m : {&host, &client}) {
            // With 4 as the second argument, later tests see at most four remote talkers and a
            // mute list block sized for four ids besides the owner.
            m->voice.init(&m->connector, 4, 2, nullptr);
            ASSERT_TRUE(m->voice.attachSession(m->handle));
        }
        const CConnectedUserState hostUser = user(0, 0, 1000), clientUser = user(1, 0, 2000);
        // Local users are registered before remote ones on both machines, so that the remote
        // update already has a local talker to announce to the other side.
        host.voice.updateLocalUsers(&hostUser, 1);
        client.voice.updateLocalUsers(&clientUser, 1);
        host.voice.updateRemoteUsers(&clientUser, 1);
        client.voice.updateRemoteUsers(&hostUser, 1);
    }
    // Moves what each side sent since the last exchange to the other side.
    void exchange()
    {
        // The host's messages go first and then the client's. Delivery only hands the messages
        // over; the tests call update afterwards to have them acted on.
        move(*host.session(), hostCursor, *client.session());
        move(*client.session(), clientCursor, *host.session());
    }
    // The cursor is the caller's and stays where it stopped, so a message is delivered once
    // however often exchange() runs. The sender's device id goes along, because the receiver
    // judges messages by who sent them.
    static void move(FakeSession& from, size_t& cursor, FakeSession& to)
    {
        for (; cursor < from.sent.size(); ++cursor)
            onlinetest::deliver(to, from.sent[cursor].bytes, from.getLocalDeviceId());
    }

    // Declared before the machines so that it is in place when they are built and still there when
    // they are destroyed.
    sessiontest::InstantSleeps sleeps;
    Machine host;
    Machine client;
    size_t hostCursor = 0, clientCursor = 0;
};

TEST_F(Voice, TheNullEngineKeepsEveryTalkerAtNoVoiceAndSendsEmptyMuteLists)
{
    joinBoth();
    // Registering the users marked the lists as dirty. Nothing is sent until the next update,
    // which clears the mark.
    EXPECT_TRUE(host.voice.muteListsDirty());
    host.voice.update(0.016f);
    EXPECT_FALSE(host.voice.muteListsDirty());
    const auto muteLists = host.sentOfType(CVoiceController::kMuteListMessage);
    ASSERT_EQ(muteLists.size(), 1u) << "one per local talker";
    // Five bytes of header and 37 for the owner: the null engine mutes nobody, so no ids follow.
    EXPECT_EQ(muteLists[0].size(), 42u);
    EXPECT_EQ(paOnlineWire::getUserId(muteLists[0].data() + 5), UserId::fromPlatformId(1000));
    // The remote update already told the other side of the local talker.
    const auto statuses = host.sentOfType(CVoiceController::kTalkerStatusMessage);
    ASSERT_EQ(statuses.size(), 1u);
    // Five bytes of header leave 56 for the talker record.
    EXPECT_EQ(statuses[0].size(), 61u);
    const CVoiceTalker sent = CVoiceTalker::readFrom(statuses[0].data() + 5);
    EXPECT_EQ(sent.user.memberId, 0);
    EXPECT_EQ(sent.user.state.word, 3u);
    EXPECT_EQ(sent.status, CVoiceTalker::kNoVoice);

    // Several rounds give any answer to an answer the chance to appear. Two null engines must
    // settle without sending their lists again.
    for (int frame = 0; frame < 3; ++frame) {
        exchange();
        host.voice.update(0.016f);
        client.voice.update(0.016f);
    }
    for (Machine* m : {&host, &client}) {
        ASSERT_EQ(m->voice.localTalkers().size(), 1u);
        ASSERT_EQ(m->voice.remoteTalkers().size(), 1u);
        EXPECT_EQ(m->voice.localTalkers()[0].status, CVoiceTalker::kNoVoice);
        EXPECT_EQ(m->voice.remoteTalkers()[0].status, CVoiceTalker::kNoVoice);
        EXPECT_FALSE(m->voice.isRemoteMicConnected());
        EXPECT_FALSE(m->voice.isAllMuted());
        EXPECT_FALSE(m->voice.isParentalLocked());
    }
    EXPECT_EQ(host.sentOfType(CVoiceController::kMuteListMessage).size(), 1u) << "no rebuild without a change";
}

TEST_F(Voice, AttachNeedsAVoiceSessionAndAReadyEngine)
{
    FakeSession* session = host.open(true);
    ASSERT_TRUE(session);
    host.voice.init(&host.connector, 4, 2, nullptr);
    // The first two rows have a valid handle and a wrong type, the last two the right type and a
    // wrong handle, so each refusal has a single cause.
    const struct {
        const char* name;
        int32_t type;
        int32_t handle;
    } cases[] = {
        {"type 9 carries no voice", 9, host.handle},
        {"type 2 carries no voice", 2, host.handle},
        {"unknown handle", 10, host.handle + 100},
        {"no handle", 10, SessionHandleId::kInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session->sessionType = c.type;
        EXPECT_FALSE(host.voice.attachSession(c.handle));
        EXPECT_FALSE(host.voice.isAttached());
    }
    // The same session is accepted once its type is right, which shows that the refusals left the
    // controller usable.
    session->sessionType = 10;
    EXPECT_TRUE(host.voice.attachSession(host.handle));
    EXPECT_EQ(host.voice.localMemberId(), 0);

    auto engine = std::make_unique<RecordingEngine>();
    // An engine that fails to initialise blocks attaching even though the session and the handle
    // are good.
    engine->initialiseAnswer = false;
    CVoiceController notReady(std::move(engine));
    notReady.init(&host.connector, 4, 2, nullptr);
    EXPECT_FALSE(notReady.isEngineReady());
    EXPECT_FALSE(notReady.attachSession(host.handle));
    // This controller never had init called, so it has no connector to look the handle up in.
    CVoiceController notInitialised;
    EXPECT_FALSE(notInitialised.attachSession(host.handle));
}

TEST_F(Voice, TheSameLocalRecordsTwiceChangeNothing)
{
    auto engine = std::make_unique<RecordingEngine>();
    // Ownership moves into the controller on the next line. The raw pointer remains usable for as
    // long as that controller lives.
    RecordingEngine* e = engine.get();
    CVoiceController voice(std::move(engine));
    voice.init(&host.connector, 4, 2, nullptr);
    // No session is attached yet, so the users carry member id -1.
    const CConnectedUserState users[] = {user(-1, 0, 1), user(-1, 1, 2)};
    voice.updateLocalUsers(users, 2);
    EXPECT_EQ(e->registeredLocal, 2);
    voice.update(0.016f); // not attached: the dirty flag stays
    EXPECT_TRUE(voice.muteListsDirty());
    FakeSession* session = host.open(true);
    session->sessionType = 10;
    ASSERT_TRUE(voice.attachSession(host.handle));
    voice.update(0.016f);
    ASSERT_FALSE(voice.muteListsDirty());
    // These differ from the first records only in the member id, now 0. The update counts as
    // unchanged only if attaching has put the same id into the stored talkers.
    const CConnectedUserState stamped[] = {user(0, 0, 1), user(0, 1, 2)};
    voice.updateLocalUsers(stamped, 2);
    EXPECT_FALSE(voice.muteListsDirty()) << "attach stamped the member id";
    EXPECT_EQ(e->registeredLocal, 2);
    // Passing only the second record removes the first talker: one is unregistered, the lists are
    // dirty again, and the remaining talker is not registered a second time.
    voice.updateLocalUsers(stamped + 1, 1);
    EXPECT_TRUE(voice.muteListsDirty());
    EXPECT_EQ(e->unregistered, 1);
    ASSERT_EQ(voice.localTalkers().size(), 1u);
    EXPECT_EQ(voice.localTalkers()[0].user.controllerIndex, 1);
}

TEST_F(Voice, StatusesFollowTheEngineAndNoVoiceRemoteTalkersStayAtNoVoice)
{
    auto engine = std::make_unique<RecordingEngine>();
    RecordingEngine* e = engine.get();
    Machine machine(std::move(engine));
    FakeSession* session = machine.open(true);
    session->setPresent(1, true);
    session->sessionType = 10;
    machine.voice.init(&machine.connector, 4, 2, nullptr);
    ASSERT_TRUE(machine.voice.attachSession(machine.handle));
    // Both remote users belong to member 1 and differ by controller and id, so a status report has
    // to be matched to the right one of the two.
    const CConnectedUserState local = user(0, 0, 1), remote = user(1, 0, 2), remote2 = user(1, 1, 3);
    machine.voice.updateLocalUsers(&local, 1);
    const CConnectedUserState remotes[] = {remote, remote2};
    machine.voice.updateRemoteUsers(remotes, 2);

    // The second remote talker reports it has a voice device.
    CVoiceTalker talking{remote2, CVoiceTalker::kSilent};
    std::vector<uint8_t> message(CVoiceController::kTalkerMessageBytes);
    message[0] = 1;
    // Type 2 is a talker status. It is built by hand here so that it names the second remote
    // talker alone.
    paOnlineWire::putU32(message.data() + 1, 2);
    talking.writeTo(message.data() + 5);
    onlinetest::deliver(*session, message, 1);

    e->device = true;
    e->talking = true;
    e->remoteTalking = true;
    // The engine says that every remote talker is talking, but the first has not reported a device
    // and must stay at kNoVoice. Only the second follows the engine.
    machine.voice.update(0.016f);
    EXPECT_EQ(machine.voice.localTalkers()[0].status, CVoiceTalker::kTalking);
    EXPECT_EQ(machine.voice.remoteTalkers()[0].status, CVoiceTalker::kNoVoice);
    EXPECT_EQ(machine.voice.remoteTalkers()[1].status, CVoiceTalker::kTalking);
    EXPECT_TRUE(machine.voice.isRemoteMicConnected());
    // Taken after the update above, which has already sent a status, so that only later sends are
    // counted.
    const size_t statusSends = machine.sentOfType(2).size();
    e->talking = false;
    // The engine still reports the remote talker as talking, so this also shows that muted wins
    // over talking.
    e->remoteMuted = true;
    machine.voice.update(0.016f);
    EXPECT_EQ(machine.voice.localTalkers()[0].status, CVoiceTalker::kSilent);
    EXPECT_EQ(machine.voice.remoteTalkers()[1].status, CVoiceTalker::kMuted);
    // Two statuses changed in that update, one local and one remote, and just one message goes
    // out: remote changes are not sent on.
    EXPECT_EQ(machine.sentOfType(2).size(), statusSends + 1) << "a changed local status is sent";
    machine.voice.update(0.016f);
    // Nothing changed in this update, so nothing more is sent.
    EXPECT_EQ(machine.sentOfType(2).size(), statusSends + 1);
}

TEST_F(Voice, ATalkerStatusIsTheSendersWhateverMemberItNames)
{
    joinBoth();
    // The client claims to speak for a member 5 user with the host's own
    // controller and id layout; it can only reach its own talker.
    CVoiceTalker claimed{user(5, 0, 2000), CVoiceTalker::kTalking};
    std::vector<uint8_t> message(CVoiceController::kTalkerMessageBytes);
    message[0] = 1;
    paOnlineWire::putU32(message.data() + 1, 2);
    claimed.writeTo(message.data() + 5);
    // The bytes name member 5 but arrive from member 1. The controller must go by the sender.
    onlinetest::deliver(*host.session(), message, 1);
    host.voice.update(0.016f);
    // No talker may be added for the member named in the message.
    ASSERT_EQ(host.voice.remoteTalkers().size(), 1u);
    // The check only rules out kNoVoice. The claimed talking need not survive the update, because
    // the null engine then supplies the talking state.
    EXPECT_NE(host.voice.remoteTalkers()[0].status, CVoiceTalker::kNoVoice)
        << "applied to the sender's (member 1) talker";
}

TEST_F(Voice, MessagesOfTheWrongLengthAreDropped)
{
    joinBoth();
    host.voice.update(0.016f);
    const PFreeList& pool = host.voice.channel().pool();
    // A block holds the body of one mute list without the five header bytes, here 5 * 37 = 185
    // bytes.
    const int32_t block = host.voice.channel().blockBytes();
    EXPECT_EQ(block, 5 * 37) << "the owner and one id for each of four remote talkers";
    // Takes the length of the body alone and adds the header, so muteList(36) is a message of 41
    // bytes that misses a full owner by one.
    auto muteList = [](int32_t body) {
        std::vector<uint8_t> m(size_t(5 + body), 0);
        m[0] = 1;
        paOnlineWire::putU32(m.data() + 1, 3);
        return m;
    };
    std::vector<uint8_t> shortStatus(CVoiceController::kTalkerMessageBytes - 1, 0);
    shortStatus[0] = 1;
    paOnlineWire::putU32(shortStatus.data() + 1, 2);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // The two counts are the queue lengths right after delivery, before update() takes the
        // messages out.
        size_t events;
        size_t muteLists;
    } cases[] = {
        {"status one byte short", shortStatus, 0, 0},
        {"mute list without its owner", muteList(36), 0, 0},
        {"mute list longer than a block", muteList(block + 1), 0, 0},
        {"kind and no type", {1}, 0, 0},
        {"kind and part of the type", {1, 3, 0}, 0, 0},
        {"unknown type", {1, 9, 0, 0, 0}, 0, 0},
        {"mute list of the owner alone", muteList(37), 0, 1},
        {"mute list filling a block", muteList(block), 0, 1},
    };
    // The mute list limits are tested on both sides: 36 bytes fail and 37 pass, 185 pass and 186
    // fail. Messages too short to hold a type must be dropped before the type is read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onlinetest::deliver(*host.session(), c.bytes, 1);
        EXPECT_EQ(host.voice.channel().events.size(), c.events);
        EXPECT_EQ(host.voice.channel().muteLists.size(), c.muteLists);
        // The update empties the queues, so the next case starts from zero. The pool check after
        // it shows that dropped and accepted messages alike leave no block in use.
        host.voice.update(0.016f);
        EXPECT_EQ(pool.inUse, 0) << "every block goes back";
    }
}

TEST_F(Voice, MuteListsTravelInThirtySevenByteUnitsBothWays)
{
    auto hostEngine = std::make_unique<RecordingEngine>();
    auto clientEngine = std::make_unique<RecordingEngine>();
    RecordingEngine* he = hostEngine.get();
    RecordingEngine* ce = clientEngine.get();
    // The fixture builds its machines with the null engine, so the controller is destroyed and
    // built again in the same place with a recording engine. This must come before joinBoth(),
    // while no session refers to the controller, and the machine later destroys the new object as
    // usual.
    host.voice.~CVoiceController();
    new (&host.voice) CVoiceController(std::move(hostEngine));
    client.voice.~CVoiceController();
    new (&client.voice) CVoiceController(std::move(clientEngine));
    joinBoth();
    // Set while the lists are still dirty, so the first list the host sends already holds the
    // client's user.
    he->muteEveryone = true;
    host.voice.update(0.016f);
    const auto lists = host.sentOfType(3);
    ASSERT_EQ(lists.size(), 1u);
    // The header, the owner and one muted id: 5 + 74 = 79 bytes.
    ASSERT_EQ(lists[0].size(), 5u + 37u * 2u);
    // The first muted id follows the header and the owner: 5 + 37 = 42.
    EXPECT_EQ(paOnlineWire::getUserId(lists[0].data() + 42), UserId::fromPlatformId(2000));
    // The last of the unit's 37 bytes, at offset 78, which is also the last byte of the message.
    EXPECT_EQ(lists[0][42 + 36], 1) << "the valid byte travels";

    // The client sends its own first list before it receives the host's, so a second one can only
    // come from a rebuild.
    client.voice.update(0.016f);
    ASSERT_EQ(client.sentOfType(3).size(), 1u);
    ce->changeOnMuteList = true;
    exchange();
    // One update does it all: it takes the host's list, hands it to the engine, learns of the
    // change and sends the local list again.
    client.voice.update(0.016f);
    ASSERT_GE(ce->muteListCalls.size(), 2u);
    const auto& received = *std::find_if(ce->muteListCalls.begin(), ce->muteListCalls.end(),
                                         [](const RecordingEngine::MuteListCall& c) { return c.hadChangedFlag; });
    EXPECT_EQ(received.talker, UserId::fromPlatformId(1000));
    ASSERT_EQ(received.ids.size(), 1u);
    EXPECT_EQ(received.ids[0], UserId::fromPlatformId(2000));
    EXPECT_TRUE(received.ids[0].isValid());
    EXPECT_EQ(client.sentOfType(3).size(), 2u) << "the engine's change rebuilt the local lists";
}

// A peer's mute list counts only for that peer's own users: a list naming
// the host's user, or a user of no member, as its owner changes nothing.
TEST_F(Voice, AMuteListIsAcceptedOnlyForTheSendersOwnUsers)
{
    auto hostEngine = std::make_unique<RecordingEngine>();
    RecordingEngine* he = hostEngine.get();
    host.voice.~CVoiceController();
    new (&host.voice) CVoiceController(std::move(hostEngine));
    joinBoth();
    host.voice.update(0.016f);
    // Calls made while the session was set up are dropped, so each case judges only what its own
    // message caused.
    he->muteListCalls.clear();
    // Builds a list of two units, the owner at offset 5 and the host's user as the one muted id at
    // 42. The length is valid in every case, so a refusal can only come from the owner or the
    // sender.
    auto muteListOwnedBy = [](uint64_t owner) {
        std::vector<uint8_t> m(size_t(5 + 2 * 37), 0);
        m[0] = 1;
        paOnlineWire::putU32(m.data() + 1, 3);
        paOnlineWire::putUserId(m.data() + 5, UserId::fromPlatformId(owner));
        paOnlineWire::putUserId(m.data() + 42, UserId::fromPlatformId(1000));
        return m;
    };
    // The last two rows send identical bytes and differ only in the sending member. The list
    // counts when the sender is the member its owner belongs to.
    const struct {
        const char* name;
        uint64_t owner;
        int32_t fromMember;
        bool applied;
    } cases[] = {
        {"the host's own user", 1000, 1, false},
        {"a user of no member", 3000, 1, false},
        {"the client's user sent by another member", 2000, 4, false},
        {"the client's own user", 2000, 1, true},
    };
    const PFreeList& pool = host.voice.channel().pool();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onlinetest::deliver(*host.session(), muteListOwnedBy(c.owner), c.fromMember);
        host.voice.update(0.016f);
        const bool applied = std::any_of(he->muteListCalls.begin(), he->muteListCalls.end(),
                                         [&](const RecordingEngine::MuteListCall& call) {
                                             return call.hadChangedFlag &&
                                                    call.talker == UserId::fromPlatformId(c.owner);
                                         });
        EXPECT_EQ(applied, c.applied);
        // A refused list has taken a block as well, and it must be given back just like an
        // accepted one.
        EXPECT_EQ(pool.inUse, 0) << "every block goes back";
        he->muteListCalls.clear();
    }
}

TEST_F(Voice, RemoteTalkersStayWithinTheOtherMachinesAndOutliveTheirMember)
{
    joinBoth();
    std::vector<CConnectedUserState> many;
    // Ten users of a single member, so the limit of four has to come from the controller and not
    // from the number of members present.
    for (int32_t c = 0; c < 10; ++c)
        many.push_back(user(1, c, 3000 + c));
    host.voice.updateRemoteUsers(many.data(), int32_t(many.size()));
    EXPECT_EQ(host.voice.remoteTalkers().size(), 4u);
    // The session reports the departure in its own update, and the voice controller handles it in
    // the next one. Both are needed before the check.
    host.session()->queueLeft(1);
    host.session()->update(0.016f);
    host.voice.update(0.016f);
    EXPECT_EQ(host.voice.remoteTalkers().size(), 4u) << "they go with the next remote update";
    // A null list with a count of zero is valid and removes every remote talker.
    host.voice.updateRemoteUsers(nullptr, 0);
    EXPECT_TRUE(host.voice.remoteTalkers().empty());
}

TEST_F(Voice, AJoiningMemberIsSentTheLocalTalkers)
{
    joinBoth();
    // Joining has already sent one status, so only the increase counts: one more for the single
    // local talker.
    const size_t before = host.sentOfType(2).size();
    host.session()->queueJoined(1);
    host.session()->update(0.016f);
    host.voice.update(0.016f);
    EXPECT_EQ(host.sentOfType(2).size(), before + 1);
}

TEST_F(Voice, DetachAndShutdownLeaveNothingBehind)
{
    joinBoth();
    // Five bytes of header and three of body, far short of the 37 an owner needs.
    onlinetest::deliver(*host.session(), std::vector<uint8_t>{1, 3, 0, 0, 0, 1, 2, 3}, 1); // too short: dropped
    host.voice.detachSession();
    EXPECT_FALSE(host.voice.isAttached());
    EXPECT_EQ(host.voice.localMemberId(), -1);
    EXPECT_TRUE(host.voice.remoteTalkers().empty());
    // The session must hold no listener afterwards, or it would later call into a controller that
    // has gone.
    EXPECT_EQ(host.session()->listenerList().count(), 0);
    host.voice.shutdown();
    EXPECT_FALSE(host.voice.isInitialised());
    // An update after shutdown must simply do nothing.
    host.voice.update(0.016f);
    EXPECT_FALSE(host.voice.attachSession(host.handle)) << "shut down: the engine is no longer ready";
    // A session that ends while attached leaves the controller safe.
    EXPECT_TRUE(client.voice.isAttached());
    // The session goes away while the controller is still attached, and the updates let the
    // connector finish disposing of it. The calls after that must cope without the session,
    // including the late detach.
    client.connector.disposeSession(client.handle);
    for (int i = 0; i < 4; ++i)
        client.connector.update(0.016f);
    const CConnectedUserState nobody[] = {user(1, 2, 9)};
    client.voice.updateLocalUsers(nobody, 1);
    client.voice.update(0.016f);
    client.voice.detachSession();
}

// Hosts a voice session in memory and hands its parts to Lua as globals, so that scripts can
// create and drive a controller through the bindings alone.
class VoiceLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CVoiceControllerRegistration);
    }
    void SetUp() override
    {
        tvtest::LuaStateTest::SetUp();
        lan.joinUpdates = 1;
        handle = connector.hostLanSession(nullptr, 0, CSessionMatchingInfo());
        // One update is enough because joinUpdates is 1. The session is used right after this
        // without a null check, so it must exist by then.
        connector.update(0.016f);
        auto* session = static_cast<FakeSession*>(connector.findSession(handle)->session);
        session->setPresent(1, true);
        session->sessionType = 10;
        luaPushValue<CSessionConnector*>(L, &connector);
        lua_setglobal(L, "connector");
        // The connector and the event manager are passed as pointers to members of the fixture,
        // which keeps owning them.
        luaPushValue<CSystemEventManager*>(L, &events);
        lua_setglobal(L, "events");
        // The handle goes in as its own type. The bindings refuse a plain number, as the last test
        // shows.
        luaPushValue(L, SessionHandleId{handle});
        lua_setglobal(L, "handle");
        // The local user has no member id yet, since attaching supplies it. The remote user
        // belongs to member 1, marked as present above.
        const CConnectedUserState a = user(-1, 0, 1), b = user(1, 0, 2);
        luaPushValue(L, a);
        lua_setglobal(L, "localUser");
        luaPushValue(L, b);
        lua_setglobal(L, "remoteUser");
    }
    void TearDown() override { tvtest::LuaStateTest::TearDown(); }

    sessiontest::InstantSleeps sleeps;
    sessiontest::FakeSessionOperations lan;
    CSessionConnector connector{&lan};
    CSystemEventManager events{};
    int32_t handle = -1;
};

// Runs the whole life of a controller from Lua. After dispose, an update, an empty user list and a
// second dispose must all pass without an error. An empty result from runLua means that the script
// raised none.
TEST_F(VoiceLua, ScriptsDriveAControllerOfTheirOwn)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local v = native.CVoiceController()
        v:init(connector, 4, 2, events)
        v:attachSession(handle)
        v:updateLocalUsers({localUser})
        v:updateRemoteUsers({remoteUser})
        v:update(0.016)
        assert(v:isRemoteMicConnected() == false)
        assert(v:isAllMuted() == false and v:isParentalLocked() == false)
        v:muteAll()
        v:unmuteAll()
        v:detachSession()
        v:dispose()
        v:update(0.016)
        v:updateLocalUsers({})
        v:dispose()
    )"),
              "");
    auto* session = static_cast<FakeSession*>(connector.findSession(handle)->session);
    size_t muteLists = 0;
    // Counted by length: 42 bytes are a header and an owner with no muted ids. The script updates
    // once while attached with one local user, so one such message is expected.
    for (const auto& s : session->sent)
        muteLists += s.bytes.size() == 42 ? 1 : 0;
    EXPECT_EQ(muteLists, 1u);
}

TEST_F(VoiceLua, WrongArgumentsAreLuaErrors)
{
    // Covers numbers out of range, a missing connector, a list with a wrong element, a single user
    // in place of a list and a plain number as handle. In C++, attaching an uninitialised
    // controller just returns false, so the last error must come from the argument's type.
    const char* calls[] = {
        "native.CVoiceController():init(connector, 0, 2, events)",
        "native.CVoiceController():init(connector, 4, 9, events)",
        "native.CVoiceController():init(connector, 1e9, 2, events)",
        "native.CVoiceController():init(nil, 4, 2, events)",
        "native.CVoiceController():updateLocalUsers({localUser, 5})",
        "native.CVoiceController():updateRemoteUsers(remoteUser)",
        "native.CVoiceController():attachSession(7)",
    };
    // Each call creates its own controller, so no failure depends on the one before.
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        EXPECT_NE(tvtest::runLua(L, call), "");
    }
}

} // namespace
