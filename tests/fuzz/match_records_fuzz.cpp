// Fuzzes the match records' save readers with arbitrary stored bytes: the
// innings, dismissal, player statistics, match type (both prefixes), match
// result, ball history and ground (see match_records_input.h).
#include "tests/fuzz/match_records_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 17))
        return 0;
    if (!recordfuzz::feedRecordInput(data, size)) {
        fprintf(stderr, "the %s record broke a contract\n", recordfuzz::kRecordNames[data[0] & 7]);
        __builtin_trap();
    }
    return 0;
}
