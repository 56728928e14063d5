#pragma once
// The last-resort handler for unhandled faults and pure virtual calls, and the
// process-wide values it reads besides the Lua host's log sink: the developer
// sync client, when one runs.
#include <cstdint>

class CQvSyncClient;

// Closes the developer sync client with an exit code (-1 from a fatal stop).
using paSyncClientCloseFn = void (*)(CQvSyncClient* client, int32_t code);

// The sync client the fatal handlers close; null (the default) when none runs.
void paSetProcessSyncClient(CQvSyncClient* client, paSyncClientCloseFn close);
CQvSyncClient* paGetProcessSyncClient();

// Writes "unhandled exception" to the Lua host's log sink (and stderr),
// closes the sync client with -1 and ends the process with exit code 1.
// `signal` is the fault signal, or 0 for a pure virtual call or terminate.
[[noreturn]] void unhandledExceptionHandler(int signal);

// Installs unhandledExceptionHandler as the pure-call handler and the
// process's unhandled-fault hook.
void installFatalHandlers();
