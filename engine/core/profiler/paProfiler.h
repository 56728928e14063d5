#pragma once
// The engine's hierarchical frame profiler. The frame loop and the script
// class CProfiler reach it through the static entry points, which act on
// the process-wide instance; the program makes none, so by default every
// entry point finds nothing to act on (the depth answers -1). A tool or a
// test makes one with create() and installs it with setHandle().
//
// While recording, sections (file text, function text, line) open and close
// at performance-counter times; stopping writes the capture as text to
// "profiles/profile.<label>.<seconds>.txt" through the file system it was
// given.
#include <cstdint>
#include <string>
#include <vector>

class paFileSystem;

class paProfiler {
public:
    using Clock = uint64_t (*)();
    // The frames a requested capture records.
    static constexpr int32_t kCaptureFrames = 300;

    // files: where dumps go (null: none are written); label: the name's
    // middle part; clock and frequency: the counter (null: the performance
    // counter and its frequency).
    paProfiler(paFileSystem* files, const char* label, Clock clock = nullptr, uint64_t frequency = 0);
    paProfiler(const paProfiler&) = delete;
    paProfiler& operator=(const paProfiler&) = delete;

    // The process-wide profiler; null unless one is installed.
    static paProfiler* handle();
    static void setHandle(paProfiler* profiler);

    // The once-a-frame step of the installed profiler.
    static void update();
    // Asks for a capture of kCaptureFrames frames at the next frame step.
    static void requestCapture();
    static bool isCaptureRequested();
    static void startNow();
    static void stopNow();
    // Named sections; file is where the section was opened ("null" from
    // scripts).
    static void pushFunction(const char* name, const char* file);
    static void popFunction(const char* name);
    // The section depth while recording; -1 otherwise or without a profiler.
    static int32_t getTabCount();

    // ---- the instance ----------------------------------------------------------
    void frameStep();
    void start();
    void stop();
    bool isRecording() const { return m_recording; }
    // Opens a section at ticks; newFrame marks the first section of a frame.
    void openSection(const char* file, const char* function, int32_t line, uint64_t ticks, bool newFrame);
    // Closes the innermost open section at ticks, less correction ticks for
    // the time spent measuring it.
    void closeSection(uint64_t ticks, uint64_t correction);
    int32_t depth() const { return m_recording ? int32_t(m_open.size()) : -1; }
    uint64_t now() const { return m_clock(); }
    int32_t frame() const { return m_frame; }
    // Dumps written so far; the last one's name (relative to the file system).
    int32_t dumpCount() const { return m_dumps; }
    const std::string& lastDumpName() const { return m_lastDump; }
    // The text the next stop would write.
    std::string dumpText() const;

private:
    struct Section {
        std::string file;
        std::string function;
        int32_t line;
        int32_t depth;
        int32_t frame;
        uint64_t start;
        uint64_t end;
        uint64_t correction;
    };
    void writeDump();

    paFileSystem* m_files;
    std::string m_label;
    Clock m_clock;
    uint64_t m_frequency;
    bool m_recording = false;
    bool m_newFrame = false;
    int32_t m_frame = 0;
    int32_t m_frameLimit = 0; // 0: until stopped
    uint64_t m_startTicks = 0;
    std::vector<Section> m_sections;
    std::vector<int32_t> m_open; // indices into m_sections
    int32_t m_dumps = 0;
    std::string m_lastDump;
};

// The scripting switch of the slower loading checks: always off.
bool areSlowLoadingChecksEnabled();

class paLuaTableScope;
// Stores areSlowLoadingChecksEnabled in the scope's table.
void luaRegisterSlowLoadingChecks(paLuaTableScope& scope);
