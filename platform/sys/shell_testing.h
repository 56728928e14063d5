#pragma once
// Test hook for shellOpen: records the paths asked for while a ShellRecord exists.
#include <string>
#include <vector>

namespace plat::testing {

class ShellRecord {
public:
    ShellRecord();
    ~ShellRecord();
    ShellRecord(const ShellRecord&) = delete;
    ShellRecord& operator=(const ShellRecord&) = delete;

    std::vector<std::string> opened() const;
};

} // namespace plat::testing
