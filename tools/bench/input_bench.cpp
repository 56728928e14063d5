// One frame of input: the device update (a pad, the keyboard, the mouse and
// three placeholder pads over the headless backend), the control manager and
// two input maps of 64 button states and 128 actions each, one on the pad and
// one on the keyboard and mouse. No packaged library does this work; the
// budget is 20 microseconds a frame. Run by hand:
//   build/bench/tools/bench/input_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "engine/input/CInput.h"
#include "engine/input/CInputControlManager.h"
#include "engine/input/paInputDevices.h"
#include "platform/input/input_testing.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char* const kPadChannels[] = {"cross", "circle", "square", "triangle", "l1", "r1", "l2", "r2"};
const char* const kKeyChannels[] = {"space", "enter", "a", "d", "w", "s", "ljoy-xy-proxy", "left"};
const char* const kTriggers[] = {"press", "release", "down", "hold"};

void fill(CInput& input, const char* const (&channels)[8])
{
    for (int i = 0; i < CInput::kMaxStates; ++i) {
        const std::string state = "state" + std::to_string(i);
        input.addButtonState(state.c_str(), channels[i % 8], 0.5f);
        input.addButtonState(state.c_str(), channels[(i + 3) % 8], 0.5f);
    }
    for (int i = 0; i < CInput::kMaxActions; ++i) {
        const std::string action = "action" + std::to_string(i);
        const std::string state = "state" + std::to_string(i % CInput::kMaxStates);
        input.addInputAction("game", action.c_str(), state.c_str(), CInput::triggerTypeFromName(kTriggers[i % 4]),
                             0.25f);
    }
}

void InputFrame(benchmark::State& state)
{
    plat::input::testing::reset();
    plat::input::testing::addPad();
    openInputDevices(nullptr, nullptr);
    updateInputDevices(0.0f);
    CInputControlManager manager;
    manager.init(-1.0f);
    CInput padInput, keyboardInput;
    fill(padInput, kPadChannels);
    fill(keyboardInput, kKeyChannels);
    const CInput::Direction directions[4] = {{"up", "w"}, {"down", "s"}, {"left", "a"}, {"right", "d"}};
    keyboardInput.addStickMapping(100, directions, 4);
    padInput.bindToController(&manager, 0);
    keyboardInput.bindToKeyboardMouse(&manager);
    plat::input::PadState pad;
    int frame = 0;
    for (auto _ : state) {
        // Buttons change every few frames, so states press and release.
        pad.buttons = uint16_t((frame & 8) ? 0x1000 | 0x4000 : 0x2000);
        pad.thumbLX = int16_t(frame * 97);
        plat::input::testing::setPadState(0, pad);
        plat::input::testing::setKeyDown('W', frame & 4);
        updateInputDevices(1.0f / 60);
        manager.update(1.0f / 60);
        padInput.update(1.0f / 60);
        keyboardInput.update(1.0f / 60);
        benchmark::DoNotOptimize(padInput.takeActionEvent("game", "action0", nullptr));
        ++frame;
    }
    closeInputDevices();
    plat::input::testing::reset();
}
BENCHMARK(InputFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
