#pragma once
// The user's shell folders. Documents is the XDG documents folder named in
// user-dirs.dirs, else $HOME/Documents; Pictures likewise (XDG_PICTURES_DIR,
// else $HOME/Pictures). They are created when missing, as the shell folders
// they stand for always exist. One that cannot be made (its parent is
// missing) gives way to the user's home: $HOME, else $XDG_DATA_HOME.
#include <cstddef>

namespace plat {

// Writes the Documents folder (no trailing '/'), or the home that stands in
// for it. False when neither $HOME nor $XDG_DATA_HOME names a folder that
// fits in size.
bool documentsFolder(char* out, size_t size);
// The same for the Pictures folder.
bool picturesFolder(char* out, size_t size);
// Writes the user's data folder, where files the program owns belong:
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share (no
// trailing '/'). Nothing is created. False when neither gives a path that
// fits in size.
bool dataFolder(char* out, size_t size);

// The current directory; false when it does not fit in size.
bool currentDirectory(char* out, size_t size);
// Makes the path the current directory; false when it cannot be entered.
bool setCurrentDirectory(const char* path);

} // namespace plat
