// The Steam stand-in's file hub, as one of two processes sees it: lobby
// files and peer datagrams come from another process, so whatever does not
// read is skipped and a datagram counts only from the port its sender
// published.
#include "platform/net/socket.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace filehubtest {

namespace steam = plat::steam;
namespace net = plat::net;

// The upper half, 0x01100001, is the one the local user's id is also checked for; the lower half
// tells users apart.
constexpr steam::SteamId kBob = 0x0110000100000b0bull;

// Always sixteen lower-case digits with leading zeros. User folders, lobby file names and the ids
// inside lobby files all use this form, so a change here has to suit all three.
std::string hex(steam::SteamId id)
{
    char text[32];
    snprintf(text, sizeof text, "%016" PRIx64, id);
    return text;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the function returns. The hub can therefore read it straight afterwards.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, not an error.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// This process as user "alice" of a fresh hub folder.
class FileHub : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable array.
        // Each test gets a folder of its own.
        char pattern[] = "/tmp/tv_filehub_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(std::system(("mkdir -p " + dir + "/lobbies " + dir + "/users/" + hex(kBob)).c_str()), 0);
        // Both variables are set before init, so the hub starts in this folder and under this user
        // name.
        setenv("TV_STEAM_DIR", dir.c_str(), 1);
        setenv("TV_STEAM_USER", "alice", 1);
        steam::testing::reset();
        ASSERT_TRUE(steam::init());
        me = steam::user()->steamId();
    }
    void TearDown() override
    {
        steam::testing::reset();
        unsetenv("TV_STEAM_DIR");
        unsetenv("TV_STEAM_USER");
        steam::testing::reset();
        std::system(("rm -rf " + dir).c_str());
    }
    // Bob, another live process (this one's pid), listening on port.
    void publishBob(uint16_t port)
    {
        // The pid belongs to the running test, so it names a live process for as long as the test
        // lasts.
        writeText(dir + "/users/" + hex(kBob) + "/p2p.txt",
                  "port " + std::to_string(port) + "\npid " + std::to_string(getpid()) + "\npersona bob\n");
    }
    uint16_t myPort()
    {
        // The offset 5 skips the word "port" and its space, and strtoul stops at the line end.
        // This relies on the port being the first line of the file.
        const std::string text = readText(dir + "/users/" + hex(me) + "/p2p.txt");
        return uint16_t(strtoul(text.c_str() + 5, nullptr, 10));
    }

    std::string dir;
    steam::SteamId me = 0;
};

TEST_F(FileHub, TheUserAndItsPortArePublished)
{
    EXPECT_STREQ(steam::friends()->personaName(), "alice");
    EXPECT_EQ(me >> 32, 0x01100001u);
    EXPECT_GT(myPort(), 0);
}

TEST_F(FileHub, OnlyWellFormedLobbiesOfLiveOwnersAreListed)
{
    publishBob(9);
    // This is the sound baseline. The cases below append to it or rebuild it with a part missing
    // or altered, so each is aimed at one reason for refusal.
    const std::string good = "owner " + hex(kBob) + "\ntype 2\nmax 2\nmember " + hex(kBob) + "\ndata proto=1\n";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case bad[] = {
        {"an unknown line", good + "junk\n"},
        {"the owner no member", "owner " + hex(kBob) + "\ntype 2\nmax 2\n"},
        {"no maximum", "owner " + hex(kBob) + "\ntype 2\nmember " + hex(kBob) + "\n"},
        {"a maximum too large", "owner " + hex(kBob) + "\ntype 2\nmax 99999\nmember " + hex(kBob) + "\n"},
        {"an id that is not hex", "owner zz\ntype 2\nmax 2\nmember zz\n"},
        {"a data line without a key", good + "data =x\n"},
        {"a value too long", good + "data big=" + std::string(9000, 'v') + "\n"},
        {"a file too long", good + std::string(70 * 1024, '\n')},
        {"a dead owner", "owner 0110000100000dea\ntype 2\nmax 2\nmember 0110000100000dea\n"},
        {"nothing", ""},
    };
    int index = 1;
    // The ten bad files get ids ending in 1 to a, well below the good lobby's 100, so none of them
    // can overwrite it.
    for (const Case& c : bad)
        writeText(dir + "/lobbies/" + hex(0x0186000000000000ull + index++) + ".txt", c.text);
    // The content is good but the file name is not an id, so only the name can keep this one out
    // of the list.
    writeText(dir + "/lobbies/notalobby.txt", good);
    const steam::SteamId goodId = 0x0186000000000100ull;
    writeText(dir + "/lobbies/" + hex(goodId) + ".txt", good);

    steam::matchmaking()->requestLobbyList();
    EXPECT_EQ(steam::matchmaking()->getLobbyByIndex(0), goodId);
    // An index past the end gives 0, so this fails if even one of the bad files was listed.
    EXPECT_EQ(steam::matchmaking()->getLobbyByIndex(1), 0u) << "only the well-formed lobby";
    EXPECT_STREQ(steam::matchmaking()->getLobbyData(goodId, "proto"), "1");
    EXPECT_EQ(steam::matchmaking()->getLobbyOwner(goodId), kBob);
    // Bob's name comes from the persona line that publishBob wrote; the lobby file holds only his
    // id.
    EXPECT_STREQ(steam::friends()->friendPersonaName(kBob), "bob");
}

