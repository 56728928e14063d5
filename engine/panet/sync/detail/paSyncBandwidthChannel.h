#pragma once
// The developer sync client's bandwidth report channel: a connection of its
// own to the sync server, through which the network bandwidth monitor sends
// its categories (message 60) and entries (message 61). Its address comes
// from the server's reply to an open request (message 59) on the client's
// main connection.
//
// The channel connects only to the configured sync host: an address in the
// reply that names another host is refused. A channel that cannot be opened
// is logged and stays disabled (it sends nothing) instead of stopping the
// program.
#include "engine/core/containers/paHashMap.h"
#include "engine/panet/sync/paBandwidthSink.h"
#include "platform/net/socket.h"
#include "platform/sys/lock.h"

#include <cstdint>

class paSyncConnection;
class paSyncMessageWriter;

class paSyncBandwidthChannel : public paBandwidthSink {
public:
    static constexpr uint16_t kOpenRequest = 59;
    static constexpr uint16_t kCategories = 60;
    static constexpr uint16_t kEntry = 61;
    static constexpr int32_t kReplyBytes = 256;
    static constexpr int32_t kMaxAddressChars = 63;
    static constexpr int32_t kMaxCategories = 255;

    paSyncBandwidthChannel() = default;
    ~paSyncBandwidthChannel() override;

    // Readies the channel's socket record (not connected); false when it
    // cannot be readied.
    bool initSocket();
    // Asks the server for the channel's address over the main connection and
    // connects to it. syncHost is the dotted IPv4 address of the sync server;
    // the connection id is not used. False (logged; the channel stays
    // disabled) when the reply is malformed, names another host, or the
    // connection fails.
    bool open(const char* syncHost, uint64_t connectionId, paSyncConnection* mainConnection);
    void close();
    bool isOpen() const { return m_connection.socket != nullptr; }

    // Enters every name with its id (a name published again takes the new
    // id) and sends the categories. At most 255 are sent.
    void publishCategories(const paBandwidthCategory* records, int32_t count) override;
    // Sends one entry under the id last published for the name; a name never
    // published sends nothing.
    void reportEntry(uint32_t first, const paString& category, const char* text, uint32_t second) override;

    // The endpoint named by the body of a reply to the open request (its
    // first bytes, `cut` when the body went on beyond them): a u32, then the
    // text "host:port", of which 63 characters are read. An empty or
    // unreadable host is the sync host. False when the body is too short for
    // its fields, the host is another one, or there is no port 1 to 65535.
    static bool readEndpoint(const uint8_t* body, int32_t size, bool cut, uint32_t syncHost, uint32_t* address,
                             uint16_t* port);

    // The id last published for a name; false when it was never published.
    bool findCategoryId(const paString& name, uint8_t* id) const;

private:
    struct CategorySlot {
        paString name;
        uint8_t id;
    };
    // What the channel sends on: its socket, and the locks of its sends.
    struct ConnectionRecord {
        plat::CriticalSection sendLock{8000};
        plat::CriticalSection receiveLock{8000};
        plat::net::Socket* socket = nullptr;
    };

    // Under the send lock.
    void sendLocked(paSyncMessageWriter& message);

    ConnectionRecord m_connection;
    plat::net::Socket m_socket;
    paHashMap<CategorySlot, paStringKey> m_categories{-1};
};
