#pragma once
// Records what the asset notifier reports, as "loaded:<name>" and
// "cancelled:<name>", for native callbacks whose user data is the recorder.
#include "engine/asset/CIAsset.h"

#include <string>
#include <vector>

namespace assettest {

struct Events {
    std::vector<std::string> list;
    static void loaded(CIAsset* asset, void* user)
    {
        static_cast<Events*>(user)->list.push_back(std::string("loaded:") + asset->getName());
    }
    static void cancelled(CIAsset* asset, void* user)
    {
        static_cast<Events*>(user)->list.push_back(std::string("cancelled:") + asset->getName());
    }
};

} // namespace assettest
