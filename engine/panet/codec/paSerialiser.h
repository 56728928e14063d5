#pragma once
// One serialise function per type runs in both directions: it hands every
// field to a value coder (paValueCoders.h) with the serialiser, which writes
// or reads through its coder. Context stacks carry reference values that
// later fields are coded against (package times), keyed by the address of a
// static key object.
#include "engine/panet/codec/paStreamCoder.h"

#include <cstdint>

class CMarshaller;
class paSerialiserObserver;
class paSerialiserContexts;

// A context is named by the address of one static object of this type.
struct paSerialiserContextKey {
    const char* name;
};

class paSerialiser {
public:
    // The context of package times: serialiseInt64Delta codes against its top.
    static const paSerialiserContextKey kTimeContext;

    // mode is the coder's mode; neither pointer is owned.
    paSerialiser(paStreamCoder* coder, CMarshaller* marshaller, int32_t mode);
    ~paSerialiser();
    paSerialiser(const paSerialiser&) = delete;
    paSerialiser& operator=(const paSerialiser&) = delete;

    paStreamCoder* coder() const { return m_coder; }
    CMarshaller* marshaller() const { return m_marshaller; }
    paSerialiserObserver* observer() const { return m_observer; }
    void setObserver(paSerialiserObserver* observer) { m_observer = observer; }
    int32_t mode() const { return m_mode; }
    bool isWriting() const { return m_mode == paStreamCoder::kModeWrite; }
    bool isReading() const { return m_mode == paStreamCoder::kModeRead; }

    // The coder's ok flag: false once anything coded was outside the format.
    bool isOk() const { return m_coder->isOk(); }
    void setFailed() { m_coder->setFailed(); }

    // The newest value of the key's stack; false when there is none.
    bool top(const paSerialiserContextKey* key, uint64_t* value) const;
    void pushContext(const paSerialiserContextKey* key, uint64_t value);
    // Drops the newest value; popping an empty stack is a fatal error.
    void popContext(const paSerialiserContextKey* key);

private:
    paStreamCoder* m_coder;
    CMarshaller* m_marshaller;
    paSerialiserObserver* m_observer = nullptr;
    paSerialiserContexts* m_contexts;
    int32_t m_mode;
};
