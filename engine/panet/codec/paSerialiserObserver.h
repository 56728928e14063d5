#pragma once
// Told where each polymorphic object starts and ends while a serialiser
// writes, so bandwidth statistics can charge bytes to types.
#include <cstdint>

class paSerialiserObserver {
public:
    virtual ~paSerialiserObserver();
    virtual void typeBegin(int32_t typeIndex) = 0;
    virtual void typeEnd() = 0;
};
