// Decodes arbitrary bytes as a peer's "kuMovementPredictionMessage" and
// merges what decodes into a prediction service; see
// tests/fuzz/movement_prediction_input.h.
#include "tests/fuzz/movement_prediction_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!predictiontest::feedPredictionInput(data, size)) {
        fprintf(stderr, "a decoded prediction broke the format's promises\n");
        __builtin_trap();
    }
    return 0;
}