TEST_F(FileHub, ALobbyIsWrittenWholeAndJoiningAddsTheMember)
{
    publishBob(9);
    const uint64_t call = steam::matchmaking()->createLobby(steam::kLobbyPublic, 2);
    ASSERT_NE(call, 0u);
    steam::runCallbacks();
    steam::matchmaking()->requestLobbyList();
    // The new lobby's id is taken from the list, not from the create call's answer, so this also
    // shows that the lobby was published.
    const steam::SteamId lobby = steam::matchmaking()->getLobbyByIndex(0);
    ASSERT_NE(lobby, 0u);
    EXPECT_TRUE(steam::matchmaking()->setLobbyData(lobby, "hostName", "alice"));
    EXPECT_FALSE(steam::matchmaking()->setLobbyData(lobby, "bad", "two\nlines")) << "a value the file cannot hold";
    // Lines have the form key=value, so a key a=b with value x could not be told from a key a with
    // value b=x.
    EXPECT_FALSE(steam::matchmaking()->setLobbyData(lobby, "a=b", "x"));
    const std::string path = dir + "/lobbies/" + hex(lobby) + ".txt";
    // The text is kept because Bob's edit below appends one member line to it, leaving the data
    // and the first member in place.
    const std::string text = readText(path);
    EXPECT_NE(text.find("data hostName=alice\n"), std::string::npos) << text;
    EXPECT_NE(text.find("member " + hex(me) + "\n"), std::string::npos) << text;

    // Bob's process joins: this client hears of it at its next frame.
    writeText(path, text + "member " + hex(kBob) + "\n");
    steam::runCallbacks();
    EXPECT_TRUE(steam::matchmaking()->isLobbyMember(lobby, kBob));
    // Leaving hands the lobby to Bob.
    steam::matchmaking()->leaveLobby(lobby);
    // The file outlives its creator's departure because a member remains; only then can the owner
    // line change to Bob.
    EXPECT_NE(readText(path).find("owner " + hex(kBob)), std::string::npos);
}

