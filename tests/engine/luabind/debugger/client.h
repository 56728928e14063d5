#pragma once
// A small debugger client for the debugger host's tests: builds requests the
// way the debugger program frames them, speaks over loopback, and reads the
// host's messages with deadlines. Also a server that records what it would
// send, for driving the protocol without a socket.
#include "engine/luabind/debugger/LuaDebugger.h"
#include "engine/luabind/debugger/LuaDebuggerComms.h"
#include "engine/luabind/debugger/LuaDebuggerServer.h"
#include "platform/net/socket.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tvtest {

// Little-endian fields as the wire carries them.
struct WireBytes {
    std::vector<uint8_t> bytes;

    WireBytes& i32(int32_t value)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    // A string as the debugger sends it: the length (with the terminator
    // when `terminated`), the text, zero padding to 4.
    WireBytes& str(const std::string& text, bool terminated = true)
    {
        const int32_t n = int32_t(text.size()) + (terminated ? 1 : 0);
        i32(n);
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (terminated)
            bytes.push_back(0);
        while (bytes.size() % 4)
            bytes.push_back(0);
        return *this;
    }
    WireBytes& f64(double value)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + 8);
        return *this;
    }
    WireBytes& fill(size_t count, uint8_t value = 0xAB)
    {
        bytes.insert(bytes.end(), count, value);
        return *this;
    }
    WireBytes& append(const WireBytes& other)
    {
        bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
        return *this;
    }
};

// A request: length, id, payload.
inline WireBytes request(int32_t id, const WireBytes& payload = {})
{
    WireBytes out;
    out.i32(int32_t(8 + payload.bytes.size())).i32(id).append(payload);
    return out;
}

// One host message, with readers over its payload.
struct HostMessage {
    int32_t id = -1;
    std::vector<uint8_t> payload;
    size_t at = 0;

    int32_t i32()
    {
        int32_t value = 0;
        if (at + 4 <= payload.size())
            memcpy(&value, payload.data() + at, 4);
        at += 4;
        return value;
    }
    uint16_t u16()
    {
        uint16_t value = 0;
        if (at + 2 <= payload.size())
            memcpy(&value, payload.data() + at, 2);
        at += 2;
        return value;
    }
    double f64()
    {
        double value = 0;
        if (at + 8 <= payload.size())
            memcpy(&value, payload.data() + at, 8);
        at += 8;
        return value;
    }
    std::string str()
    {
        const int32_t n = i32();
        std::string text;
        if (n > 0 && at + size_t(n) <= payload.size())
            text.assign(reinterpret_cast<const char*>(payload.data() + at), size_t(n - 1));
        at += (size_t(n) + 3) & ~size_t(3);
        return text;
    }
};

// Splits a host byte stream into messages; false when it does not frame.
inline bool splitMessages(const std::vector<uint8_t>& stream, std::vector<HostMessage>* out)
{
    size_t at = 0;
    while (at + 8 <= stream.size()) {
        int32_t length, id;
        memcpy(&length, stream.data() + at, 4);
        memcpy(&id, stream.data() + at + 4, 4);
        if (length < 8 || length % 4 || at + size_t(length) > stream.size())
            return false;
        HostMessage message;
        message.id = id;
        message.payload.assign(stream.begin() + long(at + 8), stream.begin() + long(at + size_t(length)));
        out->push_back(message);
        at += size_t(length);
    }
    return at == stream.size();
}

class DebuggerClient {
public:
    bool connect(uint16_t port) { return m_socket.connect("127.0.0.1", port); }
    void close() { m_socket.close(); }
    bool isOpen() const { return m_socket.isValid(); }

    bool send(const WireBytes& bytes) { return m_socket.send(bytes.bytes.data(), int32_t(bytes.bytes.size())) >= 0; }

    // The next host message; false when none came whole before the deadline.
    bool read(HostMessage* message, std::chrono::milliseconds timeout = kDeadline)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        uint8_t header[8];
        if (!readExactly(header, 8, deadline))
            return false;
        int32_t length;
        memcpy(&length, header, 4);
        memcpy(&message->id, header + 4, 4);
        if (length < 8)
            return false;
        message->payload.assign(size_t(length - 8), 0);
        message->at = 0;
        return readExactly(message->payload.data(), size_t(length - 8), deadline);
    }

    // Reads until a message with the id arrives; the messages passed over
    // are kept in `skipped` when given.
    bool readUntil(int32_t id, HostMessage* message, std::vector<HostMessage>* skipped = nullptr)
    {
        while (read(message)) {
            if (message->id == id)
                return true;
            if (skipped)
                skipped->push_back(*message);
        }
        return false;
    }

    // Whether the host closed the connection before the deadline (what it
    // sent before closing is read and dropped).
    bool waitClosed(std::chrono::milliseconds timeout = kDeadline)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        uint8_t scratch[256];
        for (;;) {
            const int32_t got = receiveSome(scratch, sizeof scratch, deadline);
            if (got == 0)
                return true;
            if (got < 0)
                return false;
        }
    }

    // Whether nothing arrives within the window (slowness can only make it pass).
    bool staysQuiet(std::chrono::milliseconds window)
    {
        const plat::net::Socket* sockets[1] = {&m_socket};
        bool readable[1];
        return plat::net::waitReadable(sockets, 1, uint32_t(window.count()), readable) == plat::net::SocketWaitResult::Timeout;
    }

private:
    // Bytes received, 0 when the peer closed, -1 on time-out or error.
    int32_t receiveSome(uint8_t* out, size_t capacity, std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return -1;
        const plat::net::Socket* sockets[1] = {&m_socket};
        bool readable[1];
        if (plat::net::waitReadable(sockets, 1, uint32_t(left.count()), readable) != plat::net::SocketWaitResult::Ready)
            return -1;
        return m_socket.receive(out, int32_t(capacity));
    }

    bool readExactly(uint8_t* out, size_t count, std::chrono::steady_clock::time_point deadline)
    {
        size_t got = 0;
        while (got < count) {
            const int32_t n = receiveSome(out + got, count - got, deadline);
            if (n <= 0)
                return false;
            got += size_t(n);
        }
        return true;
    }

    plat::net::Socket m_socket;
};

// A server without a socket that records what it would send and how often
// it dropped the client.
class RecordingServer : public LuaDebuggerServer {
public:
    RecordingServer() : LuaDebuggerServer("recording") {}
    void write(const uint8_t* bytes, int32_t count) override { written.insert(written.end(), bytes, bytes + count); }
    int disconnect() override
    {
        ++disconnects;
        return LuaDebuggerServer::disconnect();
    }
    std::vector<HostMessage> messages()
    {
        std::vector<HostMessage> out;
        EXPECT_TRUE(splitMessages(written, &out)) << "the host's bytes do not frame";
        return out;
    }

    std::vector<uint8_t> written;
    int disconnects = 0;
};

} // namespace tvtest
