/*
 * Moves a block of messages between machines in two independent halves that update() drives,
 * reading before sending. The send half is idle without m_sendBuffer, coding while m_sendCoder
 * also exists, and in flight once the coder is gone and the buffer remains. The read half collects
 * fragments against the last accepted header, joins them once none is missing, then decodes one
 * object per receive(). Both halves poll the network for their own message types, and the coded
 * bytes must be complete before a header announces their size.
 */
#include "engine/panet/exchange/CLargeDataSerialiser.h"

#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/exchange/paMessageFragments.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/paSerialiseObject.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/transport/CNetwork.h"

#include <algorithm>
#include <cstring>

CLargeDataSerialiser::CLargeDataSerialiser(CNetwork* network, CMarshaller* marshaller)
    : m_network(network), m_marshaller(marshaller)
{
}

CLargeDataSerialiser::~CLargeDataSerialiser()
{
    dropSendBlock();
    dropReadBlock();
    resizeReceived(0);
}

// ---------------------------------------------------------------- sending

bool CLargeDataSerialiser::beginSerialise()
{
    // The buffer outlives the coder, so this also refuses a new block while the previous one is
    // still waiting for acknowledgements.
    if (m_sendBuffer || !m_marshaller)
        return false;
    m_sendBuffer = paMessageBuffer::makeForWriting();
    m_sendCoder = new paRangeCoderStream(m_sendBuffer);
    // The serialiser works through the coder and the coder through the buffer, so they are built
    // in this order and dropped in reverse.
    m_sendSerialiser = new paSerialiser(m_sendCoder, m_marshaller.get(), paStreamCoder::kModeWrite);
    return true;
}

bool CLargeDataSerialiser::serialise(CMessage* message)
{
    if (!m_sendCoder || !message || !m_marshaller)
        return false;
    paSerialiser& s = *m_sendSerialiser;
    bool more = true;
    serialiseBool(s, &more);
    paCountedRef<CMessage> held(message);
    if (!serialiseCountedObject(s, held) || !s.isOk()) {
        // A partly coded message cannot be taken back out of the range coder, so the whole block
        // goes. Later calls then fail at the m_sendCoder test until beginSerialise starts another.
        dropSendBlock();
        return false;
    }
    return true;
}

bool CLargeDataSerialiser::endSerialise()
{
    CNetwork* network = m_network.get();
    if (!m_sendCoder || !network) {
        dropSendBlock();
        return false;
    }
    bool more = false;
    serialiseBool(*m_sendSerialiser, &more);
    // The size is read only after the coder has finished, because the buffer does not hold the
    // complete block before that.
    const bool ok = m_sendCoder->finish();
    // Dropping the coder while keeping the buffer is what turns the block from coding to in
    // flight: update() sends only when m_sendBuffer is set and m_sendCoder is null.
    dropSendCoder();
    const int32_t size = m_sendBuffer->position();
    if (!ok || size > kMaxBlockSize) {
        paLogLine("large data: a block of %d bytes cannot be sent (%s)\n", size,
                  ok ? "more than 255 fragments" : "it could not be coded");
        dropSendBlock();
        return false;
    }
    m_sendSize = size;
    m_sentCount = 0;
    // Rounds up: 2,500 bytes give (2500 + 1023) / 1024 = 3 fragments, the last of 452 bytes. The
    // size check above keeps the count within 255, so it fits the header's uint8_t.
    const int32_t count = m_sendSize < 1 ? 0 : (m_sendSize + kFragmentSize - 1) / kFragmentSize;
    paCountedRef<CMessage> header(new paMessageFragmentsHeader(uint8_t(count), uint32_t(m_sendSize)));
    network->broadcast(header.get());
    return true;
}

int32_t CLargeDataSerialiser::unacknowledged() const
{
    // Only the first m_sentCount flags belong to the current block; those after may be left from
    // an earlier one.
    int32_t count = 0;
    for (int32_t i = 0; i < m_sentCount; ++i)
        count += m_acknowledged[i] ? 0 : 1;
    return count;
}