TEST_F(FileHub, DatagramsCountOnlyFromTheirPublishedSender)
{
    net::Socket bob;
    ASSERT_TRUE(bob.open(net::SocketKind::Datagram));
    ASSERT_TRUE(bob.bind(net::Addr4{net::ipv4(127, 0, 0, 1), 0}));
    const net::Addr4 alice{net::ipv4(127, 0, 0, 1), myPort()};
    // A datagram is a 16-byte header and then the payload. The header is four 32-bit words in the
    // machine's byte order: magic, low half of the sender id, high half, channel. For Bob the
    // halves are 0x00000b0b and 0x01100001.
    auto datagram = [](uint32_t magic, steam::SteamId from, uint32_t channel, const std::string& payload) {
        std::string bytes(16, '\0');
        const uint32_t header[4] = {magic, uint32_t(from), uint32_t(from >> 32), channel};
        memcpy(bytes.data(), header, sizeof header);
        return bytes + payload;
    };
    auto send = [&](const std::string& bytes) { bob.sendTo(alice, bytes.data(), int32_t(bytes.size())); };
    // The session with Bob is accepted on each poll, so a packet that fails to arrive cannot be
    // put down to an unaccepted session.
    auto poll = [] {
        steam::runCallbacks();
        steam::networking()->acceptP2PSessionWithUser(kBob);
    };
    // Bob has not published his port yet: nothing counts.
    send(datagram(0x32505654u, kBob, 1, "early"));
    poll();
    char buffer[64];
    uint32_t length = 0;
    steam::SteamId from = 0;
    EXPECT_FALSE(steam::networking()->readP2PPacket(buffer, sizeof buffer, &length, &from, 1));

    // From here Bob's socket matches his published port, so each of the datagrams he sends next
    // has to be refused for its own content.
    publishBob(bob.localPort());
    send(datagram(0x12345678u, kBob, 1, "bad magic"));
    send(datagram(0x32505654u, kBob, 9, "bad channel"));
    send(datagram(0x32505654u, me, 1, "from myself"));
    send(datagram(0x32505654u, 0x0110000100000bbbull, 1, "another user"));
    // Seven bytes are fewer than the 16-byte header, so there is no complete magic, sender and
    // channel to read.
    send(std::string(7, 'x'));
    // Someone else's socket claiming to be Bob.
    net::Socket mallory;
    ASSERT_TRUE(mallory.open(net::SocketKind::Datagram));
    ASSERT_TRUE(mallory.bind(net::Addr4{net::ipv4(127, 0, 0, 1), 0}));
    // The bytes are as valid as Bob's own; only the source port gives the forgery away.
    const std::string forged = datagram(0x32505654u, kBob, 1, "forged");
    mallory.sendTo(alice, forged.data(), int32_t(forged.size()));
    // The valid datagram goes last, so when it is the first and only packet read, the earlier ones
    // were dropped and not merely late.
    send(datagram(0x32505654u, kBob, 1, "hello"));
    poll();
    ASSERT_TRUE(steam::networking()->readP2PPacket(buffer, sizeof buffer, &length, &from, 1));
    EXPECT_EQ(std::string(buffer, length), "hello");
    EXPECT_EQ(from, kBob);
    EXPECT_FALSE(steam::networking()->readP2PPacket(buffer, sizeof buffer, &length, &from, 1));

    // And the way back: a send reaches Bob's socket with the header.
    ASSERT_TRUE(steam::networking()->sendP2PPacket(kBob, "hi", 2, steam::kReliable, 3));
    // A blocking socket lets recvFrom wait for the datagram, so the test needs no polling.
    ASSERT_TRUE(bob.setNonBlocking(false));
    char got[64];
    net::Addr4 sender;
    // 18 bytes are the 16-byte header and the two bytes of "hi".
    ASSERT_EQ(bob.recvFrom(got, sizeof got, &sender), 18);
    EXPECT_EQ(std::string(got + 16, 2), "hi");
    EXPECT_EQ(sender.port, myPort());
    // A peer nobody published cannot be sent to.
    EXPECT_FALSE(steam::networking()->sendP2PPacket(0x0110000100000bbbull, "x", 1, steam::kReliable, 3));
}

TEST_F(FileHub, ResendsAndSeededLossAreCounted)
{
    net::Socket bob;
    ASSERT_TRUE(bob.open(net::SocketKind::Datagram));
    ASSERT_TRUE(bob.bind(net::Addr4{net::ipv4(127, 0, 0, 1), 0}));
    publishBob(bob.localPort());
    steam::testing::setLoss(2, 0.5, 99);
    for (int i = 0; i < 40; ++i)
        steam::networking()->sendP2PPacket(kBob, "same", 4, steam::kReliable, 2);
    // The first of the 40 identical sends is new and the other 39 are repeats. Packets lost on the
    // way are counted as well.
    EXPECT_EQ(steam::hubRepeatedPackets(), 39);
    // A rate of 0.5 over 40 sends centres on 20 losses. The wide bounds check that some are lost
    // and some get through, without fixing the exact sequence.
    EXPECT_GT(steam::hubLostPackets(), 5);
    EXPECT_LT(steam::hubLostPackets(), 35);
}

} // namespace filehubtest
