#pragma once
// A local stand-in for the Steam client: it talks to no server. This file
// covers start-up, the per-frame callback pump and sign-in; services.h has
// the services. Users meet in one process (the in-memory hub), or, when
// init finds TV_STEAM_DIR and TV_STEAM_USER, across processes through files
// in that folder and datagrams on 127.0.0.1 (the file hub).
// Everything here is called on the main thread.
namespace plat::steam {

// Starts the client. Succeeds unless a test has asked it to fail.
bool init();
// Delivers the queued callbacks and call results (callbacks.h), oldest first.
// Does nothing while the client is not running.
void runCallbacks();
// Stops the client and drops what is still queued. Harmless when not running.
void shutdown();

// Between a successful init and shutdown.
bool isRunning();
// Running and the user signed in (the stand-in's user always is, unless a
// test says otherwise).
bool isLoggedOn();

namespace testing {
// The next n calls of init fail.
void failInit(int times);
// Sets whether the user counts as signed in while running.
void setLoggedOn(bool loggedOn);
// Calls of init since the last reset.
int initCalls();
// Shuts down and restores the defaults; registrations are dropped.
void reset();
} // namespace testing

} // namespace plat::steam
