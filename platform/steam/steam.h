#pragma once
// A local stand-in for the Steam client: it runs in this process and talks to
// no server. For now it covers start-up, the per-frame callback pump and the
// user's identity (services.h); lobbies and peer messages come with the
// services that need them.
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
