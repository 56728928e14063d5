#pragma once
// Carries a block of serialisable objects too large for one frame between
// the machines of a network. The sender codes any number of messages into
// one range-coded block (beginSerialise, serialise, endSerialise), announces
// it with a header and sends it in fragments of 1,024 bytes through the
// network's default broadcast, one fragment per update and at least 50 ms of
// session time apart, with at most 15 unacknowledged. The receiver
// (beginRead, then update each frame) acknowledges each fragment, joins the
// fragments in index order once all arrived and hands the objects back one
// by one (receive) in the order they were serialised. Fragments travel on
// the network's own delivery and are never sent again.
//
// The block is the writing buffer's content: the range coder's 4-byte
// length, then its bytes. Inside, each object follows a true bool and a
// false bool ends the block, so that the receiver knows where the objects
// end (the range decoder reads ahead of what it has decoded). A block holds
// at most 255 fragments (261,120 bytes).
//
// A peer's header whose count does not match its size, or a fragment whose
// index or size does not fit the announced block, is dropped and not
// acknowledged; a new header drops the held fragments that do not fit it.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/panet/marshal/paCountedRef.h"

#include <cstdint>

class CMarshaller;
class CMessage;
class CNetwork;
class paMessageBuffer;
class paMessageFragment;
class paRangeCoderStream;
class paSerialiser;

class CLargeDataSerialiser;
PA_LUA_CLASS(CLargeDataSerialiser, g_CLargeDataSerialiserClassInfo);

class CLargeDataSerialiser {
public:
    static constexpr int32_t kFragmentSize = 1024;
    static constexpr int32_t kMaxFragments = 255;
    static constexpr int32_t kMaxBlockSize = kFragmentSize * kMaxFragments;
    static constexpr int32_t kMaxUnacknowledged = 15;
    static constexpr int64_t kSendIntervalMicroseconds = 50'000;

    // Neither is owned; both are watched, so that one that ends stops the transfer.
    CLargeDataSerialiser(CNetwork* network, CMarshaller* marshaller);
    ~CLargeDataSerialiser();
    CLargeDataSerialiser(const CLargeDataSerialiser&) = delete;
    CLargeDataSerialiser& operator=(const CLargeDataSerialiser&) = delete;

    // Starts a block; false while one is being coded or sent.
    bool beginSerialise();
    bool isSerialising() const { return m_sendCoder != nullptr; }
    // Codes the message into the block; false (and the block abandoned) when
    // it could not be coded or no block was begun.
    bool serialise(CMessage* message);
    // Finishes the block and announces it; false (and the block abandoned)
    // when it could not be coded or exceeds kMaxBlockSize, or none was begun.
    bool endSerialise();
    void beginRead() { m_isReading = true; }
    // Receiving (while reading), then sending (while a block is in flight).
    void update();
    // The next object of a completed block; false when none is left.
    bool receive(paCountedRef<CMessage>& object);
    void endRead();

    bool isReading() const { return m_isReading; }
    bool isReadComplete() const { return m_isReadComplete; }
    bool isSendComplete() const { return m_isSendComplete; }
    int32_t sendSize() const { return m_sendSize; }
    int32_t receiveSize() const { return m_receiveSize; }
    int32_t bytesSent() const { return m_bytesSent; }
    int32_t bytesReceived() const { return m_bytesReceived; }
    // Fragments sent and not yet acknowledged.
    int32_t unacknowledged() const;
    int32_t fragmentsSent() const { return m_sentCount; }
    CNetwork* network() const { return m_network.get(); }
    CMarshaller* marshaller() const { return m_marshaller.get(); }

private:
    void receiveStep(CNetwork& network);
    void takeHeaders(CNetwork& network);
    void takeFragments(CNetwork& network);
    void joinFragments();
    void sendStep(CNetwork& network);
    void takeAcknowledgements(CNetwork& network);
    void resizeReceived(int32_t count);
    // The size of fragment index of the block the last header announced.
    int32_t fragmentSizeAt(int32_t index) const;
    void dropSendCoder();
    void dropSendBlock();
    void dropReadBlock();

    paLuaWatched<CNetwork> m_network;
    paLuaWatched<CMarshaller> m_marshaller;
    bool m_isReading = false;
    bool m_isReadComplete = false;
    bool m_isSendComplete = false;
    int32_t m_sendSize = 0;
    int32_t m_receiveSize = 0;
    int32_t m_bytesSent = 0;
    int32_t m_bytesReceived = 0;
    // One per fragment the header announced; null until it arrives.
    paCountedRef<paMessageFragment> m_received[kMaxFragments];
    int32_t m_receivedCount = 0;
    paRangeCoderStream* m_sendCoder = nullptr; // lifetime: owned, while coding
    paMessageBuffer* m_sendBuffer = nullptr;   // lifetime: owned, until the send completes
    paSerialiser* m_sendSerialiser = nullptr;  // lifetime: owned, while coding
    paRangeCoderStream* m_readCoder = nullptr; // lifetime: owned, from the join to endRead
    paMessageBuffer* m_readBuffer = nullptr;   // lifetime: owned, from the join to endRead
    paSerialiser* m_readSerialiser = nullptr;  // lifetime: owned, from the join to endRead
    bool m_readEnded = false;                  // the block's end marker was read
    // One per fragment sent so far.
    bool m_acknowledged[kMaxFragments] = {};
    int32_t m_sentCount = 0;
    Time m_lastSendTime;
};

extern int32_t g_CLargeDataSerialiserRegistration;
// "CLargeDataSerialiser" (network, marshaller): beginSerialise, serialise
// (message), endSerialise, beginRead, update, receive () -> (message or nil,
// bool), endRead, isSendComplete, isReadComplete, isReading; read-only
// sendSize, receiveSize, bytesSent, bytesReceived.
void luaRegisterCLargeDataSerialiser(paLuaTableScope& scope);
