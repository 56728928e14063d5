/*
 * Bakes three texts, a rig, clips and motion records, into a written rig and a written animation
 * set. bake runs the steps in a fixed order: the rig first, since clip statements are checked
 * against its joints, then the motion records, then the clips, whose root may follow one of those
 * records. Each clip is parsed into a ClipSource with keys at free times, which bakeClip samples
 * once per frame into channels, next to events and metadata. The first error ends the bake with
 * false and a message, and the output is then incomplete.
 */
#include "tools/animbake/animbake.h"

#include "engine/animation/clips/paClipInterpolation.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace animbake {

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line.substr(0, line.find('#')));
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

bool number(const std::string& text, float* out)
{
    char* end = nullptr;
    // The whole word has to be a number: "1.5x" stops strtod at the x and is refused, as are inf
    // and nan. On failure *out keeps its value.
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || !end || *end || !std::isfinite(v))
        return false;
    *out = float(v);
    return true;
}

// One statement per line, with its number for messages.
struct Lines {
    // statements[i] came from line numbers[i]. Blank and comment lines are counted but not stored,
    // so the numbers match the text as written.
    std::vector<std::vector<std::string>> statements;
    std::vector<int32_t> numbers;
};

Lines split(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    std::string line;
    int32_t n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::vector<std::string> w = words(line);
        if (w.empty())
            continue;
        lines.statements.push_back(std::move(w));
        lines.numbers.push_back(n);
    }
    return lines;
}

