#pragma once
// One row of statistics that a source writes into a receiver (the analytics
// session): named fields of text, whole numbers and numbers. The receiver's
// row factory appends a new empty row and hands it out; it stays the
// receiver's.
#include <cstdint>

class paStatsRow {
public:
    virtual ~paStatsRow() = default;
    virtual void setString(const char* name, const char* value) = 0;
    virtual void setInteger(const char* name, int32_t value) = 0;
    virtual void setNumber(const char* name, float value) = 0;
};

// A new empty row of the receiver given as user, or null when it has no room.
using paStatsRowFactory = paStatsRow* (*)(void* user);
