// The display settings, the mode list, the window's shape and messages, and
// presenting and resetting its device.
#include "engine/render/device/paDeviceResetListener.h"
#include "engine/render/display/paDisplayModeList.h"
#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/types/PDataType.h"
#include "platform/sys/msgbox_testing.h"
#include "platform/win/cursor.h"
#include "tests/engine/render/window_fixture.h"

#include <string>

namespace windowtest {
namespace {

namespace win = plat::win;
namespace gfx = plat::gfx;

// The desktop's shape picks between two sizes for mode 5: 1024 / 768 is 1.33, not wide, and gives
// 1280x1024, while 1920 / 1080 is 1.78 and gives 1280x720. Mode 12 is judged by the custom size
// instead: 1400 / 1000 is wide on a 1024x768 desktop, and 1399 / 1000 is not wide on a 1920x1080
// one.
TEST(DisplayInfo, Table)
{
    struct Case {
        int desktopWidth, desktopHeight;
        uint32_t mode;
        int32_t customWidth, customHeight; // mode 12, or the window size mode 11 keeps
        bool wide;
        int32_t width, height, outputWidth, outputHeight;
    } cases[] = {
        {1920, 1080, 0, 0, 0, true, 1920, 1080, 1920, 1080},
        {1280, 1024, 0, 0, 0, false, 1280, 1024, 1280, 1024}, // 1.25 is no wide screen
        {1024, 768, 5, 0, 0, false, 1280, 1024, 1280, 720},
        {1920, 1080, 5, 0, 0, true, 1280, 720, 1280, 720},
        {1024, 768, 1, 0, 0, false, 800, 600, 720, 480},
        {1920, 1080, 3, 0, 0, true, 720, 576, 720, 576},
        {1024, 768, 10, 0, 0, false, 1280, 1024, 1920, 1080},
        {1920, 1080, 11, 1000, 500, true, 1000, 500, 1280, 720},
        {1024, 768, 12, 1400, 1000, true, 1400, 1000, 1400, 1000}, // exactly 1.4 counts as wide
        {1920, 1080, 12, 1399, 1000, false, 1399, 1000, 1399, 1000},
    };
    for (const Case& c : cases) {
        // The desktop size has to be in place before the info is made and updated, since mode 0
        // takes its width and height from it.
        win::testing::setScreenSize(c.desktopWidth, c.desktopHeight);
        CDisplayInfo info = c.mode == 0 ? CDisplayInfo() : CDisplayInfo(c.customWidth, c.customHeight);
        info.mode = c.mode;
        info.update();
        const std::string what = std::to_string(c.desktopWidth) + "x" + std::to_string(c.desktopHeight) + " mode " +
                                 std::to_string(c.mode);
        EXPECT_EQ(info.wideScreen, c.wide) << what;
        EXPECT_EQ(info.width, c.width) << what;
        EXPECT_EQ(info.height, c.height) << what;
        EXPECT_EQ(info.outputWidth, c.outputWidth) << what;
        EXPECT_EQ(info.outputHeight, c.outputHeight) << what;
    }
    win::testing::resetDisplay();
    const CDisplayInfo defaults;
    EXPECT_EQ(defaults.mode, 0u);
    EXPECT_TRUE(defaults.vsync && defaults.fullScreen && defaults.resizable && !defaults.borderless);
}

// Eight modes go in and five sizes come out. The 50 Hz 1280x720 repeats a size already listed, and
// 3840x2160 and 800x480 are left out. The 16-bit 1024x768 stays, so that colour depth does not
// drop a mode, and the order is that of enumeration, not of size.
TEST(DisplayModes, EachUsableSizeOnceInTheOrderMet)
{
    const win::DisplayModeInfo modes[] = {
        {1280, 720, 32, 60}, {1280, 720, 32, 50}, {3840, 2160, 32, 60}, {800, 480, 32, 60},
        {1024, 768, 16, 60}, {1920, 1080, 32, 60}, {1600, 900, 32, 60}, {1366, 768, 32, 75},
    };
    win::testing::setDisplayModes(modes, 8);
    // The list reads the modes while it is constructed and keeps them: the display is reset on the
    // next line and the checks still see the faked ones.
    const paDisplayModeList list(win::enumDisplayMode);
    win::testing::resetDisplay();
    const paDisplaySize expected[] = {{1280, 720}, {1024, 768}, {1920, 1080}, {1600, 900}, {1366, 768}};
    ASSERT_EQ(list.getCount(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(list.get(i).width, expected[i].width) << i;
        EXPECT_EQ(list.get(i).height, expected[i].height) << i;
    }
    EXPECT_EQ(list.get(100).width, 1366); // past the end: the last
}

class WindowShape : public WindowTest {};

// The desktop is 1280x720. A mode change is asked for only when full screen is wanted without
// borderless and at another size. If it is refused, the window takes the desktop size: 1366x768
// was asked for, and 1280x720 is what the client area and back buffer get. Windowed rows are
// centred across, (1280 - 640) / 2 = 320, and placed by height as 360 - 180 - 46 = 134.
TEST_F(WindowShape, FullScreenChangesTheDisplayOnlyWhenItMust)
{
    struct Case {
        const char* what;
        bool fullScreen, borderless, resizable, refuse;
        int32_t width, height;
        int changes;           // display-mode changes asked for
        int clientWidth, clientHeight, x, y;
        uint32_t style;
    } cases[] = {
        {"full screen at another size", true, false, true, false, 1366, 768, 1, 1366, 768, 0, 0, win::kStylePopup},
        {"full screen at the desktop size", true, false, true, false, 1280, 720, 0, 1280, 720, 0, 0, win::kStylePopup},
        {"borderless full screen", true, true, true, false, 1366, 768, 0, 1280, 720, 0, 0, win::kStylePopup},
        {"refused mode change", true, false, true, true, 1366, 768, 1, 1280, 720, 0, 0, win::kStylePopup},
        // x = 640 - 400; y = 360 - 300 - 2 x 23
        {"resizable window", false, false, true, false, 800, 600, 0, 800, 600, 240, 14, win::kStyleOverlappedWindow},
        {"fixed window", false, false, false, false, 640, 360, 0, 640, 360, 320, 134,
         win::kStyleCaption | win::kStyleSysMenu | win::kStyleMinimiseBox},
    };
    for (const Case& c : cases) {
        // Resetting also starts the count of mode changes again, which is why the second row can
        // expect 0 after the first row's 1.
        win::testing::resetDisplay();
        win::testing::refuseDisplayModeChanges(c.refuse);
        CDisplayInfo info(c.width, c.height);
        info.fullScreen = c.fullScreen;
        info.borderless = c.borderless;
        info.resizable = c.resizable;
        {
            // The window lives in this inner block so that its destructor has run by the time the
            // screen width is read below.
            paWindow made;
            ASSERT_TRUE(made.create(info, "Tervalon")) << c.what;
            EXPECT_EQ(win::testing::displayModeChangeCount(), c.changes) << c.what;
            // The position starts at -1 because 0, 0 is a right answer for the full-screen rows; a
            // call that wrote nothing would otherwise pass.
            int w = 0, h = 0, x = -1, y = -1;
            win::getClientSize(made.getHandle(), &w, &h);
            win::getWindowPosition(made.getHandle(), &x, &y);
            EXPECT_EQ(w, c.clientWidth) << c.what;
            EXPECT_EQ(h, c.clientHeight) << c.what;
            EXPECT_EQ(x, c.x) << c.what;
            EXPECT_EQ(y, c.y) << c.what;
            EXPECT_EQ(win::windowStyle(made.getHandle()),
                      c.style | win::kStyleClipSiblings | win::kStyleClipChildren) << c.what;
            EXPECT_TRUE(win::isWindowVisible(made.getHandle())) << c.what;
            // The back buffer is the client area.
            EXPECT_EQ(made.getPresentParameters().backBufferWidth, uint32_t(c.clientWidth)) << c.what;
            EXPECT_EQ(made.getPresentParameters().backBufferHeight, uint32_t(c.clientHeight)) << c.what;
        }
        // The window's end puts the display's own mode back.
        EXPECT_EQ(win::systemMetric(win::SystemMetric::ScreenWidth), 1280) << c.what;
    }
}

TEST_F(WindowShape, TheDeviceIsMadeAsTheDisplaySettingsSay)
{
    for (const bool vsync : {true, false}) {
        open(640, 360, vsync);
        EXPECT_EQ(gfx::testing::behaviourFlags(device()), 0x56u);
        EXPECT_TRUE(window->canRender());
        renderer->present();
        EXPECT_EQ(gfx::testing::presentCount(device()), 1u);
        EXPECT_EQ(gfx::testing::lastPresentInterval(device()),
                  vsync ? gfx::PresentInterval::Default : gfx::PresentInterval::Immediate);
        // The renderer goes first, as it draws through the device that the window holds. Both are
        // gone before the next round opens a new pair.
        renderer.reset();
        window.reset();
    }
}

TEST_F(WindowShape, AShaderModelBelowThreeAsksAndCancelEndsStartUp)
{
    // Without a scripted answer the box counts as not agreed to: the check returns false and the
    // window is hidden. With Ok, start-up goes on with the window still visible.
    for (const bool answerOk : {false, true}) {
        open();
        // The shader versions hold the major number in the high byte and the minor in the low one:
        // 0x200 reads as 2.0 and 0x201 as 2.1 in the message. They are set after open, so
        // checkShaderModel has to read them when it is called.
        gfx::Caps caps{0x200, 0x201, gfx::kDeclAll, gfx::kStreamCount};
        window->getSystem()->setCaps(caps);
        plat::testing::MessageBoxScript boxes;
        if (answerOk)
            boxes.answer(plat::MsgBoxResult::Ok);
        EXPECT_EQ(window->checkShaderModel("Tervalon"), answerOk);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].caption, "Tervalon");
        EXPECT_NE(boxes.shown()[0].text.find("Vertex Shader Model 2.0 and\nPixel Shader Model 2.1."), std::string::npos);
        EXPECT_EQ(win::isWindowVisible(window->getHandle()), answerOk);
        renderer.reset();
        window.reset();
    }
}

TEST_F(WindowShape, NoDeviceEndsTheWindowsCreation)
{
    // The system is the window's own, so the refusal comes through the
    // headless device's rule: a window of no size gets no back buffer.
    paWindow made;
    // The script has to be in place before create, which shows its error box before it returns.
    plat::testing::MessageBoxScript boxes;
    EXPECT_FALSE(made.create("Tervalon", 0, 0));
    EXPECT_EQ(made.getDevice(), nullptr);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, "Error");
}

