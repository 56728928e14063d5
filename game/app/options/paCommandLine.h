#pragma once
// The option registry: a map from option name to value that every subsystem
// queries by name. Options enter only through setOption, from the program
// itself and from test configurations; the command line gives only the
// program's own path.
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"

#include <cstdint>

struct paOptionSlot {
    paString key;
    paString value; // a flag option has the empty string
};
using paOptionMap = paHashMap<paOptionSlot, paStringKey>;

class paCommandLine {
public:
    paCommandLine();
    ~paCommandLine();
    paCommandLine(const paCommandLine&) = delete;
    paCommandLine& operator=(const paCommandLine&) = delete;

    // Takes the program path and file name from a command line; the rest of
    // the line is not read.
    void readCommandLine(const char* commandLine);
    // Reads the running program's own path (the platform's command line).
    void readProgramCommandLine();

    // The value's characters, or null when the option is absent.
    const char* getOption(const char* name) const;
    bool hasOption(const char* name) const;
    // The option "mode" is "retail".
    bool isRetailMode() const;
    // Inserts the option or replaces its value.
    void setOption(const char* name, const char* value);

    bool isRunningFromOptical() const { return *m_optical != 0; }

    const paOptionMap& getOptions() const { return m_options; }

private:
    friend class paCommandLineTestPeer; // what only tests read
    const paOptionSlot* findOption(const char* name) const;

    paOptionMap m_options;
    uint8_t* m_optical;
    paString m_programFileName;
    paString m_programPath;
};

// A named group of options for automated runs; a configuration inherits its
// parent's options and overrides them by name.
struct paTestConfigOption {
    const char* name;
    const char* value;
};
struct paTestConfiguration {
    const char* name;
    const paTestConfigOption* options;
    int32_t optionCount;
    const paTestConfiguration* parent;
};

struct paTestConfigSlot {
    paString key;
    const char* value;
};
using paTestConfigOptionMap = paHashMap<paTestConfigSlot, paStringKey>;

// Fills the map with the configuration's options, its parents' first, so the
// most derived configuration's value stands for a name given at several levels.
void collectTestConfigOptions(paTestConfigOptionMap& map, const paTestConfiguration& config);
// Sets every option of the map that the registry does not have yet.
void applyTestConfigOptions(paCommandLine& registry, const paTestConfigOptionMap& map);
// Releases the map's keys and empties it.
void releaseTestConfigOptions(paTestConfigOptionMap& map);
