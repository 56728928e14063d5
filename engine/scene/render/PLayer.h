#pragma once
// Named layers that shader groups and render instances belong to: one
// process-wide registry, newest first. Each layer has one bit of a 64-bit
// mask; an object's layer mask is the OR of its layers' bits. Subsystems
// register their layers at start-up; layers named in files are made on
// first use with the next free bit.
#include "engine/scene/types/PResult.h"

#include <cstdint>

class PFileFormat;

struct PLayer {
    const char* name = nullptr; // string store
    PLayer* next = nullptr;
    uint64_t mask = 0;
    bool owned = false; // made by readLayers, freed when the library stops

    // 1 for a null name, 5 when the name is registered, 13 when the name
    // cannot be copied or all 64 bits are taken; else the layer takes the
    // next free bit and is registered.
    static PResult init(PLayer* layer, const char* name);
    // The mask new shader groups start with.
    static uint64_t defaultMask();
    static void setDefaultMask(uint64_t mask);
    // Frees the layers files made and forgets their bits.
    static void releaseOwned();
};

// The registered layer of exactly that name; null for none or a null name.
PLayer* findLayer(const char* name);
// 17 without a name, 18 when the name is registered; else the layer goes to
// the front of the registry, 0.
PResult registerLayer(PLayer* layer);
// Takes the layer off the registry.
void unregisterLayer(PLayer* layer);
// While the reader stands on LAYER elements: each "name" (required, 6) gives
// its layer, made when new (6 when it cannot be: no memory or no free bit);
// 5 when the mask already holds all its bits; else the mask takes them.
PResult readLayers(uint64_t& mask, PFileFormat& file);
// One LAYER element per registered layer, newest first, whose bits all lie
// in the mask.
PResult writeLayers(uint64_t mask, PFileFormat& file);
