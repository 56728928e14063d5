#pragma once
// One save a listing found: its name (the file's name less ".SAV") and the
// header's texts and time. Every listed entry is valid.
#include "engine/core/text/paString.h"

#include <cstdint>

struct CSaveListEntry {
    paString fileName;
    paString subTitle;
    paString description;
    paString privateData;
    bool valid = false;
    int64_t saveTime = 0;
};