void CLargeDataSerialiser::sendStep(CNetwork& network)
{
    const Time now = network.sessionTime();
    // m_sentCount is also the index of the next fragment: with 2 sent, the next starts at byte
    // 2,048.
    const int32_t offset = m_sentCount * kFragmentSize;
    // The time test is strict, so a fragment exactly 50 ms after the last one waits for a later
    // update. With 15 unacknowledged, nothing goes out until an acknowledgement is taken below.
    if (unacknowledged() < kMaxUnacknowledged && offset < m_sendSize &&
        Time::add(m_lastSendTime, Time{kSendIntervalMicroseconds}) < now) {
        const int32_t size = std::min(kFragmentSize, m_sendSize - offset);
        paCountedRef<CMessage> fragment(
            new paMessageFragment(uint8_t(m_sentCount), m_sendBuffer->data() + offset, size));
        // A fragment the network did not queue counts as not sent: it goes again.
        if (network.broadcast(fragment.get())) {
            m_lastSendTime = now;
            m_bytesSent += size;
            // Clears the flag at the old count, which may still be true from an earlier block, and
            // then advances to the next fragment.
            m_acknowledged[m_sentCount++] = false;
        }
    }
    // Runs even when nothing was sent, since acknowledgements are what reopen a full window and
    // complete the block.
    takeAcknowledgements(network);
}

void CLargeDataSerialiser::takeAcknowledgements(CNetwork& network)
{
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    // The loop tests m_sendBuffer because the acknowledgement that completes the block drops it
    // inside the loop.
    while (m_sendBuffer && network.takeMessage(paMessageFragmentAck::registeredName(), message, sender)) {
        const auto* ack = dynamic_cast<const paMessageFragmentAck*>(message.get());
        // Only indices already sent count, which also keeps the write inside m_acknowledged. A
        // repeated acknowledgement just sets the same flag again.
        if (!ack || ack->index >= m_sentCount)
            continue;
        m_acknowledged[ack->index] = true;
        // Complete needs both everything sent and nothing outstanding. For 2,500 bytes, two
        // acknowledged fragments cover 2,048 and the send goes on; three cover 3,072 and it ends.
        if (m_sentCount * kFragmentSize < m_sendSize || unacknowledged() > 0)
            continue;
        m_sentCount = 0;
        dropSendBlock();
        m_isSendComplete = true;
    }
}

// Leaves the buffer alone, so a finished block can still be sent from it. Calling it with nothing
// held does nothing.
void CLargeDataSerialiser::dropSendCoder()
{
    delete m_sendSerialiser;
    m_sendSerialiser = nullptr;
    delete m_sendCoder;
    m_sendCoder = nullptr;
}

void CLargeDataSerialiser::dropSendBlock()
{
    // The coder refers to the buffer, so it must go first. m_sendSize is kept and stays readable
    // after the block is gone.
    dropSendCoder();
    if (m_sendBuffer)
        paMessageBuffer::destroy(m_sendBuffer);
    m_sendBuffer = nullptr;
}

// ---------------------------------------------------------------- receiving

void CLargeDataSerialiser::resizeReceived(int32_t count)
{
    // Entries past the new count are released; new entries start empty.
    for (int32_t i = std::min(count, m_receivedCount); i < std::max(count, m_receivedCount); ++i)
        m_received[i].release();
    m_receivedCount = count;
}

int32_t CLargeDataSerialiser::fragmentSizeAt(int32_t index) const
{
    // For a block of 2,500 bytes, index 0 gives 1,024 and index 2 gives 2500 - 2048 = 452. The
    // index must be below the announced count; index 3 would give a negative size.
    return std::min(kFragmentSize, m_receiveSize - index * kFragmentSize);
}

void CLargeDataSerialiser::takeHeaders(CNetwork& network)
{
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    // Takes every waiting header, so the last one that passes the check decides the block.
    while (network.takeMessage(paMessageFragmentsHeader::registeredName(), message, sender)) {
        const auto* header = dynamic_cast<const paMessageFragmentsHeader*>(message.get());
        if (!header)
            continue;
        const uint32_t total = header->totalSize;
        // The size limit is tested first, so the rounding cannot overflow, the cast to int32_t is
        // lossless and the count stays within m_received.
        if (total > uint32_t(kMaxBlockSize) || header->fragmentCount != (total + kFragmentSize - 1) / kFragmentSize) {
            paLogLine("large data: a header of %d fragments for %u bytes is dropped\n", header->fragmentCount, total);
            continue;
        }
        resizeReceived(header->fragmentCount);
        // Must be set before the loop below, as fragmentSizeAt computes from it.
        m_receiveSize = int32_t(total);
        // A fragment held from an earlier header must fit this block too.
        for (int32_t i = 0; i < m_receivedCount; ++i)
            if (m_received[i] && m_received[i]->size != fragmentSizeAt(i))
                m_received[i].release();
    }
}

