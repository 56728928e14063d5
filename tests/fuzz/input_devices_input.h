/*
 * Turns one byte string into a run of simulated input hardware and then into a message from a
 * peer. World::feed spends the bytes, through a Reader, on the devices to plug in, on two input
 * maps bound to one control manager, and on frames of raw state that are updated, checked and
 * queried. Bytes the frames leave unread go to decodeGamerId. The Lua state and id factory which
 * that step needs stay in World between inputs, while the simulated devices are reset before and
 * after a run. Adding, dropping or moving a read changes what existing corpus inputs mean.
 */
#pragma once
// Arbitrary raw device states through the device table and the control
// manager, two input maps reading them, device-id strings through the game
// pad test, and the rest of the bytes decoded as a peer's GamerId. Shared by
// the fuzz target input_devices_fuzz and its corpus test.
#include "engine/input/CIInputControlManager.h"
#include "engine/input/CInput.h"
#include "engine/input/CInputControlManager.h"
#include "engine/input/CInputController.h"
#include "engine/input/CInputEvent.h"
#include "engine/input/paInputDevice.h"
#include "engine/input/paInputDevices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "game/sim/ids/CGamerIdFactory.h"
#include "game/sim/ids/GamerId.h"
#include "platform/input/input_testing.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <string>

namespace inputfuzz {

// Reads the input front to back; past the end everything reads 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // The position stops at the end, so m_at never exceeds m_size: rest() is then one past the
    // last byte and restSize() is 0.
    uint8_t u8() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    // The bits are copied unfiltered, so NaN, infinities and negative values reach thresholds,
    // time steps and motor speeds.
    float f32()
    {
        const uint32_t bits = u32();
        float value;
        memcpy(&value, &bits, sizeof value);
        return value;
    }
    const uint8_t* rest() const { return m_data + m_at; }
    size_t restSize() const { return m_at < m_size ? m_size - m_at : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The 16 entries match the modulo in channelName, as the 5 and 6 of the next two tables match
// theirs in buildInput; resize table and modulo together.
constexpr const char* kChannelNames[] = {"cross",  "circle",       "ljoy-x", "ljoy-xy", "rjoy-y",       "r2",
                                         "space",  "a",            "d",      "w",       "ljoy-x-proxy", "ljoy-xy-proxy",
                                         "left",   "scrollwheel",  "nosuch", "l1"};
constexpr const char* kTriggerNames[] = {"press", "release", "down", "hold", "other"};
constexpr const char* kDirections[] = {"positive", "negative", "up", "down", "left", "right"};

inline const char* channelName(Reader& r) { return kChannelNames[r.u8() % 16]; }

// The first input map reads the first pad, the second the keyboard and mouse.
inline void buildInput(Reader& r, CInput& input)
{
    const int states = r.u8() % 8;
    for (int i = 0; i < states; ++i) {
        const std::string state = "s" + std::to_string(r.u8() % 6);
        input.addButtonState(state.c_str(), channelName(r), r.f32());
    }
    const int actions = r.u8() % 8;
    for (int i = 0; i < actions; ++i) {
        const std::string action = "a" + std::to_string(r.u8() % 6);
        // Modulo 7, where the states above use 6, lets an action name a state that was not added:
        // a byte of 6 gives "s6" here but "s0" there.
        const std::string state = "s" + std::to_string(r.u8() % 7);
        input.addInputAction("g", action.c_str(), state.c_str(), CInput::triggerTypeFromName(kTriggerNames[r.u8() % 5]),
                             r.f32());
    }
    CInput::Direction directions[2] = {{kDirections[r.u8() % 6], channelName(r)}, {kDirections[r.u8() % 6], channelName(r)}};
    input.addStickMapping(96 + r.u8() % 6, directions, 2);
}

class World {
public:
    // The registries and the class registration come before the factory is created, and the table
    // scope closes in between.
    World()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        luaCreateBridgeRegistries(L);
        luaCreateBoundTypeRegistry(L);
        const paLuaCurrentState current(L);
        lua_newtable(L);
        {
            paLuaTableScope scope(L);
            luaRunClassRegistration(scope, g_CGamerIdFactoryRegistration);
        }
        CGamerIdFactory::create(CGamerIdFactory::kParticipants, CGamerIdFactory::kLocalGamers);
    }
    // The factory goes while the Lua state is still open and current. The inner block ends that
    // scope before the state is closed, and the global is cleared so that it does not point at a
    // closed state.
    ~World()
    {
        {
            const paLuaCurrentState current(L);
            CGamerIdFactory::destroy();
        }
        luaCloseBridgedState(L);
        currentLuaState = nullptr;
    }
    // A copy would close the same Lua state and destroy the shared factory a second time.
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // False when a read value breaks what the layer promises.
    bool feed(const uint8_t* data, size_t size)
    {
        namespace ti = plat::input::testing;
        Reader r(data, size);
        ti::reset();
        // Bits 0-2 count the pads and bits 3-5 the joysticks, 0 to 7 of each: 0x1A gives 2 pads
        // and 3 joysticks. The top two bits are ignored.
        const uint8_t shape = r.u8();
        const int pads = shape & 7;
        const int joysticks = (shape >> 3) & 7;
        for (int i = 0; i < pads; ++i)
            ti::addPad(r.u16(), r.u16());
        plat::input::DeviceHandle sticks[8] = {};
        for (int i = 0; i < joysticks; ++i)
            sticks[i] = ti::addJoystick(plat::input::DeviceKind(r.u8() % 6), r.u16(), r.u16());
        const int strings = r.u8() % 4;
        for (int i = 0; i < strings; ++i) {
            // At most 47 characters are written into 49 zeroed ones, so the text stays terminated;
            // a zero byte in the input just ends it sooner.
            char text[49] = {};
            const int length = r.u8() % 48;
            for (int c = 0; c < length; ++c)
                text[c] = char(r.u8());
            ti::addDeviceIdString(text);
            // The answer is dropped: the call only has to survive the string.
            deviceIdMatchesProduct(text, r.u32());
        }
        ti::attachKeyboardAndMouse(r.u8() & 1, r.u8() & 1);
        openInputDevices(nullptr, nullptr);

        bool ok = true;
        {
            // This block destroys the maps, then the manager they are bound to, before the device
            // table closes below.
            CInputControlManager manager;
            // An odd byte passes -1 and reads no float, so the reads that follow start four bytes
            // earlier than after an even one.
            manager.init(r.u8() & 1 ? -1.0f : r.f32());
            CInput inputs[2];
            buildInput(r, inputs[0]);
            buildInput(r, inputs[1]);
            inputs[0].bindToController(&manager, r.u8() % 5);
            inputs[1].bindToKeyboardMouse(&manager);

            const int frames = r.u8() % 12;
            for (int f = 0; f < frames; ++f) {
                for (int p = 0; p < pads; ++p) {
                    plat::input::PadState state;
                    state.buttons = r.u16();
                    state.leftTrigger = r.u8();
                    state.rightTrigger = r.u8();
                    state.thumbLX = int16_t(r.u16());
                    state.thumbLY = int16_t(r.u16());
                    state.thumbRX = int16_t(r.u16());
                    state.thumbRY = int16_t(r.u16());
                    ti::setPadState(p, state);
                    // A zero byte means unplugged here, and lost for the joysticks and the mouse
                    // below, so frames that run past the end of the input see their devices gone.
                    ti::setPadConnected(p, (r.u8() & 7) != 0);
                }
                for (int j = 0; j < joysticks; ++j) {
                    plat::input::JoystickState state;
                    state.x = int32_t(r.u32());
                    state.y = int32_t(r.u32());
                    state.z = int32_t(r.u32());
                    state.rz = int32_t(r.u32());
                    state.hat = r.u32();
                    for (int b = 0; b < 16; ++b)
                        state.buttons[r.u8() & 127] = r.u8();
                    ti::setJoystickState(sticks[j], state);
                    ti::setLost(sticks[j], (r.u8() & 3) == 0);
                }
                ti::setKeyDown(r.u8(), r.u8() & 1);
                ti::setMouseButton(r.u8() % 8, r.u8() & 1);
                ti::setMouseLost((r.u8() & 7) == 0);
                // One byte steers the frame's optional steps: bit 0 rechecks devices, bit 1
                // enables a type, bit 2 goes to updateOrClear, bit 3 sets barriers and bit 4 goes
                // to wasPressed. A value of 9 rechecks and sets barriers.
                const uint8_t what = r.u8();
                if (what & 1)
                    recheckInputDevices();
                manager.setTypeEnabled(r.u8() % 4, what & 2);
                // Without a controller the two speeds are not read, so the rest of the frame
                // decodes from earlier bytes.
                if (CInputController* controller = manager.getController(2, r.u8() % 4))
                    controller->setMotorSpeeds(r.f32(), r.f32());
                const float dt = r.f32();
                updateInputDevices(dt);
                // The check stands on the left so that it still runs after an earlier failure; it
                // looks at the values before the manager and the maps use them.
                ok = checkDevices() && ok;
                manager.updateOrClear(dt, what & 4);
                for (CInput& input : inputs) {
                    input.update(dt);
                    CInputEvent event;
                    const std::string action = "a" + std::to_string(r.u8() % 6);
                    input.takeActionEvent("g", action.c_str(), &event);
                    input.getActionChannelSum("g", action.c_str());
                    if (what & 8)
                        input.setBarrier();
                    input.setTriggerMask(r.u8());
                    input.getChannel(channelName(r));
                    input.wasPressed(channelName(r), what & 16);
                }
            }
        }
        closeInputDevices();
        ti::reset();
        // Decoding comes first in the condition, so it is exercised even when a channel check has
        // failed.
        return decodeGamerId(r.rest(), r.restSize()) && ok;
    }

private:
    // Channels stay finite: shaped sticks within 1, buttons 0 or 1.
    static bool checkDevices()
    {
        paInputDevice* devices[kMaxInputDevices];
        const int32_t count = getInputDevices(devices, kMaxInputDevices);
        for (int32_t i = 0; i < count; ++i) {
            // Just pads are held to the range; channels of other device types are not looked at.
            if (devices[i]->getType() != paInputDevice::kPad)
                continue;
            for (int32_t c = 0; c < devices[i]->getChannelCount(); ++c) {
                const float v = devices[i]->getValue(c);
                // Written as a negated range so that NaN, for which both comparisons are false,
                // fails too. The extra 0.0001 allows for rounding.
                if (!(v >= -1.0001f && v <= 1.0001f))
                    return false;
            }
        }
        return true;
    }

    bool decodeGamerId(const uint8_t* data, size_t size)
    {
        if (size > 64)
            size = 64;
        const paLuaCurrentState current(L);
        const int top = lua_gettop(L);
        paMessageBuffer* buffer = paMessageBuffer::makeForReading(data, int32_t(size));
        bool ok = true;
        {
            // The stream and serialiser work on the buffer, so this block ends them before it is
            // destroyed.
            paRangeCoderStream stream(buffer);
            paSerialiser s(&stream, &marshaller, stream.mode());
            paMarshalContext context{L, &marshaller, &s, s.mode(), 0, 1000, {}};
            if (codeGamerIdValue(context)) {
                // What a peer's block gives is always one of the factory's objects.
                const GamerId* id = static_cast<const GamerId*>(luaToClassInstance(L, &g_GamerIdClassInfo, -1));
                // Comparing pointers shows that the decoder handed back the factory's own object
                // and not an equal copy. Success must leave exactly one value on the Lua stack,
                // failure none.
                ok = id && CGamerIdFactory::instance()->get(id->getParticipantId(), id->getLocalGamerIndex()) == id &&
                     lua_gettop(L) == top + 1;
            } else {
                ok = lua_gettop(L) == top;
            }
        }
        paMessageBuffer::destroy(buffer);
        // Restores the stack whatever the decoder left, so a failed input cannot shift the next
        // one's checks.
        lua_settop(L, top);
        return ok;
    }

    lua_State* L = nullptr;
    CMarshaller marshaller;
};

} // namespace inputfuzz
