#pragma once
// Stand-in for the scene library's parameter value array until the library
// exists: one optional value record per parameter of a shader instance, each
// stamped with the process-wide change counter when set. It records what is
// set; nothing is drawn with it.
#include <cstdint>

struct PShaderParameterValue {
    static constexpr int32_t kUnknownType = 51;
    static constexpr int32_t kNoFormat = 37;

    uint8_t value[64] = {}; // a pointer kind keeps its word in the first bytes
    int32_t type = kUnknownType;
    int32_t format = kNoFormat;
    uint32_t changeId = 0;
    bool present = false;
};

class PShaderParameterArray {
public:
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kBadIndex = 3;
    static constexpr int32_t kNoStorage = 7;

    // count records, none set; 0 makes an array without storage.
    explicit PShaderParameterArray(int32_t count);
    ~PShaderParameterArray();
    PShaderParameterArray(const PShaderParameterArray&) = delete;
    PShaderParameterArray& operator=(const PShaderParameterArray&) = delete;

    int32_t getCount() const { return m_count; }
    // Stores the word in the record's first bytes with its type and format
    // and takes a new change id: kOk, kBadIndex for an index outside the
    // array, kNoStorage without records.
    int32_t setPointerValue(int32_t index, uint64_t word, int32_t type, int32_t format);
    // The record at index when one was set, else null.
    const PShaderParameterValue* getValue(int32_t index) const;

private:
    PShaderParameterValue* m_values = nullptr;
    int32_t m_count = 0;
};
