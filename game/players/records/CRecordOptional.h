#pragma once
// A value and its presence byte (1 = present), padded to the value's
// alignment; every byte is zero when absent. The fetch records keep their
// optional fields this way so that copies compare byte for byte.
#include <cstdint>

template <class T>
struct CRecordOptional {
    T value{};
    uint8_t present = 0;
    uint8_t reserved[3] = {};
};