bool fail(std::string* error, int32_t line, const std::string& what)
{
    *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// Smooth step for u from 0 to 1, with no slope at either end, so a joint comes to rest at each
// key: 0.25 gives 0.0625 * 2.5 = 0.15625, and 0.5 gives 0.5.
float ease(float u) { return u * u * (3.0f - 2.0f * u); }

// A joint's keys: times and values (a turn, or a translation in x y z).
struct QuatKey {
    float time;
    quat value;
};
struct VecKey {
    float time;
    vec3 value;
};

struct FootEvent {
    float time;
    bool left;
    bool down;
};

struct RootKey {
    float time;
    float x, z;
    float turnDegrees; // as motion records count facing
};

// What one clip's statements said, before baking. A length of 0 means none was given; the maps are
// keyed by the joint's name as the rig spells it.
struct ClipSource {
    std::string name;
    int32_t line = 0;
    float length = 0.0f;
    bool loop = false;
    enum RootKind { RootNone, RootSpeed, RootMotion, RootKeys } root = RootNone;
    float speed = 0.0f;
    std::string motion;
    std::vector<RootKey> rootKeys;
    std::map<std::string, std::vector<QuatKey>> turns;
    std::map<std::string, std::vector<VecKey>> shifts;
    std::vector<FootEvent> feet;
    std::vector<animblob::Event> events; // frames filled at the end
    // eventTimes[i] is the time of events[i]; bakeClip turns it into a frame.
    std::vector<float> eventTimes;
    animblob::Metadata meta;
};

// The sort is stable, so of two keys at one time the later statement stays later. segment passes
// over both at that time and starts from the second, which makes the value jump there.
template <typename Key>
void sortKeys(std::vector<Key>* keys)
{
    std::stable_sort(keys->begin(), keys->end(), [](const Key& a, const Key& b) { return a.time < b.time; });
}

// The segment of keys around t (sorted), wrapping for a loop of that length:
// the keys a and b and the eased fraction between them.
template <typename Key>
void segment(const std::vector<Key>& keys, float t, bool loop, float length, Key* a, Key* b, float* u)
{
    // keys must be sorted and not empty. After the loop below, i is the first key later than t, so
    // i - 1 is the last one at or before it.
    const size_t n = keys.size();
    if (n == 1) {
        *a = *b = keys[0];
        *u = 0.0f;
        return;
    }
    size_t i = 0;
    while (i < n && keys[i].time <= t)
        ++i;
    if (i == 0 || i == n) {
        if (!loop) {
            *a = *b = keys[i == 0 ? 0 : n - 1];
            *u = 0.0f;
            return;
        }
        // Between the last key and the first one a length later.
        Key last = keys[n - 1];
        Key first = keys[0];
        // With keys at 0 and 0.8 in a loop of length 1, t = 0.9 lies between 0.8 and the first key
        // moved to 1.0, so the fraction is 0.5. At t = 1 it is 1, and the last sample equals the
        // first.
        first.time += length;
        float tt = i == 0 ? t + length : t;
        *a = last;
        *b = first;
        // A last key at the loop's end or past it leaves no span; the fraction 0 then holds that
        // key.
        const float span = first.time - last.time;
        *u = span > 0.0f ? ease(std::clamp((tt - last.time) / span, 0.0f, 1.0f)) : 0.0f;
        return;
    }
    *a = keys[i - 1];
    *b = keys[i];
    const float span = b->time - a->time;
    *u = span > 0.0f ? ease(std::clamp((t - a->time) / span, 0.0f, 1.0f)) : 0.0f;
}

quat sampleTurn(const std::vector<QuatKey>& keys, float t, bool loop, float length)
{
    QuatKey a, b;
    float u;
    segment(keys, t, loop, length, &a, &b, &u);
    return normalizeQ(slerpQ(u, a.value, b.value));
}

vec3 sampleShift(const std::vector<VecKey>& keys, float t, bool loop, float length)
{
    VecKey a, b;
    float u;
    segment(keys, t, loop, length, &a, &b, &u);
    return a.value + (b.value - a.value) * u;
}

// The root's place and facing (radians, as motion records count it) at t.
struct RootPath {
    // The result is x and z: the vec2's y holds z.
    vec2 place(float t) const;
    float facing(float t) const;

    // kind decides which fields are read: speed for RootSpeed, keys for RootKeys (sorted and not
    // empty), and the length, velocities and end values for RootMotion.
    ClipSource::RootKind kind = ClipSource::RootNone;
    float speed = 0.0f;
    float length = 0.0f;
    // The motion record's Hermite path: start speed ahead, end, exit velocity.
    vec2 endPlace{0, 0};
    vec2 startVelocity{0, 0};
    vec2 endVelocity{0, 0};
    float endFacing = 0.0f;
    std::vector<RootKey> keys;
};

vec2 RootPath::place(float t) const
{
    switch (kind) {
    case ClipSource::RootNone:
        return {0, 0};
    case ClipSource::RootSpeed:
        return {0, speed * t};
    case ClipSource::RootMotion: {
        const float s = length > 0.0f ? std::clamp(t / length, 0.0f, 1.0f) : 1.0f;
        const float s2 = s * s, s3 = s2 * s;
        // Hermite weights without the one for the start place, which is the origin. The velocities
        // are multiplied by length since s runs from 0 to 1 and not in seconds. Length 2, both
        // velocities 1 and end 2 give at t = 1: 0.125 * 2 + 0.5 * 2 - 0.125 * 2 = 1, half way at a
        // steady speed.
        const float h10 = s3 - 2.0f * s2 + s, h01 = -2.0f * s3 + 3.0f * s2, h11 = s3 - s2;
        return startVelocity * (h10 * length) + endPlace * h01 + endVelocity * (h11 * length);
    }
    case ClipSource::RootKeys: {
        const size_t n = keys.size();
        size_t i = 0;
        while (i < n && keys[i].time <= t)
            ++i;
        // The path holds its ends even in a looping clip; it does not wrap as the joints' keys do.
        if (i == 0)
            return {keys[0].x, keys[0].z};
        if (i == n)
            return {keys[n - 1].x, keys[n - 1].z};
        const auto at = [&](size_t k) {
            // Past the last key the index is clamped, so the end point serves as its own
            // neighbour. Below the first one the call does this itself, as i - 2 in size_t would
            // wrap round.
            const RootKey& r = keys[std::min(k, n - 1)];
            return vec3(r.x, 0.0f, r.z);
        };
        const RootKey& a = keys[i - 1];
        const RootKey& b = keys[i];
        // Not eased, unlike the joints' keys: easing would bring the root to a halt at each key.
        const float u = b.time > a.time ? (t - a.time) / (b.time - a.time) : 0.0f;
        const vec3 p = catmullRomVec3(u, at(i >= 2 ? i - 2 : 0), at(i - 1), at(i), at(i + 1));
        return {p.x, p.z};
    }
    }
    return {0, 0};
}

float RootPath::facing(float t) const
{
    if (kind == ClipSource::RootMotion)
        return endFacing * ease(length > 0.0f ? std::clamp(t / length, 0.0f, 1.0f) : 1.0f);
    if (kind != ClipSource::RootKeys)
        return 0.0f;
    struct Timed {
        float time;
        float value;
    };
    std::vector<Timed> turns;
    for (const RootKey& r : keys)
        turns.push_back({r.time, r.turnDegrees * kDegrees});
    Timed ta, tb;
    float u;
    // Angles are blended as plain numbers, so keys of 350 and 10 degrees turn back through 180,
    // and 0 to 360 is a full turn. The false for loop makes the last facing hold to the clip's
    // end.
    segment(turns, t, false, length, &ta, &tb, &u);
    return ta.value + (tb.value - ta.value) * u;
}

// The turn about y that faces a motion record's facing angle: the record's
// facing (-sin a, cos a) is the turned z axis (sin b, cos b), so b = -a.
quat facingTurn(float a) { return quat::fromAxisRot(vec3(0.0f, 1.0f, 0.0f), -a); }

// The set's names are stored lower case (its lookups lower the name asked
// for); the rig keeps the joints' own spelling (its lookups ignore case).
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// A joint first keyed after the start begins from its bind pose, so a pose
// names only the joints it moves.
void startFromBind(ClipSource* clip)
{
    // The sort has to come before front() is asked for the earliest key. A joint first keyed at
    // 0.5 gets an identity key at 0 and eases away from it.
    for (auto& [joint, keys] : clip->turns) {
        sortKeys(&keys);
        if (keys.front().time > 0.0f)
            keys.insert(keys.begin(), {0.0f, quat::identity()});
    }
    for (auto& [joint, keys] : clip->shifts) {
        sortKeys(&keys);
        // Shifts are added to the joint's offset when baked, so zero is the bind place.
        if (keys.front().time > 0.0f)
            keys.insert(keys.begin(), {0.0f, vec3(0.0f, 0.0f, 0.0f)});
    }
}

bool parseClips(const std::string& text, const std::vector<RigJoint>& joints, std::vector<ClipSource>* out,
                std::string* error)
{
    const Lines lines = split(text);
    if (lines.statements.empty() || lines.statements[0] != std::vector<std::string>{"clips"})
        return fail(error, lines.numbers.empty() ? 1 : lines.numbers[0], "the first statement is \"clips\"");
    const auto jointIndex = [&joints](const std::string& name) {
        for (size_t i = 0; i < joints.size(); ++i)
            if (joints[i].name == name)
                return int32_t(i);
        return -1;
    };
    // Points into *out, so it is set anew after each push_back, which may move the clips.
    ClipSource* clip = nullptr;
    float at = -1.0f;
    for (size_t s = 1; s < lines.statements.size(); ++s) {
        const std::vector<std::string>& w = lines.statements[s];
        const int32_t line = lines.numbers[s];
        // The first word chooses the statement and joints are tried last, so a joint named after a
        // statement word cannot be keyed.
        const std::string& head = w[0];
        float a = 0, b = 0, c = 0, d = 0;
        if (head == "clip") {
            if (w.size() < 2)
                return fail(error, line, "a clip needs a name");
            for (const ClipSource& other : *out)
                if (lower(other.name) == lower(w[1]))
                    return fail(error, line, "a second clip \"" + w[1] + "\"");
            // The finished clip is completed before a later one can copy it with like, and before
            // push_back can leave clip dangling.
            if (clip)
                startFromBind(clip);
            out->push_back({});
            clip = &out->back();
            clip->name = w[1];
            clip->line = line;
            at = -1.0f;
            for (size_t i = 2; i < w.size(); ++i) {
                if (w[i] == "loop") {
                    clip->loop = true;
                } else if (w[i] == "length" && i + 1 < w.size() && number(w[i + 1], &a) && a > 0.0f) {
                    clip->length = a;
                    ++i;
                } else {
                    return fail(error, line, "unknown clip word \"" + w[i] + "\"");
                }
            }
            continue;
        }
        if (!clip)
            return fail(error, line, "\"" + head + "\" before any clip");
        if (head == "root") {
            if (w.size() == 3 && w[1] == "speed" && number(w[2], &a)) {
                clip->root = ClipSource::RootSpeed;
                clip->speed = a;
            } else if (w.size() == 3 && w[1] == "motion") {
                clip->root = ClipSource::RootMotion;
                clip->motion = w[2];
            } else if (w.size() == 6 && w[1] == "key" && number(w[2], &a) && number(w[3], &b) && number(w[4], &c) &&
                       number(w[5], &d) && a >= 0.0f) {
                clip->root = ClipSource::RootKeys;
                clip->rootKeys.push_back({a, b, c, d});
            } else {
                return fail(error, line, "root takes \"speed V\", \"motion CLIP\" or \"key T X Z TURN\"");
            }
        } else if (head == "like") {
            // The first branch below is empty because its condition has already read the rate; a
            // statement of two words keeps the rate at 1, and other shapes are errors.
            float rate = 1.0f;
            if (w.size() == 4 && w[2] == "rate" && number(w[3], &rate) && rate > 0.0f) {
            } else if (w.size() != 2) {
                return fail(error, line, "like takes a clip and an optional \"rate R\"");
            }
            const ClipSource* source = nullptr;
            // The clip itself is excluded, as the copy below would otherwise push into the lists
            // it walks.
            for (const ClipSource& other : *out)
                if (other.name == w[1] && &other != clip)
                    source = &other;
            if (!source)
                return fail(error, line, "no earlier clip \"" + w[1] + "\"");
            if (!(clip->length > 0.0f) && clip->root != ClipSource::RootMotion)
                return fail(error, line, "like needs the clip's length (or its root motion) first");
            // The length is known for a motion record only once the records
            // are read: copy enough repeats for the longest (255 frames).
            const float length = clip->length > 0.0f ? clip->length : 255.0f / kSampleRate;
            const float period = source->length / rate;
            // Repeats run on past the end, so the last frames still have a key to blend towards. A
            // source of 0.8 s at rate 2 has a period of 0.4 s; for a length of 1 s it is copied at
            // 0, 0.4, 0.8 and 1.2, and its key at 0.2 lands at 0.1, 0.5, 0.9 and 1.3.
            for (float offset = 0.0f; offset < length + period; offset += period) {
                for (const auto& [joint, keys] : source->turns)
                    for (const QuatKey& k : keys)
                        clip->turns[joint].push_back({offset + k.time / rate, k.value});
                for (const auto& [joint, keys] : source->shifts)
                    for (const VecKey& k : keys)
                        clip->shifts[joint].push_back({offset + k.time / rate, k.value});
                // Foot events serve no blending, so those past the end are left out. Named events
                // and metadata are not copied at all.
                for (const FootEvent& f : source->feet)
                    if (offset + f.time / rate <= length)
                        clip->feet.push_back({offset + f.time / rate, f.left, f.down});
            }
        } else if (head == "at") {
            if (w.size() != 2 || !number(w[1], &at) || at < 0.0f)
                return fail(error, line, "at takes a time in seconds");
        } else if (head == "foot") {
            if (w.size() != 4 || (w[1] != "left" && w[1] != "right") || (w[2] != "down" && w[2] != "up") ||
                !number(w[3], &a) || a < 0.0f)
                return fail(error, line, "foot takes left|right down|up T");
            clip->feet.push_back({a, w[1] == "left", w[2] == "down"});
        } else if (head == "event") {
            if (w.size() != 3 || !number(w[2], &a) || a < 0.0f)
                return fail(error, line, "event takes a name and a time");
            clip->events.push_back({w[1], 0});
            clip->eventTimes.push_back(a);
        } else if (head == "meta") {
            // 127 is the most an int8_t holds, the type transitionFrames is cast to. A fraction is
            // cut off: 3.7 becomes 3.
            if (w.size() != 3 || !number(w[2], &a) || a < 0.0f || a > 127.0f)
                return fail(error, line, "meta takes a field and a number from 0 to 127");
            if (w[1] == "transitionFrames")
                clip->meta.transitionFrames = int8_t(a);
            else if (w[1] == "blendoutFrames")
                clip->meta.blendoutFrames = uint8_t(a);
            else if (w[1] == "footFall") {
                clip->meta.footFallMatching = true;
                clip->meta.footFallThreshold = uint8_t(a);
            } else
                return fail(error, line, "unknown meta field \"" + w[1] + "\"");
        } else {
            // A joint's key in the current pose.
            const int32_t j = jointIndex(head);
            if (j < 0)
                return fail(error, line, "no joint or statement \"" + head + "\"");
            if (at < 0.0f)
                return fail(error, line, "a joint's key before any \"at\"");
            if (w.size() == 5 && w[1] == "shift" && number(w[2], &a) && number(w[3], &b) && number(w[4], &c)) {
                // bakeClip writes no translation channel for such a joint, so the shift would be
                // lost without a word.
                if (!joints[size_t(j)].translation)
                    return fail(error, line, "\"" + head + "\" is not a translation joint");
                clip->shifts[head].push_back({at, vec3(a, b, c)});
            } else if (w.size() == 4 && number(w[1], &a) && number(w[2], &b) && number(w[3], &c)) {
                clip->turns[head].push_back({at, quat::fromEulerDeg(a, b, c)});
            } else {
                return fail(error, line, "a joint key is \"JOINT RX RY RZ\" or \"JOINT shift X Y Z\"");
            }
        }
    }
    if (clip)
        startFromBind(clip);
    return true;
}

// The clip's channels, metadata and root path baked from its source.
bool bakeClip(ClipSource& source, const std::vector<RigJoint>& joints, const animblob::Description& motions,
              animblob::Clip* out, std::string* error)
{
    RootPath root;
    root.kind = source.root;
    root.speed = source.speed;
    if (source.root == ClipSource::RootMotion) {
        const animblob::Motion* record = nullptr;
        for (const animblob::Motion& m : motions.motions)
            if (m.clip == source.motion)
                record = &m;
        if (!record)
            return fail(error, source.line, "no motion record \"" + source.motion + "\"");
        if (record->frames == 0)
            return fail(error, source.line, "the motion record \"" + source.motion + "\" has no frames");
        const float length = float(record->frames) / float(kSampleRate);
        // The tolerance lets a length written to four decimals match the record's frames.
        if (source.length > 0.0f && std::fabs(source.length - length) > 1e-4f)
            return fail(error, source.line, "the clip's length differs from its motion record's frames");
        source.length = length;
        root.endPlace = {record->endMovementX, record->endMovementZ};
        // The entry speed is scaled so that 65535 gives 16, and it points straight ahead, along z.
        root.startVelocity = {0.0f, float(record->entrySpeed) / 65535.0f * 16.0f};
        root.endVelocity = {record->outVelocityX, record->outVelocityZ};
        // Maps 0 to 65535 onto minus pi to pi. No whole number falls on 0 exactly: 32768 gives
        // about 0.00005, which is why driveRotation below needs a margin.
        root.endFacing = float(record->endFacing) / 65535.0f * 6.2831855f - 3.1415927f;
    } else if (source.root == ClipSource::RootKeys) {
        sortKeys(&source.rootKeys);
        root.keys = source.rootKeys;
    }
    if (!(source.length > 0.0f))
        return fail(error, source.line, "the clip \"" + source.name + "\" has no length");
    root.length = source.length;
    const int32_t frames = int32_t(std::lround(source.length * kSampleRate));
    if (frames < 1 || frames > 4000)
        return fail(error, source.line, "the clip's length is not 1 to 4000 frames");
    // Both ends are sampled, so a clip of 4 frames has 5 keys, at frames 0 to 4. The channels and
    // events below use the length rounded to whole frames, so the last key falls on it.
    const int32_t keyCount = frames + 1;
    const float length = float(frames) / float(kSampleRate);

    out->name = lower(source.name);
    out->duration = length;
    out->sampleRate = uint8_t(kSampleRate);
    out->keyCount = uint16_t(keyCount);
    const vec2 start = root.place(0.0f), end = root.place(length);
    out->referenceA = {start.x, 0.0f, start.y};
    out->referenceB = {end.x, 0.0f, end.y};

    for (auto& [joint, keys] : source.turns)
        sortKeys(&keys);
    for (auto& [joint, keys] : source.shifts)
        sortKeys(&keys);

    // Divided afresh for each key, so no rounding adds up, and the last key's time comes from the
    // same division as length.
    const auto timeOf = [](int32_t k) { return float(k) / float(kSampleRate); };
    for (const RigJoint& joint : joints) {
        // The root joint turns with the root path; the others turn by their keys, or stay at
        // identity without any.
        const bool isRoot = lower(joint.name) == kRootNode;
        // The turn.
        std::vector<std::array<float, 4>> turns;
        const auto turnKeys = source.turns.find(joint.name);
        for (int32_t k = 0; k < keyCount; ++k) {
            quat q = quat::identity();
            if (isRoot)
                q = facingTurn(root.facing(timeOf(k)));
            else if (turnKeys != source.turns.end())
                q = sampleTurn(turnKeys->second, timeOf(k), source.loop, length);
            // One hemisphere along the channel, so keys blend the short way.
            if (!turns.empty()) {
                // q and -q are the same turn. Each key is compared with the stored one before it,
                // already flipped where needed, so the choice carries along the channel: after (0,
                // 0, 0, 1) a (0, 0, 0, -1) is stored as (0, 0, 0, 1).
                const std::array<float, 4>& p = turns.back();
                if (p[0] * q.x + p[1] * q.y + p[2] * q.z + p[3] * q.w < 0.0f)
                    q = {-q.x, -q.y, -q.z, -q.w};
            }
            turns.push_back({q.x, q.y, q.z, q.w});
        }
        animblob::Channel rotation;
        rotation.node = lower(joint.name);
        rotation.kind = animblob::Rotation;
        if (std::all_of(turns.begin(), turns.end(), [&](const std::array<float, 4>& v) { return v == turns[0]; })) {
            // A channel that does not change keeps one value in place of keyCount equal ones; the
            // comparison is exact.
            rotation.constant = true;
            rotation.values = {turns[0]};
        } else {
            // The root's facing in full floats: the planner's end facing is read from it.
            rotation.format = isRoot ? 16 : 6;
            rotation.values = std::move(turns);
        }
        out->channels.push_back(std::move(rotation));
        if (!joint.translation)
            continue;
        // The translation: the root's path, or the bind place plus the shift.
        std::vector<std::array<float, 4>> places;
        const auto shiftKeys = source.shifts.find(joint.name);
        for (int32_t k = 0; k < keyCount; ++k) {
            vec3 p(joint.offset[0], joint.offset[1], joint.offset[2]);
            if (isRoot) {
                const vec2 r = root.place(timeOf(k));
                p = p + vec3(r.x, 0.0f, r.y);
            }
            if (shiftKeys != source.shifts.end())
                p = p + sampleShift(shiftKeys->second, timeOf(k), source.loop, length);
            places.push_back({p.x, p.y, p.z, 0.0f});
        }
        animblob::Channel translation;
        translation.node = lower(joint.name);
        translation.kind = animblob::Translation;
        if (std::all_of(places.begin(), places.end(), [&](const std::array<float, 4>& v) { return v == places[0]; })) {
            translation.constant = true;
            translation.values = {places[0]};
        } else {
            translation.format = 16;
            translation.values = std::move(places);
        }
        out->channels.push_back(std::move(translation));
    }

    animblob::Metadata& meta = out->metadata;
    meta = source.meta;
    meta.looping = source.loop;
    meta.loopCount = source.loop ? 1 : 0;
    // A record's facing within a tenth of a degree of straight ahead is no turn.
    meta.driveRotation = root.kind == ClipSource::RootMotion ? std::fabs(root.endFacing) > 1e-3f
                         : root.kind == ClipSource::RootKeys
                             ? std::any_of(root.keys.begin(), root.keys.end(),
                                           [](const RootKey& r) { return r.turnDegrees != 0.0f; })
                             : false;
    struct Timed {
        int16_t frame;
        std::string name;
    };
    std::vector<Timed> events;
    const auto frameOf = [frames](float t) { return int16_t(std::clamp<long>(std::lround(t * kSampleRate), 0, frames)); };
    for (const FootEvent& f : source.feet) {
        // Foot events past the end are dropped without an error because like copies them for up to
        // 255 frames when the length comes from a motion record. A named event there is an error.
        if (f.time > length + 1e-4f)
            continue;
        const std::string side = f.left ? "left" : "right";
        // A left foot going down gives "leftfoot" and "stickleftfoot", going up "leftfootup" and
        // "unstickleftfoot".
        events.push_back({frameOf(f.time), f.down ? side + "foot" : side + "footup"});
        events.push_back({frameOf(f.time), (f.down ? "stick" : "unstick") + side + "foot"});
    }
    for (size_t i = 0; i < source.events.size(); ++i) {
        if (source.eventTimes[i] > length + 1e-4f)
            return fail(error, source.line, "the event \"" + source.events[i].name + "\" is after the clip's end");
        events.push_back({frameOf(source.eventTimes[i]), source.events[i].name});
    }
    // Stable, so events on one frame keep the order they were added in: foot events first, then
    // named events.
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
    for (const Timed& e : events)
        meta.events.push_back({e.name, e.frame});
    return true;
}

} // namespace

