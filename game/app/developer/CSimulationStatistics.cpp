/*
 * Collects input timings per ball in memory and appends them to a comma-separated file on request.
 * The constructor fixes the file name and writes the header; startNewBall then opens a record,
 * tryAddInputTimingStat fills its time slots, and writeToFile turns each record into a line and
 * drops them all. m_current ties these together: without a started ball, figures are ignored. For
 * scripts, the object also holds the file system it was made with and checks it at each write.
 */
#include "game/app/developer/CSimulationStatistics.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/time/UTCTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

namespace {

bool writeAll(paFile* file, const std::string& text)
{
    return file->write(text.data(), uint32_t(text.size())) == uint32_t(text.size());
}

} // namespace

// Paired with operator delete below: the block comes from the engine's allocator and must go back
// through paFree.
void* CSimulationStatistics::operator new(size_t size)
{
    return paAllocObject(size, nullptr, "simulation statistics");
}

void CSimulationStatistics::operator delete(void* block)
{
    paFree(block);
}

CSimulationStatistics::CSimulationStatistics(paFileSystem* files)
{
    const paString seconds = UTCTime::toString(UTCTime::now());
    std::string name = "simulationStatistics-";
    name += seconds.c_str();
    name += ".csv";
    m_fileName = paString::fromCString(name.c_str());
    // Starts with a comma because the first column, the count of figures, has no title: ",0,1,2"
    // and so on up to 119.
    std::string header;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        header += ',';
        header += std::to_string(slot);
    }
    header += "\r\n";
    paFile* file = files ? files->open(m_fileName.c_str(), 1, paFileSystem::kModeWrite) : nullptr;
    if (!file || !writeAll(file, header))
        paLogLine("simulation statistics: cannot write the header of %s", m_fileName.c_str());
    if (file)
        files->close(file);
}

CSimulationStatistics::~CSimulationStatistics()
{
    clearRecords();
}

void CSimulationStatistics::clearRecords()
{
    for (BallRecord* record : m_records) {
        // The records were built by placement new in raw blocks, so the destructor is called by
        // hand to release the slots' strings before the block is freed.
        record->~BallRecord();
        paFree(record);
    }
    m_records.clear();
    m_current = -1;
}

void CSimulationStatistics::startNewBall()
{
    BallRecord** cell = m_records.pushBack();
    void* block = paAlloc(int32_t(sizeof(BallRecord)));
    if (!cell || !block)
        paFatal("simulation statistics cannot grow");
    // The empty braces zero every slot's present flags, on which writeToFile relies to tell an
    // empty slot from a figure of 0.
    BallRecord* record = new (block) BallRecord{};
    record->slotCount = kSlotCount;
    *cell = record;
    m_current = m_records.getCount() - 1;
}

void CSimulationStatistics::tryAddInputTimingStat(double seconds, const char* input, float value)
{
    if (m_current < 0)
        return;
    // Slot 16, for example, covers 3.2 up to 3.4 seconds: 3.3 * 5 = 16.5, floored to 16. Flooring
    // also turns a small negative time into -1, which is refused, where a plain cast would give
    // slot 0. 24 seconds give 120, just past the last slot.
    const double slot = std::floor(seconds * kSlotsPerSecond);
    // The comparison also refuses NaN.
    if (!(slot >= 0.0 && slot < double(kSlotCount)))
        return;
    BallRecord& ball = *m_records[m_current];
    Slot& cell = ball.slots[int32_t(slot)];
    ++ball.figures;
    // A later figure in the same slot replaces the earlier one, while the ball's count still grows
    // by one for each.
    cell.value = value;
    cell.valuePresent = 1;
    cell.input = paString::fromCString(input ? input : "");
    cell.inputPresent = 1;
}

bool CSimulationStatistics::writeToFile(paFileSystem* files)
{
    // With no records the file is not even opened, and the call counts as a success.
    if (m_records.getCount() == 0)
        return true;
    paFile* file = files ? files->open(m_fileName.c_str(), 0, paFileSystem::kModeWrite) : nullptr;
    if (!file) {
        paLogLine("simulation statistics: cannot open %s", m_fileName.c_str());
        return false;
    }
    // Line by line and uncut: one ball's 120 figures alone pass 1,024 characters.
    bool written = file->seek(0, paFileSystem::kSeekEnd);
    for (int32_t i = 0; written && i < m_records.getCount(); ++i) {
        const BallRecord& ball = *m_records[i];
        std::string line = std::to_string(ball.figures);
        for (int32_t s = 0; s < kSlotCount; ++s) {
            line += ',';
            // An empty slot still gets its comma, so the columns stay in line with the header:
            // figures in slots 0 and 2 alone start the line as "2,1.500000,,0.250000,".
            if (ball.slots[s].valuePresent) {
                char field[64];
                // The longest finite float takes 47 characters in this form, sign and six decimals
                // included, so 64 are enough.
                snprintf(field, sizeof field, "%f", double(ball.slots[s].value));
                line += field;
            }
        }
        line += "\r\n";
        written = writeAll(file, line);
    }
    files->close(file);
    if (!written) {
        paLogLine("simulation statistics: %s took less than the whole text", m_fileName.c_str());
        return false;
    }
    // Only a complete write gets here. It also leaves no current ball, so figures are ignored
    // until the next startNewBall.
    clearRecords();
    return true;
}

void CSimulationStatistics::reset()
{
    clearRecords();
}

// ---------------------------------------------------------------- Lua class "CSimulationStatistics"

paLuaClassInfo g_CSimulationStatisticsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSimulationStatistics, g_CSimulationStatisticsRegistration);

namespace {

// (file system): the file system's value is held, so a script's file system
// that goes first is a Lua error at the next write, never a stale pointer.
void constructStatistics(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const paLuaCurrentState current(L);
    auto* files = static_cast<paFileSystem*>(luaCheckClassArgument(L, &g_CFileSystemClassInfo, 2));
    // The global placement form is needed, because the class's own operator new hides it. The
    // object is built in the storage Lua passed in, not in a block from paAllocObject.
    auto* stats = ::new (storage) CSimulationStatistics(files);
    stats->scriptFiles.hold(L, 2);
    luaMarkInstanceOwned(L, instance);
}

bool luaWriteToFile(CSimulationStatistics& stats, lua_State* L)
{
    return stats.writeToFile(stats.scriptFiles.check(L, "CSimulationStatistics"));
}

} // namespace

void luaRegisterCSimulationStatistics(paLuaTableScope& scope)
{
    // The file system class goes first, as constructStatistics checks its argument against that
    // class's info.
    luaRunClassRegistration(scope, g_CFileSystemRegistration);
    luaBeginClass<CSimulationStatistics>(scope, "CSimulationStatistics")
        .ownedConstructor(constructStatistics, 1)
        .method("startNewBall", &CSimulationStatistics::startNewBall)
        .method("tryAddInputTimingStat", &CSimulationStatistics::tryAddInputTimingStat)
        .method("writeToFile", &luaWriteToFile)
        .method("reset", &CSimulationStatistics::reset);
}
