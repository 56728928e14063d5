// Fuzzes the replay's reader: arbitrary frame records appended to a ring
// buffer and played back through the core and its playback instances (see
// replay_input.h).
#include "tests/fuzz/replay_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    if (!replayfuzz::feedReplayInput(replayfuzz::Harness::get(), data, size)) {
        fprintf(stderr, "a ring buffer invariant broke\n");
        __builtin_trap();
    }
    return 0;
}
