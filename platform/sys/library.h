#pragma once
// Shared libraries loaded at run time and their entry points found by name.
//
// A name without a '/' is looked up on the system's library search path
// (LD_LIBRARY_PATH, the loader's cache, the system folders) and never in the
// working folder, so a file dropped into the folder a program runs in is not
// loaded by accident.
namespace plat {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { close(); }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // False, with nothing open, when the library cannot be loaded.
    bool open(const char* name);
    bool isOpen() const { return m_handle != nullptr; }
    // The address of the exported name, or null.
    void* symbol(const char* name) const;
    void close();

private:
    void* m_handle = nullptr;
};

} // namespace plat
