/*
 * The constructor opens four listeners and starts the control thread, which takes the client's
 * requests one at a time. Types 56, 55 and 59 each start a thread for one further connection and
 * answer with the address to reach it. All four threads read through readMessage, which appends
 * each whole message to one list under a mutex, and tests look at copies of that list. Commands go
 * the other way: sendCommand writes them from the test's own thread once the command connection is
 * accepted. File contents have a second mutex, because the test and the file thread both use them.
 */
#pragma once
// A developer sync server for tests, on 127.0.0.1: it takes the client's
// control connection (hello byte, then framed messages), serves the file
// connection from files held in memory, reads the bandwidth connection, and
// writes commands on the command connection when a test asks. Every message
// it receives is recorded. Each connection has its own thread; all stop when
// the server is destroyed.
#include "platform/net/socket.h"
#include "tests/support/wait.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvtest {

using SyncBytes = std::vector<uint8_t>;

// Numbers travel low byte first, so 0x1234 goes out as 0x34, 0x12.
inline void syncPutU16(SyncBytes& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void syncPutU32(SyncBytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
inline void syncPutU64(SyncBytes& out, uint64_t v)
{
    // The low half goes first, which keeps all eight bytes in little-endian order.
    syncPutU32(out, uint32_t(v));
    syncPutU32(out, uint32_t(v >> 32));
}
// A string is a 16-bit byte count and then the bytes, with no terminator; the text must fit in
// 65535 bytes because the count keeps just the low 16 bits.
inline void syncPutString(SyncBytes& out, const std::string& text)
{
    syncPutU16(out, uint16_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}
inline uint16_t syncGetU16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t syncGetU32(const uint8_t* p)
{
    // Each byte is widened before its shift, as a top byte of 0x80 or more shifted by 24 in a
    // signed int would reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t syncGetU64(const uint8_t* p)
{
    return uint64_t(syncGetU32(p)) | uint64_t(syncGetU32(p + 4)) << 32;
}

// Reads the fields of a recorded body in order.
struct SyncBodyReader {
    // The reader holds a reference, so the body must outlive it.
    const SyncBytes& body;
    // Counts the bytes consumed so far; a test compares it with the body's size to show that no
    // field is left over.
    size_t at = 0;
    uint8_t u8() { return body.at(at++); }
    uint16_t u16()
    {
        const uint16_t v = uint16_t(body.at(at) | body.at(at + 1) << 8);
        at += 2;
        return v;
    }
    uint32_t u32()
    {
        const uint32_t v = syncGetU32(&body.at(at));
        at += 4;
        return v;
    }
    uint64_t u64()
    {
        const uint64_t v = syncGetU64(&body.at(at));
        at += 8;
        return v;
    }
    // Takes the 16-bit count and then that many bytes: 2, 0, 'a', 'b' gives "ab" and moves the
    // position by 4.
    std::string string()
    {
        const uint16_t n = u16();
        std::string s(reinterpret_cast<const char*>(&body.at(at)), n);
        at += n;
        return s;
    }
};

class FakeSyncServer {
public:
    // The values index m_listeners, m_sockets and m_accepted, so a new connection needs a larger
    // array in each and a higher bound in the constructor's loop.
    enum Connection { kControl, kFile, kCommand, kBandwidth };
    struct Message {
        Connection connection;
        uint16_t type;
        // The version sits in the low 12 bits with a flag above it: 0x1002 is version 2.
        uint16_t versionWord;
        uint8_t replyExpected;
        // Kept as the client sent it and not used for reading, so a test can check it; it counts
        // the 9 header bytes and the body but not itself.
        uint32_t frameLength;
        SyncBytes body;
    };

    // What the server answers; set before the client connects.
    uint64_t sessionId = 0x1122334455667788ull;
    std::string fileAddress;      // empty: "127.0.0.1:<file port>"
    std::string commandAddress;   // empty: ":<command port>" (the control host)
    std::string bandwidthAddress; // empty: "127.0.0.1:<bandwidth port>"
    uint32_t statsCount = 0;
    uint32_t statsBytes = 0;
    std::string leakText = "no leaks";

    // May be called while the client is connected: an open handle keeps a name and a position, not
    // the data, so its next request sees the new content.
    void setFile(const std::string& name, const std::string& data)
    {
        std::lock_guard<std::mutex> lock(m_filesMutex);
        files[name] = data;
    }
    std::string fileContent(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_filesMutex);
        return files.count(name) ? files[name] : std::string("<none>");
    }

    // The file connection may listen on another loopback host.
    explicit FakeSyncServer(const char* fileHost = "127.0.0.1")
    {
        for (int c = 0; c < 4; ++c)
            m_ok = m_listeners[c].listen(c == kFile ? fileHost : "127.0.0.1", 0, 4) && m_ok;
        // The thread starts after all the listeners are open, so the ports it hands out are
        // already valid; after a failure there is no thread and ok() is false.
        if (m_ok)
            m_controlThread = std::thread([this] { serveControl(); });
    }
    ~FakeSyncServer()
    {
        // The flag goes up first so that waiting threads give up at their next poll. The control
        // thread is joined before the loop because it alone adds to m_threads, and the vector must
        // not grow while it is walked.
        m_stop = true;
        if (m_controlThread.joinable())
            m_controlThread.join();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    bool ok() const { return m_ok; }
    uint16_t port(Connection c) const { return m_listeners[c].localPort(); }

    // Returns a copy taken under the lock, so a test can walk it while the connection threads go
    // on recording.
    std::vector<Message> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<Message> messagesOfType(uint16_t type)
    {
        std::vector<Message> out;
        for (const Message& m : messages())
            if (m.type == type)
                out.push_back(m);
        return out;
    }
    // Counts everything received since the server started, so waiting for a second message of a
    // type needs count 2, not another call with 1.
    bool waitForType(uint16_t type, size_t count = 1)
    {
        return waitUntil([&] { return messagesOfType(type).size() >= count; });
    }
    // The flag is never cleared: it stays true after the client has closed that connection.
    bool accepted(Connection c) const { return m_accepted[c].load(); }

    // Writes one command frame (header and body, no length prefix).
    bool sendCommand(uint16_t type, uint16_t version, const SyncBytes& body)
    {
        // The client connects here after it has the answer to type 55, so a test may get here
        // first; the socket must not be used before the flag is set.
        if (!waitUntil([&] { return m_accepted[kCommand].load(); }))
            return false;
        SyncBytes frame;
        syncPutU16(frame, type);
        syncPutU16(frame, uint16_t(version | 1 << 12));
        // Zero in the reply-expected place.
        frame.push_back(0);
        syncPutU32(frame, uint32_t(body.size()));
        frame.insert(frame.end(), body.begin(), body.end());
        // Keeps the frames of two sending threads from mixing on the socket.
        std::lock_guard<std::mutex> lock(m_commandMutex);
        return m_sockets[kCommand].send(frame.data(), int32_t(frame.size())) == int32_t(frame.size());
    }
    bool sendCommandText(uint16_t type, uint16_t version, const std::string& text, bool silent, bool second)
    {
        SyncBytes body;
        syncPutString(body, text);
        // A version 1 command ends after its text; the two flag bytes exist from version 2 on, so
        // both arguments are dropped for version 1.
        if (version > 1) {
            body.push_back(silent ? 1 : 0);
            body.push_back(second ? 1 : 0);
        }
        return sendCommand(type, version, body);
    }

private:
    // Bounds how long a waiting thread takes to notice m_stop.
    static constexpr uint32_t kPollMs = 20;

    // Waits until readable or the server stops; false when it stops.
    bool readable(const plat::net::Socket& socket)
    {
        const plat::net::Socket* sockets[1] = {&socket};
        bool ready[1];
        while (!m_stop) {
            const auto result = plat::net::waitReadable(sockets, 1, kPollMs, ready);
            if (result == plat::net::SocketWaitResult::Ready)
                return true;
            // A result that is neither Ready nor Failed goes round again, which is where m_stop is
            // looked at.
            if (result == plat::net::SocketWaitResult::Failed)
                return false;
        }
        return false;
    }
    // Gathers as many receives as it takes: a 9-byte header that arrives as 4 and 5 bytes needs
    // two rounds. It waits for data before each receive so that a silent client cannot keep the
    // thread past a stop. False means an error, a closed connection or a stop, and bytes already
    // taken are lost.
    bool readExact(plat::net::Socket& socket, void* out, size_t n)
    {
        auto* to = static_cast<uint8_t*>(out);
        while (n > 0) {
            if (!readable(socket))
                return false;
            const int32_t got = socket.receive(to, int32_t(n));
            if (got <= 0)
                return false;
            to += got;
            n -= size_t(got);
        }
        return true;
    }
    bool accept(Connection c)
    {
        if (!readable(m_listeners[c]) || !m_listeners[c].accept(&m_sockets[c]))
            return false;
        // Set after the socket is filled in, since sendCommand uses the socket as soon as it sees
        // the flag.
        m_accepted[c] = true;
        return true;
    }
    bool readMessage(Connection c, Message* out)
    {
        uint8_t length[4];
        // Type (2 bytes), version word (2), reply expected (1) and body size (4).
        uint8_t header[9];
        if (!readExact(m_sockets[c], length, 4) || !readExact(m_sockets[c], header, 9))
            return false;
        out->connection = c;
        out->frameLength = syncGetU32(length);
        out->type = syncGetU16(header);
        out->versionWord = syncGetU16(header + 2);
        out->replyExpected = header[4];
        out->body.resize(syncGetU32(header + 5));
        if (!out->body.empty() && !readExact(m_sockets[c], out->body.data(), out->body.size()))
            return false;
        // The message is recorded before it is handled or answered. Once a client call that waits
        // for its reply has returned, its request is therefore in the list; a message without a
        // reply has to be waited for with waitForType.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(*out);
        return true;
    }
    // Answers carry no length prefix, unlike the client's frames, and repeat the request's type.
    // The body size includes the leading number: a one-byte answer has a body of 5.
    void reply(Connection c, uint16_t type, const SyncBytes& fields)
    {
        SyncBytes body;
        syncPutU32(body, 0xABCD0000u); // the number the game does not check
        body.insert(body.end(), fields.begin(), fields.end());
        SyncBytes frame;
        syncPutU16(frame, type);
        syncPutU16(frame, uint16_t(1 | 1 << 12));
        frame.push_back(0);
        syncPutU32(frame, uint32_t(body.size()));
        frame.insert(frame.end(), body.begin(), body.end());
        m_sockets[c].send(frame.data(), int32_t(frame.size()));
    }
    // An empty host leaves just the port, as in ":5000", which is how the command address is given
    // by default.
    std::string addressOr(const std::string& set, const std::string& host, Connection c)
    {
        return set.empty() ? host + ":" + std::to_string(port(c)) : set;
    }

    void serveControl()
    {
        uint8_t hello = 0xFF;
        // A first byte other than 0 ends the thread, so the client gets no answer to anything.
        if (!accept(kControl) || !readExact(m_sockets[kControl], &hello, 1) || hello != 0)
            return;
        Message m;
        while (readMessage(kControl, &m)) {
            SyncBytes r;
            SyncBodyReader in{m.body};
            switch (m.type) {
            case 1: syncPutU64(r, sessionId); break;
            case 2: r.push_back(1); break;
            case 56:
                syncPutString(r, addressOr(fileAddress, "127.0.0.1", kFile));
                // The thread is added before the reply goes out, so it exists by the time the
                // client learns the address.
                m_threads.emplace_back([this] { serveFile(); });
                break;
            case 55:
                syncPutString(r, addressOr(commandAddress, "", kCommand));
                m_threads.emplace_back([this] { serveCommand(); });
                break;
            case 59:
                syncPutString(r, addressOr(bandwidthAddress, "127.0.0.1", kBandwidth));
                m_threads.emplace_back([this] { serveBandwidth(); });
                break;
            case 40: r.push_back(1); break;
            case 41: r.push_back(1); break;
            case 42:
                syncPutU32(r, statsCount);
                syncPutU32(r, statsBytes);
                break;
            case 44:
            case 46:
                // Skips the request number to reach the value; the answer is the value plus one,
                // so 41 gives 42 and a test can tell that its argument arrived.
                in.u32();
                syncPutU32(r, uint32_t(in.u64() + 1));
                break;
            case 49: syncPutString(r, leakText); break;
            case 50:
                syncPutU32(r, 7);
                syncPutU32(r, 4242);
                break;
            case 51:
                in.u32();
                // Indexes 0 and 1 have a name and index 2 gets an empty one, which marks the end
                // of the list.
                syncPutString(r, in.u16() < 2 ? "name" : "");
                break;
            default: break;
            }
            // A type with no case above still gets an answer if it asks for one, holding just the
            // leading number.
            if (m.replyExpected)
                reply(kControl, m.type, r);
        }
    }

    void serveCommand()
    {
        if (!accept(kCommand))
            return;
        Message m;
        // The body is empty because readMessage does the recording; messages on this connection
        // are not answered.
        while (readMessage(kCommand, &m)) {
        }
    }

    void serveBandwidth()
    {
        if (!accept(kBandwidth))
            return;
        Message m;
        while (readMessage(kBandwidth, &m)) {
        }
    }

    // Files by handle (1, 2, ...); a search walks the names with the
    // pattern's text before '*' as their start.
    struct Open {
        std::string name;
        // Moved by reads and seeks; a write appends to the file and leaves it alone.
        size_t position = 0;
    };
    void serveFile()
    {
        if (!accept(kFile))
            return;
        std::map<uint32_t, Open> open;
        std::map<uint32_t, std::vector<std::string>> searches;
        // One counter numbers both files and searches. It starts at 1 because an open answers 0
        // for a file that does not exist.
        uint32_t next = 1;
        Message m;
        while (readMessage(kFile, &m)) {
            SyncBodyReader in{m.body};
            // The request number is present just when a reply is expected; otherwise the fields
            // start at once.
            if (m.replyExpected)
                in.u32();
            SyncBytes r;
            // Held for the whole request, as the cases keep references into files, and released
            // before the reply so that a slow send does not block the test.
            std::unique_lock<std::mutex> held(m_filesMutex);
            switch (m.type) {
            case 15: {
                const std::string path = in.string();
                const uint8_t disposition = in.u8();
                // Disposition 4 creates a missing file and empties an existing one, so the lookup
                // below then succeeds; any other value needs the file to be there.
                if (disposition == 4)
                    files[path].clear();
                if (files.count(path)) {
                    open[next] = Open{path, 0};
                    syncPutU32(r, next++);
                } else {
                    syncPutU32(r, 0);
                }
                break;
            }
            case 16: open.erase(in.u32()); break;
            case 17: {
                Open& f = open[in.u32()];
                const uint32_t count = in.u32();
                const std::string& data = files[f.name];
                // The read is cut to what is left: at position 6 of 18 bytes, a request for 64
                // gives 12. The answer has no count field, so its length is what tells the client.
                const size_t n = std::min<size_t>(count, data.size() - std::min(f.position, data.size()));
                r.insert(r.end(), data.begin() + long(f.position), data.begin() + long(f.position + n));
                f.position += n;
                break;
            }
            case 18: {
                Open& f = open[in.u32()];
                // Everything after the handle is data, with no count before it.
                files[f.name].append(reinterpret_cast<const char*>(m.body.data() + in.at), m.body.size() - in.at);
                syncPutU32(r, uint32_t(m.body.size() - in.at));
                break;
            }
            case 19: {
                Open& f = open[in.u32()];
                const uint64_t offset = in.u64();
                const uint8_t origin = in.u8();
                const size_t size = files[f.name].size();
                // Origin 0 is the start, 1 the current position, anything else the end. A negative
                // offset arrives as a huge unsigned number and the sum wraps to the right place:
                // 10 plus (2^64 - 4) is 6. A target before the start wraps to a huge value, which
                // the size check refuses.
                const uint64_t target = origin == 0 ? offset : origin == 1 ? f.position + offset : size + offset;
                const bool good = target <= size;
                if (good)
                    f.position = size_t(target);
                r.push_back(good ? 1 : 0);
                break;
            }
            case 20: syncPutU64(r, open[in.u32()].position); break;
            case 21: syncPutU64(r, files[open[in.u32()].name].size()); break;
            case 22: r.push_back(files.count(in.string()) ? 1 : 0); break;
            case 23: {
                std::string pattern = in.string();
                pattern = pattern.substr(0, pattern.find('*'));
                std::vector<std::string> names;
                for (const auto& [name, data] : files)
                    if (name.compare(0, pattern.size(), pattern) == 0)
                        names.push_back(name);
                if (names.empty()) {
                    r.push_back(0);
                    break;
                }
                r.push_back(1);
                syncPutU32(r, next);
                r.push_back(0);
                // The time is 2^32 plus the number of matches, so two files give 0x100000002 and a
                // client that dropped the upper half would be noticed.
                syncPutU64(r, 0x100000000ull + names.size());
                syncPutString(r, names.front());
                names.erase(names.begin());
                // Keeps the names not yet sent; each type 24 request takes the first, in the map's
                // sorted order.
                searches[next++] = names;
                break;
            }
            case 24: {
                std::vector<std::string>& names = searches[in.u32()];
                if (names.empty()) {
                    r.push_back(0);
                    break;
                }
                r.push_back(1);
                r.push_back(0);
                syncPutU64(r, 5);
                syncPutString(r, names.front());
                names.erase(names.begin());
                break;
            }
            case 25: searches.erase(in.u32()); break;
            default: break;
            }
            held.unlock();
            if (m.replyExpected)
                reply(kFile, m.type, r);
        }
    }

    std::mutex m_filesMutex;
    std::map<std::string, std::string> files;
    plat::net::Socket m_listeners[4];
    plat::net::Socket m_sockets[4];
    std::atomic<bool> m_accepted[4] = {false, false, false, false};
    std::atomic<bool> m_stop{false};
    bool m_ok = true;
    std::mutex m_mutex;
    std::mutex m_commandMutex;
    std::vector<Message> m_messages;
    std::thread m_controlThread;
    std::vector<std::thread> m_threads; // added to by the control thread only
};

} // namespace tvtest
