#pragma once
// The state-keeping device with a rasteriser behind it: the headless
// device's rules, recorder and tracker, with each accepted draw, clear,
// present and reset also told to the rasteriser (rasteriser.h).
#include "platform/gfx/device.h"

#include <string>

namespace plat::gfx {

class Rasteriser;

// Makes the rasteriser for a new device whose back buffer is `backBuffer`;
// null with `why` set when it cannot.
using MakeRasteriser = Rasteriser* (*)(Surface* backBuffer, Tracker* tracker, std::string* why);

// Null (and `why` set) when the back buffer or the rasteriser cannot be
// made. A null `make` gives the headless device.
Device* createStateDevice(System* system, const DeviceDesc& desc, MakeRasteriser make, std::string* why);

// The rasteriser System::createDevice gives its devices (null: headless),
// chosen once at start-up.
void setProcessRasteriser(MakeRasteriser make);
MakeRasteriser processRasteriser();

// The rasteriser behind a device made here (null for the headless device).
Rasteriser* rasteriserOf(Device* device);

} // namespace plat::gfx
