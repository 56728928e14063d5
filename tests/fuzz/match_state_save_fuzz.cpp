// Fuzzes the two ways a match state arrives from outside: the first byte
// chooses a keyed save payload read through CMatchStateSaveable (as the
// save reader hands it over) or a peer's coded block decoded as a
// CMatchStateSerialisable. A record that is taken must pass validate, and
// a taken save must write and read back; a crash or a sanitizer report is
// the failure the target looks for.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "game/rules/match/detail/CMatchStateSaveable.h"
#include "game/rules/match/CMatchStateSerialisable.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

bool feedSave(const uint8_t* data, size_t size)
{
    CDataBuffer buffer(static_cast<int32_t>(size));
    if (size)
        memcpy(buffer.data, data, size);
    auto saveable = std::make_unique<CMatchStateSaveable>();
    if (!saveable->processSavedData(&buffer))
        return saveable->lastLoadFault() != nullptr;
    if (!saveable->matchState.validate().ok())
        return false;
    CDataBuffer again(CMatchStateSaveable::getSaveSize());
    saveable->writeSave(&again);
    return saveable->processSavedData(&again);
}

bool feedBlock(const uint8_t* data, size_t size)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(data, int32_t(size));
    auto state = std::make_unique<CMatchState>();
    bool sound = true;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        if (serialiseMatchState(s, state.get()) && s.isOk())
            sound = state->validate().ok();
    }
    paMessageBuffer::destroy(buffer);
    return sound;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const bool sound = (data[0] & 1) ? feedBlock(data + 1, size - 1) : feedSave(data + 1, size - 1);
    if (!sound) {
        fprintf(stderr, "a match state taken from outside is not sound\n");
        __builtin_trap();
    }
    return 0;
}
