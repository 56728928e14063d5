#pragma once
// A bandwidth sink that keeps what it is told: the categories published and
// every entry reported, for tests of the monitor and of what reports to it.
#include "engine/core/text/paString.h"
#include "engine/panet/sync/paBandwidthSink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tvtest {

class RecordingSink final : public paBandwidthSink {
public:
    struct Published {
        std::string name;
        int id;
        bool enabled;
    };
    struct Entry {
        uint32_t first;
        std::string category;
        std::string text;
        uint32_t bytes;
        // "<category> <text> <bytes>"
        std::string line() const { return category + " " + text + " " + std::to_string(bytes); }
    };
    void publishCategories(const paBandwidthCategory* records, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            published.push_back({records[i].name.c_str(), records[i].id, records[i].enabled});
    }
    void reportEntry(uint32_t first, const paString& category, const char* text, uint32_t second) override
    {
        entries.push_back({first, category.c_str(), text, second});
    }
    // The bytes of every entry together.
    uint32_t totalBytes() const
    {
        uint32_t total = 0;
        for (const Entry& entry : entries)
            total += entry.bytes;
        return total;
    }

    std::vector<Published> published;
    std::vector<Entry> entries;
};

} // namespace tvtest