class WindowProc : public WindowTest {};

// The rows share one window, so flags and counts carry over from row to row. Focus and activity
// are separate: KillFocus leaves the window active, and in this table only ActivateApp changes the
// active flag and calls a callback, the first for wparam 1 and the second for 0. The screen-saver
// command is the one message here answered with 0.
TEST_F(WindowProc, MessagesSetTheFlagsAndCallTheCallbacks)
{
    open();
    int activated = 0, deactivated = 0;
    struct Counts {
        int* activated;
        int* deactivated;
    } counts{&activated, &deactivated};
    window->setActivationCallbacks([](void* user) { ++*static_cast<Counts*>(user)->activated; },
                                   [](void* user) { ++*static_cast<Counts*>(user)->deactivated; }, &counts);
    struct Step {
        win::MessageKind kind;
        uintptr_t wparam;
        intptr_t result;
        bool focused, devicesChanged, active;
        int activated, deactivated;
    } steps[] = {
        {win::MessageKind::KillFocus, 0, 1, false, false, true, 0, 0},
        {win::MessageKind::SetFocus, 0, 1, true, false, true, 0, 0},
        {win::MessageKind::ActivateApp, 0, 1, true, false, false, 0, 1},
        {win::MessageKind::ActivateApp, 1, 1, true, false, true, 1, 1},
        {win::MessageKind::DeviceChange, 0, 1, true, true, true, 1, 1},
        {win::MessageKind::SysCommand, win::kSysCommandScreenSave, 0, true, true, true, 1, 1},
        {win::MessageKind::Paint, 0, 1, true, true, true, 1, 1},
        {win::MessageKind::Size, 0, 1, true, true, true, 1, 1},
        {win::MessageKind::Destroy, 0, 1, true, true, true, 1, 1},
    };
    for (const Step& s : steps) {
        // The message goes through the queue and is taken off again in the same round, so the
        // result and flags checked belong to this row.
        ASSERT_TRUE(win::postMessage(window->getHandle(), s.kind, s.wparam, 0));
        win::Message msg;
        ASSERT_TRUE(win::peekMessage(msg));
        EXPECT_EQ(win::dispatchMessage(msg), s.result) << int(s.kind);
        EXPECT_EQ(window->hasFocus(), s.focused) << int(s.kind);
        EXPECT_EQ(window->devicesChanged(), s.devicesChanged) << int(s.kind);
        EXPECT_EQ(window->isActive(), s.active) << int(s.kind);
        EXPECT_EQ(activated, s.activated) << int(s.kind);
        EXPECT_EQ(deactivated, s.deactivated) << int(s.kind);
    }
    // Close asks the loop to quit and gives up the class; the window stays.
    ASSERT_TRUE(win::isWindowClassRegistered(paWindow::kClassName));
    win::testing::close();
    win::Message msg;
    ASSERT_TRUE(win::peekMessage(msg));
    EXPECT_EQ(win::dispatchMessage(msg), 1);
    EXPECT_FALSE(win::isWindowClassRegistered(paWindow::kClassName));
    ASSERT_TRUE(win::peekMessage(msg));
    EXPECT_EQ(msg.kind, win::MessageKind::Quit);
    EXPECT_NE(window->getHandle(), nullptr);
}