void CLargeDataSerialiser::takeFragments(CNetwork& network)
{
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    while (network.takeMessage(paMessageFragment::registeredName(), message, sender)) {
        auto* fragment = dynamic_cast<paMessageFragment*>(message.get());
        if (!fragment)
            continue;
        const int32_t index = fragment->index;
        // The index is tested before fragmentSizeAt uses it. Requiring the exact size is what lets
        // joinFragments copy without gaps or overruns.
        if (index >= m_receivedCount || fragment->size != fragmentSizeAt(index)) {
            paLogLine("large data: fragment %d of %d bytes does not fit a block of %d bytes\n", index,
                      int32_t(fragment->size), m_receiveSize);
            continue;
        }
        // A duplicate replaces the fragment held at that index; it is counted in m_bytesReceived
        // and acknowledged again.
        m_received[index].reset(fragment);
        m_bytesReceived += fragment->size;
        paCountedRef<CMessage> ack(new paMessageFragmentAck(uint8_t(index)));
        network.unicast(ack.get(), sender);
    }
}

// Requires every entry below m_receivedCount to be set, which receiveStep checks first. Each
// fragment but the last is full, so placing fragment i at i * 1024 fills the block exactly.
void CLargeDataSerialiser::joinFragments()
{
    uint8_t* block = static_cast<uint8_t*>(paAlloc(std::max(m_receiveSize, 1)));
    for (int32_t i = 0; i < m_receivedCount; ++i)
        memcpy(block + i * kFragmentSize, m_received[i]->data, m_received[i]->size);
    // A block from an earlier join is discarded here, along with objects not yet taken from it.
    dropReadBlock();
    m_readBuffer = paMessageBuffer::makeForReading(block, m_receiveSize);
    paFree(block);
    m_readCoder = new paRangeCoderStream(m_readBuffer);
    m_readSerialiser = new paSerialiser(m_readCoder, m_marshaller.get(), paStreamCoder::kModeRead);
    m_readEnded = false;
    resizeReceived(0);
    // Reading stops after one block; beginRead is needed before the next is collected.
    m_isReading = false;
    m_isReadComplete = true;
}

void CLargeDataSerialiser::receiveStep(CNetwork& network)
{
    // Headers come first because fragments are judged against the announced block. Until one is
    // accepted, fragments are not taken from the network at all.
    takeHeaders(network);
    if (m_receivedCount == 0)
        return;
    takeFragments(network);
    // While a fragment is missing, those already held stay for the next update.
    for (int32_t i = 0; i < m_receivedCount; ++i)
        if (!m_received[i])
            return;
    joinFragments();
}

void CLargeDataSerialiser::update()
{
    CNetwork* network = m_network.get();
    if (!network)
        return;
    // Reading needs the marshaller because the join builds a serialiser on it; sending only cuts
    // up bytes already coded.
    if (m_isReading && m_marshaller)
        receiveStep(*network);
    if (m_sendBuffer && !m_sendCoder)
        sendStep(*network);
}

bool CLargeDataSerialiser::receive(paCountedRef<CMessage>& object)
{
    // Released first, so that a false return leaves the caller with an empty reference.
    object.release();
    if (!m_isReadComplete || !m_readSerialiser || m_readEnded || !m_marshaller)
        return false;
    paSerialiser& s = *m_readSerialiser;
    bool more = false;
    serialiseBool(s, &more);
    if (!s.isOk() || !more || !serialiseCountedObject(s, object)) {
        // The end marker and a decoding failure both end the block for good, so later calls never
        // decode past that point. With two objects, the third call reads the false flag and stops
        // here.
        m_readEnded = true;
        object.release();
        return false;
    }
    return true;
}

void CLargeDataSerialiser::dropReadBlock()
{
    delete m_readSerialiser;
    m_readSerialiser = nullptr;
    delete m_readCoder;
    m_readCoder = nullptr;
    if (m_readBuffer)
        paMessageBuffer::destroy(m_readBuffer);
    m_readBuffer = nullptr;
}

