#pragma once
// A streaming hasher: feed bytes with update, then finish once to get the
// digest. One hasher hashes one message; delete it through its destructor.
#include <cstdint>

struct CHashDigest;

class paHasher {
public:
    virtual ~paHasher() = default;
    // Hashers live in the global heap: `delete` gives the block back there.
    static void operator delete(void* block);
    // Any split of the input gives the same digest; a count of 0 does nothing.
    virtual void update(const void* data, int32_t count) = 0;
    // Writes the digest of everything fed and wipes the hasher's state.
    virtual void finish(CHashDigest* digest) = 0;
};

// A SHA-256 hasher from the global heap, or null when memory is exhausted.
paHasher* createSha256Hasher();
