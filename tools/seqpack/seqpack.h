#pragma once
// The sequencer-file writer: turns a readable description of a layout and
// its clips into the engine's sequencer format (engine/sceneasset/sequencer).
//
// The description is text, one statement a line; '#' starts a comment and
// blank lines are skipped:
//
//     transform bat            # a 48-byte transform block for object "bat"
//     second bat.glow          # one float of the second group
//     third bat.alpha          # one float of the third group
//     size 64                  # value block bytes (default: the entries' end, rounded up to 16)
//     clip swing 10            # a clip and its length word
//     channel bat.translateX 0 0 10 1   # keys: time value, time value, ...
//     channel bat.glow @48 0 2          # "@n" gives the value offset itself
//
// Layout entries take the next free offset in the order written unless a
// "@n" follows the name. A channel's value offset is, without "@n", that of
// the entry named like the channel, else that slot of the transform block of
// the object before a transform suffix (".translateX" ... ".scaleZ").
// Channels belong to the clip above them. Strings are written once each, in
// the order first used.
#include <cstdint>
#include <string>
#include <vector>

namespace seqpack {

// False with an error naming the line for anything it cannot place.
bool packSequencer(const std::string& description, std::vector<uint8_t>* image, std::string* error);

// Reads the description file and writes the image to the output path.
bool packSequencerFile(const std::string& descriptionPath, const std::string& outputPath, std::string* error);

} // namespace seqpack
