#pragma once
// The user's shell folders. Documents is the XDG documents folder named in
// user-dirs.dirs, else $HOME/Documents; Pictures likewise (XDG_PICTURES_DIR,
// else $HOME/Pictures). They are created when missing, as the shell folders
// they stand for always exist.
#include <cstddef>

namespace plat {

// Writes the Documents folder (no trailing '/'). False when no home is known,
// the path does not fit in size, or the folder is missing and cannot be made.
bool documentsFolder(char* out, size_t size);
// The same for the Pictures folder.
bool picturesFolder(char* out, size_t size);

// The current directory; false when it does not fit in size.
bool currentDirectory(char* out, size_t size);
// Makes the path the current directory; false when it cannot be entered.
bool setCurrentDirectory(const char* path);

} // namespace plat