TEST_F(WindowProc, BlinkFlashesUntilForegroundAndTheCursorCountMoves)
{
    open();
    const int flashes = win::testing::flashCount();
    window->blink();
    EXPECT_EQ(win::testing::flashCount(), flashes + 1);
    EXPECT_EQ(win::testing::lastFlashFlags(), 14u);
    EXPECT_EQ(win::testing::lastFlashCount(), 2147483647u);
    // showCursor returns the count after its change, so one less is the count before it, and the
    // hide below undoes the step. Starting from 0: the window's hide gives -1 and the show that
    // probes it returns 0; the window's show gives 1 and the hide that probes it returns 0. The
    // count ends where it began.
    const int before = plat::showCursor(true) - 1;
    plat::showCursor(false);
    window->showMouseCursor(false);
    EXPECT_EQ(plat::showCursor(true), before);
    window->showMouseCursor(true);
    EXPECT_EQ(plat::showCursor(false), before);
}

// Records the order of the callbacks and whether the immediate instance's
// scene objects existed then; one listener may destroy itself when lost.
struct ResetLog {
    std::vector<std::string> lines;
};

class LoggingListener : public paDeviceResetListener {
public:
    // Construction alone registers a listener, as the listener counts in the tests show. One made
    // with destroySelfWhenLost must come from new and must not be deleted by anyone else.
    LoggingListener(ResetLog* log, const char* name, bool destroySelfWhenLost = false)
        : m_log(log), m_name(name), m_destroySelf(destroySelfWhenLost)
    {
    }
    void onDeviceLost() override
    {
        // The line is written before the delete, since no member may be touched after it.
        m_log->lines.push_back(m_name + " lost" + immediateState());
        if (m_destroySelf)
            delete this;
    }
    void onDeviceReset() override { m_log->lines.push_back(m_name + " reset" + immediateState()); }

private:
    // Looks up the immediate instance's scene database by name, so the text tells whether it
    // existed at the moment of the call. A lost line with no suffix means it was still there.
    static std::string immediateState() { return PDatabase::findByName("resetQuads") ? "" : " (released)"; }

