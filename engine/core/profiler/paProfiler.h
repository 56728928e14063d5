#pragma once
// The engine's frame-profiler entry points. The frame loop and the script
// class CProfiler call them; no capturing profiler is built into this
// program, so the process-wide profiler slot stays empty and every entry
// point finds nothing to act on.
#include <cstdint>

class paProfiler {
public:
    paProfiler() = delete;

    // The process-wide profiler; null for the whole run.
    static paProfiler* handle();

    // The once-a-frame step; the frame loop calls it only while a profiler
    // exists.
    static void update();
    // Asks for a timed capture at the next frame step. Nothing reads the
    // request while there is no profiler.
    static void requestCapture();
    static bool isCaptureRequested();
    static void startNow();
    static void stopNow();
    // Named markers; file is where the marker was opened ("null" from scripts).
    static void pushFunction(const char* name, const char* file);
    static void popFunction(const char* name);
    // The marker depth while recording; -1 without a profiler.
    static int32_t getTabCount();
};

// The scripting switch of the slower loading checks: always off.
bool areSlowLoadingChecksEnabled();

class paLuaTableScope;
// Stores areSlowLoadingChecksEnabled in the scope's table.
void luaRegisterSlowLoadingChecks(paLuaTableScope& scope);
