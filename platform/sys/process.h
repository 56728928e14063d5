#pragma once
// Starting another program, and asking whether one is running.
//
// A program is started with an argument vector, never through a shell, so no
// text in its arguments is interpreted. Headless runs (the default) start
// nothing: the request is written to stderr. Setting $TV_SHELL to "exec"
// starts programs, as it lets documents open.
#include <cstddef>
#include <cstdint>

namespace plat {

enum class SpawnResult {
    Logged,  // headless: written to stderr only
    Started, // the program was started
    Failed,  // the program could not be started
};

// Starts the program at `path` with `arguments` (without the program's own
// name, which is `path`), in the current folder (the child inherits it). The started program is
// reaped when it ends.
SpawnResult spawnProcess(const char* path, const char* const* arguments, int32_t argumentCount);

// Whether starting is enabled: $TV_SHELL is "exec".
bool programStartingEnabled();

// Starts `argv[0]` (searched in PATH when `searchPath`) with the
// null-terminated argument vector and reaps it when it ends; false when it
// could not be started. No logging and no headless check: the callers above
// do both.
bool startDetached(char* const* argv, bool searchPath);

// Whether the lower-cased name of some running process contains `namePart`
// (given in lower case). False when the process list cannot be read.
bool isProcessRunning(const char* namePart);

} // namespace plat
