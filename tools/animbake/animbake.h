#pragma once
// The cricketers' rig and clips baked from their readable descriptions
// (data/korvane/animation/cricketer_rig.txt and cricketer_clips.txt): sparse
// key poses sampled at 30 Hz into the rig file (tools/charpack/paRigWriter)
// and the animation set (tools/blobpack/animblob) the game loads as
// "rigs/cricketer.rig" and "animation/cricketer.set".
//
// The rig, one statement a line, '#' to the end of a line a comment:
//
//   rig
//   joint NAME PARENT X Y Z [translation]
//
// PARENT is an earlier joint, or "-" for one under the skeleton's root; X Y Z
// the offset from the parent in metres (y up, z ahead, x to the left's
// negative side); "translation" marks a joint whose clips move it as well as
// turn it (the others only turn).
//
// The clips:
//
//   clips
//   clip NAME [length S] [loop]
//     root speed V             straight ahead at V m/s
//     root motion MOTION       as the motion record of that clip name says:
//                              end, end facing, entry and exit speeds, frames
//     root key T X Z TURN      root keys (seconds, metres, degrees of facing
//                              as motion records count them), through which
//                              the root moves smoothly
//     like CLIP [rate R]       the joint keys and foot falls of an earlier
//                              clip, repeated at its length / R (a looping
//                              clip lasts a whole number of those, or its
//                              loop has a seam)
//     at T                     a key pose at T seconds; its joints follow:
//       JOINT RX RY RZ         the turn from the bind pose, degrees about x,
//                              then y, then z
//       JOINT shift X Y Z      a translation joint's offset from its bind place
//     foot left|right down|up T  a foot fall (or lift) and its stick events
//     event NAME T             any other event ("release")
//     meta FIELD N             transitionFrames, blendoutFrames, footFall
//                              (footFallMatching on with that threshold)
//
// A joint moves between its keys with eased spherical interpolation and holds
// its first and last; a looping clip's keys wrap round its length. A clip
// with a root motion record takes its length from the record. Every joint
// gets a channel in every clip: keyed where it moves, constant where not.
#include "tools/blobpack/animblob.h"
#include "tools/charpack/paRigWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace animbake {

struct RigJoint {
    std::string name;
    int32_t parent = -1; // an earlier joint's index; -1 under the root
    float offset[3] = {0, 0, 0};
    bool translation = false;
};

struct Baked {
    std::vector<RigJoint> joints;
    animblob::Set set;
    std::vector<uint8_t> rig;     // the rig file
    std::vector<uint8_t> setBlob; // the animation set
};

constexpr int32_t kSampleRate = 30;
// The node whose translation and turn are the body's root motion.
constexpr const char* kRootNode = "worldroot";

// false with "line N: ..." in error.
bool parseRig(const std::string& text, std::vector<RigJoint>* out, std::string* error);

// The rig and set of the texts; motionsText is the motion-set description
// (tools/blobpack/animblob.h) the "root motion" lines read. false with
// "<file> line N: ..." in error.
bool bake(const std::string& rigText, const std::string& clipsText, const std::string& motionsText, Baked* out,
          std::string* error);

} // namespace animbake
