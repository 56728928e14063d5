#pragma once
// Opening a document (a file or a folder) with the desktop's handler.
//
// Only opening is offered, and the handler is started with an argument
// vector ("xdg-open", path), never through a shell, so no text in the path is
// interpreted. Headless runs (the default) start nothing: the request is
// written to stderr. Setting $TV_SHELL to "exec" starts the handler.
#include <cstddef>

namespace plat {

enum class ShellResult {
    Logged,  // headless: written to stderr only
    Started, // the handler was started
    Failed,  // the handler could not be started
};

ShellResult shellOpen(const char* path);

// The folder of the running program, without a trailing '/'. False when it
// cannot be read or does not fit.
bool programFolder(char* out, size_t size);

} // namespace plat
