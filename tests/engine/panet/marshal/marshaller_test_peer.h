#pragma once
// What only tests read of a CMarshaller, through its friend: the class's public
// functions are the ones its users call.
#include "engine/panet/marshal/CMarshaller.h"

class CMarshallerTestPeer {
public:
    explicit CMarshallerTestPeer(const CMarshaller& target) : m_target(target) {}
    // A hash of the type count and the type names in index order: machines
    // whose numbering differs have different fingerprints (almost surely).
    uint64_t fingerprint() const { return m_target.m_fingerprint; }

private:
    const CMarshaller& m_target;
};