    ResetLog* m_log;
    std::string m_name;
    bool m_destroySelf;
};

// Holds a dynamic (default-pool) buffer, let go of around the reset as a
// listener must.
class BufferListener : public paDeviceResetListener {
public:
    explicit BufferListener(gfx::Device* device) : m_device(device) { make(); }
    ~BufferListener() override { drop(); }
    void onDeviceLost() override { drop(); }
    void onDeviceReset() override { make(); }
    gfx::VertexBuffer* buffer = nullptr;

private:
    void make() { m_device->createVertexBuffer(64, gfx::kUsageDynamic, gfx::Pool::Default, &buffer); }
    // Clearing the pointer makes a second call do nothing, as when the destructor runs after
    // onDeviceLost. The release has to happen here, because make overwrites the pointer.
    void drop()
    {
        if (buffer)
            buffer->release();
        buffer = nullptr;
    }
    gfx::Device* m_device;
};

// A listener that, when lost, destroys the listener at another place of
// the walk (its own included).
class DestroyingListener : public paDeviceResetListener {
public:
    DestroyingListener(std::vector<std::string>* log, std::vector<DestroyingListener*>* all, int32_t self,
                       int32_t victim)
        : m_log(log), m_all(all), m_self(self), m_victim(victim)
    {
    }
    void onDeviceLost() override
    {
        m_log->push_back("lost " + std::to_string(m_self));
        // The slot is cleared before the delete, so the table holds no dead listener and the
        // test's closing loop does not delete it twice. When victim is this, nothing of the object
        // is used afterwards.
        if (m_victim >= 0 && (*m_all)[size_t(m_victim)]) {
            DestroyingListener* victim = (*m_all)[size_t(m_victim)];
            (*m_all)[size_t(m_victim)] = nullptr;
            delete victim; // may be this
        }
    }
    void onDeviceReset() override { m_log->push_back("reset " + std::to_string(m_self)); }

private:
    std::vector<std::string>* m_log;
    std::vector<DestroyingListener*>* m_all;
    int32_t m_self;
    int32_t m_victim;
};