bool parseRig(const std::string& text, std::vector<RigJoint>* out, std::string* error)
{
    const Lines lines = split(text);
    if (lines.statements.empty() || lines.statements[0] != std::vector<std::string>{"rig"})
        return fail(error, lines.numbers.empty() ? 1 : lines.numbers[0], "the first statement is \"rig\"");
    out->clear();
    for (size_t s = 1; s < lines.statements.size(); ++s) {
        const std::vector<std::string>& w = lines.statements[s];
        const int32_t line = lines.numbers[s];
        RigJoint j;
        if (w[0] != "joint" || (w.size() != 6 && !(w.size() == 7 && w[6] == "translation")) ||
            !number(w[3], &j.offset[0]) || !number(w[4], &j.offset[1]) || !number(w[5], &j.offset[2]))
            return fail(error, line, "a joint is \"joint NAME PARENT X Y Z [translation]\"");
        j.name = w[1];
        if (j.name.size() >= 32)
            return fail(error, line, "the joint name \"" + j.name + "\" is longer than 31 characters");
        for (const RigJoint& other : *out)
            if (lower(other.name) == lower(j.name))
                return fail(error, line, "a second joint \"" + j.name + "\"");
        if (w[2] != "-") {
            j.parent = -1;
            // Only joints already read are searched, so a parent has to stand before its children
            // in the rig text.
            for (size_t i = 0; i < out->size(); ++i)
                if ((*out)[i].name == w[2])
                    j.parent = int32_t(i);
            if (j.parent < 0)
                return fail(error, line, "no earlier joint \"" + w[2] + "\"");
        }
        j.translation = w.size() == 7;
        out->push_back(j);
    }
    if (out->empty())
        return fail(error, 1, "the rig has no joints");
    if (out->size() > 255)
        return fail(error, 1, "the rig has more than 255 joints");
    return true;
}

