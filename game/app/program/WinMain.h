#pragma once
// The program's entry and main loop.
#include <cstdint>

class CApplication;
class paCommandLine;
class paKeyEventBuffer;

// The whole life of the process; returns its exit code. A program built for
// an automated run names its compiled-in test configuration, which is set as
// the option "testconfig" before anything reads the options.
int32_t WinMain(const char* testConfiguration = nullptr);
// False when the user gave up on starting Steam.
bool startSteam(paCommandLine* options);
// Runs until the application's tick says stop; returns 1.
int32_t runMainLoop(CApplication* app);
// Moves the queued window messages into the key events; false when the quit
// message was taken.
bool pumpWindowMessages(paKeyEventBuffer* keys);
