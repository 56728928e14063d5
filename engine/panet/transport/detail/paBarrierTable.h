#pragma once
// The network's barriers. Barriers are not built yet: the table receives
// nothing and holds nothing; the network already calls it where it will.
#include <cstdint>

class CNetwork;

class paBarrierTable {
public:
    // Takes the received barrier messages from the network.
    void receiveMessages(CNetwork& network);
    void reset();
    void advanceGeneration() { ++m_generation; }
    int32_t generation() const { return m_generation; }

private:
    int32_t m_generation = 0;
};
