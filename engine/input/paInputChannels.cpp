#include "engine/input/paInputChannels.h"

#include <cstring>

namespace {

// Each table is sorted by strcmp: lookups are binary searches.
constexpr paInputChannelName kPad[] = {
    {"circle", 12},     {"cross", 11},      {"dpad-down", 24}, {"dpad-left", 25}, {"dpad-right", 23},
    {"dpad-up", 22},    {"l1", 14},         {"l2", 16},        {"l3", 18},        {"ljoy-x", 0},
    {"ljoy-xy", 2},     {"ljoy-y", 1},      {"r1", 15},        {"r2", 17},        {"r3", 19},
    {"rjoy-x", 3},      {"rjoy-xy", 5},     {"rjoy-y", 4},     {"select", 20},    {"square", 10},
    {"start", 21},      {"triangle", 13},
};

constexpr paInputChannelName kMouse[] = {
    {"left", 3}, {"right", 4}, {"scrollwheel", 2}, {"xpos", 0}, {"ypos", 1},
};

constexpr paInputChannelName kKeyboard[] = {
    {"'", 59},
    {",", 60},
    {"-", 53},
    {".", 61},
    {"/", 62},
    {"0", 35},
    {"1", 26},
    {"2", 27},
    {"3", 28},
    {"4", 29},
    {"5", 30},
    {"6", 31},
    {"7", 32},
    {"8", 33},
    {"9", 34},
    {";", 58},
    {"=", 54},
    {"[", 55},
    {"\\", 57},
    {"]", 56},
    {"a", 0},
    {"b", 1},
    {"backspace", 50},
    {"c", 2},
    {"d", 3},
    {"delete", 72},
    {"e", 4},
    {"enter", 49},
    {"escape", 36},
    {"f", 5},
    {"f1", 37},
    {"f10", 46},
    {"f11", 47},
    {"f12", 48},
    {"f2", 38},
    {"f3", 39},
    {"f4", 40},
    {"f5", 41},
    {"f6", 42},
    {"f7", 43},
    {"f8", 44},
    {"f9", 45},
    {"g", 6},
    {"h", 7},
    {"i", 8},
    {"j", 9},
    {"k", 10},
    {"key-down", 66},
    {"key-left", 63},
    {"key-right", 64},
    {"key-up", 65},
    {"l", 11},
    {"lalt", 93},
    {"lctrl", 89},
    {"ljoy-x-proxy", 96},
    {"ljoy-xy-proxy", 100},
    {"ljoy-y-proxy", 97},
    {"lshift", 91},
    {"m", 12},
    {"n", 13},
    {"numpad-0", 82},
    {"numpad-1", 73},
    {"numpad-2", 74},
    {"numpad-3", 75},
    {"numpad-4", 76},
    {"numpad-5", 77},
    {"numpad-6", 78},
    {"numpad-7", 79},
    {"numpad-8", 80},
    {"numpad-9", 81},
    {"o", 14},
    {"p", 15},
    {"pad-asterisk", 84},
    {"pad-enter", 87},
    {"pad-minus", 85},
    {"pad-period", 88},
    {"pad-plus", 86},
    {"pad-slash", 83},
    {"q", 16},
    {"r", 17},
    {"ralt", 94},
    {"rctrl", 90},
    {"rjoy-x-proxy", 98},
    {"rjoy-xy-proxy", 101},
    {"rjoy-y-proxy", 99},
    {"rshift", 92},
    {"s", 18},
    {"space", 52},
    {"t", 19},
    {"tab", 51},
    {"u", 20},
    {"v", 21},
    {"w", 22},
    {"x", 23},
    {"y", 24},
    {"z", 25},
};

constexpr paInputChannelMap kMaps[] = {
    {kMouse, int32_t(sizeof kMouse / sizeof kMouse[0])},
    {kKeyboard, int32_t(sizeof kKeyboard / sizeof kKeyboard[0])},
    {kPad, int32_t(sizeof kPad / sizeof kPad[0])},
};

} // namespace

int32_t paInputChannelMap::find(const char* name) const
{
    if (!name)
        return -1;
    int32_t low = 0, high = count;
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        const int c = strcmp(entries[mid].name, name);
        if (c == 0)
            return entries[mid].index;
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return -1;
}

const paInputChannelMap* getChannelMap(int32_t type)
{
    return type >= 0 && type < 3 ? &kMaps[type] : nullptr;
}

int32_t controllerTypeFromName(const char* name)
{
    if (name && strcmp(name, "mouse") == 0)
        return 0;
    if (name && strcmp(name, "keyboard") == 0)
        return 1;
    return 2;
}
