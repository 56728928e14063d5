// Fuzzes the stroke lookups with arbitrary payload bytes, the way a damaged
// or altered lookup asset reaches them: every kind of lookup opens the same
// bytes, answers queries and copies into a grid shot direction record.
//
// The payload sits in a blob of exactly its size, so any read past it meets
// AddressSanitizer's red zone. A lookup either refuses the payload or
// answers within it; nothing stops the program.
#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/luabind/strings/CStringTableU16.h"
#include "game/bowling/CGridShotDirection.h"
#include "game/bowling/CShotLookup.h"
#include "tests/support/fake_blob_source.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

// Reads every byte of the named record that the lookup says lies inside.
void touch(CBlobLookup& lookup, int32_t index)
{
    uint32_t room = 0;
    const uint8_t* record = lookup.recordAt(index, &room);
    if (!record)
        return;
    check(room <= lookup.payloadSize());
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < room; ++i)
        sum = uint8_t(sum + record[i]);
}

void query(CBlobLookup& lookup)
{
    if (!lookup.payload())
        return;
    for (const char* name : {"", "a", "Drive", "drive", "s0"})
        (void)lookup.findName(name);
    for (int32_t i = -1; i < 130; ++i)
        touch(lookup, i);
    for (int32_t cell = -1; cell <= CBlobLookup::kGridCells; ++cell)
        if (const CStringTableU16* table = lookup.validShots(cell))
            for (int32_t i = 0; i < table->getCount(); ++i)
                check(table->get(i) != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty blob never reaches a lookup: the blob source has nothing to read.
    if (size == 0 || size > (1 << 18))
        return 0;
    tvtest::FakeBlobSource source;
    source.add("lookup", {std::vector<uint8_t>(data, data + size), {}, 0});
    paAssetNotifier notifier{"AssetNotifier"};
    {
        paAssetManager manager("Fuzz", nullptr, nullptr, nullptr, &source, &notifier, nullptr);
        {
            CShotLookup shots(&manager, "lookup");
            CShotBlendLookup blend(&manager, "lookup");
            CShotQualityLookup quality(&manager, "lookup");
            CBowlGridLookup grid(&manager, "lookup");
            manager.waitForAll(nullptr, nullptr);
            for (CBlobLookup* lookup : {static_cast<CBlobLookup*>(&shots), static_cast<CBlobLookup*>(&blend),
                                        static_cast<CBlobLookup*>(&quality), static_cast<CBlobLookup*>(&grid)})
                query(*lookup);
            static CGridShotDirection record;
            if (record.copyTimingData(shots))
                check(record.shotCount >= 0 && record.shotCount <= CGridShotDirection::kMaxShots);
            (void)record.copyQualityData(quality);
            (void)record.copyMentalityData(grid);
        }
        manager.unloadAll(true);
    }
    return 0;
}