// The walk has to skip a listener destroyed before its turn and go on past one destroyed during
// it. When 0 destroys 1, there is no "lost 1" line and 2 is still called. When 2 destroys 0, all
// three lost lines are there and only the reset line of 0 is gone.
TEST(DeviceResetListeners, AListenerMayDestroyItselfOrAnotherInsideTheWalk)
{
    struct Row {
        const char* what;
        int32_t killer; // of listeners 0, 1, 2
        int32_t victim;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"itself", 1, 1, {"lost 0", "lost 1", "lost 2", "reset 0", "reset 2"}},
        {"the next", 0, 1, {"lost 0", "lost 2", "reset 0", "reset 2"}},
        {"the last, from the first", 0, 2, {"lost 0", "lost 1", "reset 0", "reset 1"}},
        {"an earlier one", 2, 0, {"lost 0", "lost 1", "lost 2", "reset 1", "reset 2"}},
    };
    for (const Row& row : rows) {
        const int32_t before = deviceResetListenerCount();
        std::vector<std::string> log;
        std::vector<DestroyingListener*> all(3, nullptr);
        for (int32_t i = 0; i < 3; ++i)
            all[size_t(i)] = new DestroyingListener(&log, &all, i, i == row.killer ? row.victim : -1);
        notifyDeviceLost();
        notifyDeviceReset();
        EXPECT_EQ(log, row.lines) << row.what;
        EXPECT_EQ(deviceResetListenerCount(), before + 2) << row.what;
        for (DestroyingListener* listener : all)
            delete listener;
    }
}

