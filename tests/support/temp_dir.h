#pragma once
// Test helpers for tests that touch real files: a temporary folder removed
// with everything in it, and whole-file text reads and writes.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <utility>

namespace tvtest {

class TempDir {
public:
    explicit TempDir(const char* prefix = "tv_test")
    {
        std::string base = std::filesystem::temp_directory_path().string() + "/" + prefix + "_XXXXXX";
        m_path = mkdtemp(base.data());
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Creates the file's folders as needed.
inline void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Copied through the stream buffer in blocks: a character iterator costs a
// sanitized test a few calls per byte, seconds for a profile of megabytes.
inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    return std::move(text).str();
}

} // namespace tvtest