void CLargeDataSerialiser::endRead()
{
    m_isReading = false;
    dropReadBlock();
}

// ---------------------------------------------------------------- Lua class "CLargeDataSerialiser"

paLuaClassInfo g_CLargeDataSerialiserClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLargeDataSerialiser, g_CLargeDataSerialiserRegistration);

namespace {

void largeDataLuaBeginSerialise(CLargeDataSerialiser& serialiser, lua_State* L)
{
    // Tested apart from beginSerialise, which returns false both for a lost marshaller and for a
    // busy block, so that each gets its own error.
    if (!serialiser.marshaller())
        luaWatchedGoneError(L, "CLargeDataSerialiser", "marshaller");
    if (!serialiser.beginSerialise())
        luaL_error(L, "CLargeDataSerialiser.beginSerialise: a block is being coded or sent already");
}

void largeDataLuaSerialise(CLargeDataSerialiser& serialiser, lua_State* L, CMessage* message)
{
    luaCheckMessageTypeId(L, *message);
    if (!serialiser.isSerialising())
        luaL_error(L, "CLargeDataSerialiser.serialise: no block was begun (beginSerialise)");
    if (!serialiser.serialise(message))
        luaL_error(L, "CLargeDataSerialiser.serialise: the %s could not be coded; the block is abandoned",
                   message->typeName().c_str());
}

void largeDataLuaEndSerialise(CLargeDataSerialiser& serialiser, lua_State* L)
{
    if (!serialiser.isSerialising())
        luaL_error(L, "CLargeDataSerialiser.endSerialise: no block was begun (beginSerialise)");
    if (!serialiser.endSerialise())
        luaL_error(L, "CLargeDataSerialiser.endSerialise: the block could not be sent (more than %d bytes, or its "
                      "network ended)",
                   CLargeDataSerialiser::kMaxBlockSize);
}

// The number scripts pass is not used.
void largeDataLuaUpdate(CLargeDataSerialiser& serialiser, lua_State* L, paLuaAny)
{
    // CLargeDataSerialiser::update returns quietly without a network; scripts get an error
    // instead.
    if (!serialiser.network())
        luaWatchedGoneError(L, "CLargeDataSerialiser", "network");
    serialiser.update();
}

// receive() -> message or nil, bool. The message is pushed before the
// reference, maybe its last, goes.
paLuaPushed largeDataLuaReceive(CLargeDataSerialiser& serialiser, lua_State* L)
{
    paCountedRef<CMessage> message;
    const bool received = serialiser.receive(message);
    if (received)
        luaPushObjectHandle(L, message.get());
    else
        lua_pushnil(L);
    lua_pushboolean(L, received);
    return paLuaPushed{2};
}

} // namespace

void luaRegisterCLargeDataSerialiser(paLuaTableScope& scope)
{
    // The constructor takes a CNetwork and serialise takes a CMessage, so those registrations are
    // run before this class is declared.
    luaRunClassRegistration(scope, g_CNetworkRegistration);
    luaRunClassRegistration(scope, g_CMessageRegistration);
    luaBeginClass<CLargeDataSerialiser>(scope, "CLargeDataSerialiser")
        .ownedConstructor<CNetwork*, CMarshaller*>()
        .method("beginSerialise", &largeDataLuaBeginSerialise)
        .method("serialise", &largeDataLuaSerialise)
        .method("endSerialise", &largeDataLuaEndSerialise)
        .method("beginRead", &CLargeDataSerialiser::beginRead)
        .method("update", &largeDataLuaUpdate)
        .method("receive", &largeDataLuaReceive)
        .method("endRead", &CLargeDataSerialiser::endRead)
        .method("isSendComplete", &CLargeDataSerialiser::isSendComplete)
        .method("isReadComplete", &CLargeDataSerialiser::isReadComplete)
        .method("isReading", &CLargeDataSerialiser::isReading)
        .property("sendSize", &CLargeDataSerialiser::sendSize)
        .property("receiveSize", &CLargeDataSerialiser::receiveSize)
        .property("bytesSent", &CLargeDataSerialiser::bytesSent)
        .property("bytesReceived", &CLargeDataSerialiser::bytesReceived);
}
