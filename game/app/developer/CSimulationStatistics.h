#pragma once
// Timing figures of automated statistics runs: a script starts a record for
// every delivered ball and adds a figure whenever an input happens some time
// into it; each ball becomes one line of a comma-separated file, each fifth
// of a second one column. The file, "simulationStatistics-<unix seconds>.csv"
// in the given file system, gets its header line when the object is made.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaHeld.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

class paFileSystem;

class CSimulationStatistics {
public:
    static constexpr int32_t kSlotCount = 120;
    static constexpr int32_t kSlotsPerSecond = 5;

    struct Slot {
        float value;
        uint8_t valuePresent;
        paString input; // kept for the scripts; not written
        uint8_t inputPresent;
    };
    struct BallRecord {
        int32_t figures; // every figure added, replaced ones included
        int32_t slotCount;
        Slot slots[kSlotCount];
    };

    // Creates (or truncates) the file in the file system and writes its
    // header line; a file that cannot be written is logged.
    explicit CSimulationStatistics(paFileSystem* files);
    ~CSimulationStatistics();
    CSimulationStatistics(const CSimulationStatistics&) = delete;
    CSimulationStatistics& operator=(const CSimulationStatistics&) = delete;

    void startNewBall();
    // Nothing without a current ball or outside 0 to 24 seconds.
    void tryAddInputTimingStat(double seconds, const char* input, float value);
    // Appends one line per record to the file in the file system and
    // empties the list. False (the records kept for another try) when the
    // file cannot be opened or takes less than the whole text.
    bool writeToFile(paFileSystem* files);
    void reset();

    const char* getFileName() const { return m_fileName.c_str(); }
    int32_t getRecordCount() const { return m_records.getCount(); }
    const BallRecord& getRecord(int32_t i) const { return *m_records[i]; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    void clearRecords();

    paGrowArray<BallRecord*> m_records; // lifetime: owned, freed by clearRecords
    int32_t m_current = -1;              // index into m_records; -1: no current ball
    paString m_fileName;

public:
    // A script's object: the file system it was made with, found again at each write.
    paLuaHeld<paFileSystem> scriptFiles;
};

PA_LUA_CLASS(CSimulationStatistics, g_CSimulationStatisticsClassInfo);
extern int32_t g_CSimulationStatisticsRegistration;
void luaRegisterCSimulationStatistics(paLuaTableScope& scope);