bool bake(const std::string& rigText, const std::string& clipsText, const std::string& motionsText, Baked* out,
          std::string* error)
{
    *out = Baked();
    if (!parseRig(rigText, &out->joints, error)) {
        *error = "rig " + *error;
        return false;
    }
    // bakeClip writes the root path into this joint's translation channel, so without it no clip
    // could carry its path.
    bool hasRoot = false;
    for (const RigJoint& j : out->joints)
        hasRoot = hasRoot || (lower(j.name) == kRootNode && j.translation);
    if (!hasRoot) {
        *error = std::string("rig: no translation joint \"") + kRootNode + "\"";
        return false;
    }
    animblob::Description motions;
    if (!animblob::parseDescription(motionsText, &motions, error) ||
        motions.kind != animblob::Description::MotionsKind) {
        *error = "motions " + (error->empty() ? std::string("is no motion set") : *error);
        return false;
    }
    std::vector<ClipSource> sources;
    if (!parseClips(clipsText, out->joints, &sources, error)) {
        *error = "clips " + *error;
        return false;
    }
    std::vector<paRigJoint> rig;
    for (const RigJoint& j : out->joints) {
        rig.push_back(rigJoint(j.name, j.parent, j.offset[0], j.offset[1], j.offset[2]));
        // Rig and set list the joints in the same order. A translation joint gets 3 and the others
        // 1, in step with the two channels or the one that bakeClip writes.
        out->set.nodes.push_back({lower(j.name), uint16_t(j.translation ? 3 : 1)});
    }
    for (ClipSource& source : sources) {
        animblob::Clip clip;
        if (!bakeClip(source, out->joints, motions, &clip, error)) {
            *error = "clips " + *error;
            return false;
        }
        out->set.clips.push_back(std::move(clip));
    }
    // Written only once all clips are baked; an earlier return leaves both results as Baked() made
    // them.
    out->rig = writeRig(rig);
    out->setBlob = animblob::writeSet(out->set);
    return true;
}

} // namespace animbake