class DeviceReset : public WindowTest {};

TEST_F(DeviceReset, InjectedLoss)
{
    open();
    ResetLog log;
    const int32_t listenersBefore = deviceResetListenerCount();
    auto* first = new LoggingListener(&log, "first");
    // Its pointer is not kept, because this one deletes itself in onDeviceLost; first and third
    // are deleted at the end.
    new LoggingListener(&log, "second", true);
    auto* third = new LoggingListener(&log, "third");
    BufferListener buffers(device());
    paImmediateRenderInstance immediate(renderer->getBackEnd(), "resetQuads", 64);
    ASSERT_TRUE(immediate.isBuilt());
    // Its dynamic buffers exist on the device: the reset must see them go.
    const float white[4] = {1, 1, 1, 1};
    immediate.setColour(white);
    immediate.begin(nullptr, paImmediateRenderInstance::kQuads, 4);
    for (int i = 0; i < 4; ++i)
        immediate.addVertex(float(i), 0, 0);
    immediate.end();

    // As the calls below show, the loss comes with the second present, and two canRender calls are
    // then refused before the device can be reset. The third call does the reset itself and
    // answers true.
    gfx::testing::scheduleLoss(device(), 2, 2);
    EXPECT_TRUE(window->canRender());
    renderer->present();
    EXPECT_TRUE(window->canRender());
    renderer->present(); // lost from here
    EXPECT_FALSE(window->canRender());
    EXPECT_FALSE(window->canRender());
    EXPECT_TRUE(log.lines.empty()) << "nothing is released while the device is only lost";
    EXPECT_TRUE(window->canRender()); // can be reset: reset here
    EXPECT_FALSE(window->hasResetFailed());
    EXPECT_EQ(gfx::testing::resetCount(device()), 1u);
    // The immediate instances let go after the listeners and are built again
    // after them.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"first lost", "second lost", "third lost", "first reset (released)",
                                                   "third reset (released)"}));
    // Four listeners were made above, buffers among them, and second is gone: 3 more than before.
    // The immediate instance does not count as one.
    EXPECT_EQ(deviceResetListenerCount(), listenersBefore + 3);
    EXPECT_NE(buffers.buffer, nullptr);
    // Rebuilt with the same name and capacity; its batches draw again.
    EXPECT_TRUE(immediate.isBuilt());
    EXPECT_STREQ(immediate.getName(), "resetQuads");
    EXPECT_EQ(immediate.getCapacity(), 64u);
    immediate.begin(nullptr, paImmediateRenderInstance::kQuads, 4);
    for (int i = 0; i < 4; ++i)
        immediate.addVertex(float(i), 1, 0);
    immediate.end();
    renderer->present();
    EXPECT_EQ(gfx::testing::presentCount(device()), 3u);
    delete first;
    delete third;
}

// Two ways to the same end: a default-pool buffer still alive at the reset, or a device told to
// fail its resets. Only the first breaks a device rule, so only it leaves a violation.
TEST_F(DeviceReset, ALiveDefaultPoolResourceOrAFailingResetEndsTheProgram)
{
    for (const bool forgotten : {true, false}) {
        open();
        std::vector<gfx::Violation> violations;
        device()->tracker().setHandler(tvtest::collectDeviceRule, &violations);
        gfx::VertexBuffer* kept = nullptr;
        if (forgotten)
            ASSERT_EQ(device()->createVertexBuffer(64, gfx::kUsageDynamic, gfx::Pool::Default, &kept), gfx::Result::Ok);
        else
            gfx::testing::failResets(device(), true);
        // With 0 the device can be reset at once, so the first canRender below already tries the
        // reset, with no refused calls before it.
        gfx::testing::loseDevice(device(), 0);
        EXPECT_FALSE(window->canRender()) << forgotten;
        EXPECT_TRUE(window->hasResetFailed()) << forgotten;
        EXPECT_FALSE(window->canRender()) << "a failed reset is not tried again";
        EXPECT_EQ(violations, forgotten ? std::vector<gfx::Violation>{gfx::Violation::LiveDefaultPoolAtReset}
                                        : std::vector<gfx::Violation>{});
        if (kept)
            kept->release();
        renderer.reset();
        window.reset();
    }
}

