#pragma once
// Where the network bandwidth monitor sends what it measures: the developer
// sync client's bandwidth report channel. A monitor without a sink (none was
// created, or shutdown detached it) reports nothing.
#include "engine/core/text/paString.h"

#include <cstdint>

struct paBandwidthCategory {
    paString name;
    uint8_t id = 0;
    bool enabled = false;
};

class paBandwidthSink {
public:
    virtual ~paBandwidthSink() = default;
    // Announces the categories; a name published again takes the new id.
    // The records stay the caller's.
    virtual void publishCategories(const paBandwidthCategory* records, int32_t count) = 0;
    // One measurement under a published category name.
    virtual void reportEntry(uint32_t first, const paString& category, const char* text, uint32_t second) = 0;
};
