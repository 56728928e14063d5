#pragma once
// A writer of animation blobs for test fixtures, benchmarks and the game's
// data: animation sets (clips with keys in every format, constants, metadata
// and events, the skeleton and the name tables), animation units and motion
// sets, laid out as the engine reads them (engine/animation/CAnimationSet.h,
// CAnimUnits.h, CMotionSet.h). Names are hashed as the engine hashes them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace animblob {

struct UnitEntry {
    std::string clip;
    int16_t keyValue = 0;
    int8_t tagA = 0;
    int8_t tagB = 0;
    uint8_t speed = 0;       // speed = value x 12 / 255
    int16_t motionIndex = -1; // -1 none; variantMember(m) in a variant group
    float value = 0.0f;
};

// The motion field of a variant group's entry naming unit `member`.
inline int16_t variantMember(int32_t member) { return int16_t(-(member + 2)); }

struct Unit {
    std::string name;
    std::vector<UnitEntry> entries;
};

struct Motion {
    std::string clip;
    float endMovementX = 0.0f;
    float endMovementZ = 0.0f;
    uint16_t entrySpeed = 0; // value / 65535 x 16
    uint8_t exitFrame = 0;   // frames before which a non-looping motion is not left
    float outVelocityX = 0.0f;
    float outVelocityZ = 0.0f;
    uint16_t endFacing = 32767; // value / 65535 x 2 pi - pi
    uint8_t frames = 30;
    uint8_t flags = 0;
};

// The units blob: header, name hashes, unit offsets, unit records and their
// names, then the clip-name table (every distinct entry clip), whose offset
// is the fetch size.
std::vector<uint8_t> writeUnits(const std::vector<Unit>& units);

// The motion-set blob: header, records, name hashes; the fetch size is the
// whole blob.
std::vector<uint8_t> writeMotionSet(const std::vector<Motion>& motions);

// ---- Animation sets

enum Kind : int32_t { Rotation = 1, Translation = 2, Scale = 4 };

struct Channel {
    std::string node;
    int32_t kind = Rotation;
    bool constant = false;
    // Keyed: 1, 3, 4, 6 or 16 (rotation), 4, 6 or 16 (vector); any other
    // number is written as given, for refused fixtures.
    int32_t format = 16;
    float range = 1.0f;      // vector formats 4 and 6
    uint32_t parameter = 0;  // rotation formats 1 and 3 (axis or base word); else from range
    // One value per key (x, y, z, w; vectors ignore w), or the constant in
    // values[0]. Encoded in the format, truncating as the engine's packers do.
    std::vector<std::array<float, 4>> values;
    // Exact key bytes instead of values (formats 1 and 3 need them).
    std::vector<std::vector<uint8_t>> rawKeys;
};

struct Event {
    std::string name;
    int16_t frame = 0;
};

struct Metadata {
    uint8_t loopCount = 0;
    bool looping = false;
    bool driveRotation = false;
    uint8_t startHand = 2; // Left 0, Right 1, None 2
    uint8_t endHand = 2;
    std::string transitionAlias; // empty: none
    std::string jointClass;
    int8_t transitionFrames = 0;
    uint8_t blendoutFrames = 0;
    bool footFallMatching = false;
    uint8_t footFallThreshold = 0;
    float blendLayerCancellation = 0.0f;
    float emotionLayerCancellation = 0.0f;
    std::vector<Event> events;
    std::vector<std::string> groupAliases;
};

struct Clip {
    std::string name;
    float duration = 1.0f;
    uint8_t sampleRate = 30;
    uint16_t keyCount = 0;
    std::array<float, 3> startPosition{0, 0, 0};
    std::array<float, 4> startRotation{0, 0, 0, 1};
    std::array<float, 3> referenceA{0, 0, 0};
    std::array<float, 3> referenceB{0, 0, 0};
    std::vector<Channel> channels;
    Metadata metadata;
};

// A skeleton node with its channel flags (bit 0 rotation, 1 translation, 2
// scale); the skeleton's channel table has one channel per flag, in node
// order, whose weight slot is the node's index.
struct Node {
    std::string name;
    uint16_t flags = 1;
};

struct Set {
    std::vector<Node> nodes;
    std::vector<Clip> clips;
};

// Where the writer put things, for fixtures that patch the bytes.
struct SetLayout {
    uint32_t channelTable = 0;
    uint32_t nodeTable = 0;
    uint32_t nodeNames = 0;
    uint32_t clipNames = 0;
    std::vector<uint32_t> clips;    // each clip's offset
    std::vector<uint32_t> metadata; // each clip's metadata offset
};

// The set blob; channel names that are no node are added to the node names.
std::vector<uint8_t> writeSet(const Set& set, SetLayout* layout = nullptr);

// A CStringTableU16 of the texts, as the engine reads it.
std::vector<uint8_t> writeStringTable(const std::vector<std::string>& texts);

// ---- The readable description: one blob per text, one statement a line,
// '#' to the end of a line is a comment. Its first statement names the kind:
//
//   set                                       units                motions
//   node NAME [rotation] [translation] [scale]
//   clip NAME duration S rate R keys N        unit NAME            motion CLIP end X Z speed N
//     start X Y Z | startRotation X Y Z W       entry CLIP key K     out X Z facing N frames N
//     reference X Y Z X Y Z                     [tagA T] [tagB T]    flags N exit N
//     channel NODE KIND format F [range R]      [speed S]
//       [param WORD]                            [motion M]
//       key X Y Z [W]  |  rawkey HEX            [value V]
//     constant NODE KIND X Y Z [W]              member UNIT-INDEX
//     event NAME FRAME | alias NAME
//     meta FIELD VALUE ... (loopCount looping driveRotation startHand endHand
//       transitionAlias jointClass transitionFrames blendoutFrames footFall
//       footFallThreshold blendCancel emotionCancel)
//
// KIND is rotation, translation or scale. Keys follow their channel, and
// channels and the rest their clip; entries and members follow their unit.
struct Description {
    enum Kind { None, SetKind, UnitsKind, MotionsKind } kind = None;
    Set set;
    std::vector<Unit> units;
    std::vector<Motion> motions;
};

// false with "line N: ..." in error when the text does not parse.
bool parseDescription(const std::string& text, Description* out, std::string* error);
// The blob the description holds.
std::vector<uint8_t> writeDescription(const Description& description);

} // namespace animblob