// A scene library's dynamic data block lives in the default pool, which the
// device refuses to reset over: its platform data goes before the reset and
// comes back when next bound.
TEST_F(DeviceReset, TheSceneLibrarysDynamicDataLetsGoForTheReset)
{
    open();
    std::vector<gfx::Violation> violations;
    device()->tracker().setHandler(tvtest::collectDeviceRule, &violations);
    const uint32_t handle = PDatabase::create("resetBlocks", nullptr);
    PDatabase* db = PDatabase::find(handle);
    ASSERT_NE(db, nullptr);
    PDataBlock* block = db->createDataBlock("dynamicPositions");
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->initSingleStream(4, PDataType::get(PDataType::findByName("float3")),
                                      PRenderType::find("ScreenVertex")),
              kPOk);
    // Set before the block is first bound, as the buffer checked below has to be a dynamic one
    // from the default pool for the reset to be put to the test.
    block->setDynamic(true);
    PD3DRenderInterface* backEnd = renderer->getBackEnd();
    auto* data = static_cast<PD3DVertexBufferData*>(backEnd->getBoundData(block, nullptr));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->buffer, nullptr) << "the block holds a default-pool buffer";
    gfx::testing::loseDevice(device(), 0);
    // This call does the reset. True here and an empty violation list below together mean that the
    // block's buffer was gone by then.
    EXPECT_TRUE(window->canRender());
    EXPECT_FALSE(window->hasResetFailed());
    EXPECT_EQ(violations, std::vector<gfx::Violation>{});
    // Asked for again, because the earlier pointer belongs to platform data that was let go for
    // the reset.
    data = static_cast<PD3DVertexBufferData*>(backEnd->getBoundData(block, nullptr));
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data->buffer, nullptr) << "made again when next bound";
    PDatabase::destroy(handle);
}

TEST_F(DeviceReset, TheDefaultStateIsAppliedAgainAfterTheReset)
{
    open();
    PD3DRenderInterface* backEnd = renderer->getBackEnd();
    // Both are set away from the defaults, so that the checks below cannot pass on values that
    // were already there.
    backEnd->setBlendFunc(true, 6, 7);
    backEnd->setDepthMask(true);
    gfx::testing::loseDevice(device(), 0);
    // Cleared after the loss and before canRender, so the record holds only what is written from
    // the reset on.
    device()->recorder().clear();
    ASSERT_TRUE(window->canRender());
    // Blending went on (one, zero) and off again: the caches were forgotten,
    // so both were written to the fresh device.
    EXPECT_EQ(device()->recorder().renderWrites(gfx::RenderState::AlphaBlendEnable), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(device()->getRenderState(gfx::RenderState::SrcBlend), uint32_t(gfx::kBlendOne));
    EXPECT_EQ(device()->getRenderState(gfx::RenderState::DestBlend), uint32_t(gfx::kBlendZero));
    EXPECT_EQ(device()->getRenderState(gfx::RenderState::ZWriteEnable), 0u);
    EXPECT_EQ(device()->getRenderState(gfx::RenderState::ZEnable), 0u);
    EXPECT_EQ(device()->getRenderState(gfx::RenderState::ZFunc), uint32_t(gfx::kCmpLessEqual));
    EXPECT_EQ(device()->getRenderState(gfx::RenderState::CullMode), uint32_t(gfx::kCullClockwise));
    // And a frame draws as before.
    renderer->beginScene(true);
    renderer->endScene();
}

} // namespace
} // namespace windowtest
