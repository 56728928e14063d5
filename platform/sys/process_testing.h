#pragma once
// Test hook for spawnProcess and isProcessRunning: while a SpawnRecord
// exists, the programs asked for are recorded, and the process list is the
// one the test gives (empty until set).
#include <string>
#include <vector>

namespace plat::testing {

struct SpawnRequest {
    std::string path;
    std::vector<std::string> arguments;
};

class SpawnRecord {
public:
    SpawnRecord();
    ~SpawnRecord();
    SpawnRecord(const SpawnRecord&) = delete;
    SpawnRecord& operator=(const SpawnRecord&) = delete;

    std::vector<SpawnRequest> spawned() const;
    // The names isProcessRunning sees instead of the real processes.
    void setRunningProcesses(const std::vector<std::string>& names);
};

} // namespace plat::testing
