// Fuzzes the party member settings' profile reader: arbitrary bytes as a
// stored profile blob (header and data area), read into a settings record.
// A read never touches memory outside the buffer and leaves every list
// within its capacity and every enumerated setting within its enum.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/app/input/CPartyMemberSettings.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 16))
        return 0;
    CDataBuffer* buffer = new CDataBuffer(int32_t(size));
    memcpy(buffer->data, data, size);
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer, 0);
    if (header != paKeyedBlob::kError) {
        CPartyMemberSettings settings;
        settings.readProfileFields(stored, buffer, header);
        if (settings.sharingPlayersIdsHaveBeenRated.count > 5 || settings.sharingTeamSearch.count > 14 ||
            settings.sharingPlayerSearch.count > 14 || settings.sharingUmpireSearch.count > 14 ||
            settings.automatedFielding > 2 || settings.casual_weatherType > 2 || settings.casual_pitchType > 3 ||
            settings.sharingPassword[0] != 0)
            __builtin_trap();
    }
    delete buffer;
    return 0;
}
