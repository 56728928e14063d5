/*
 * Answers popup menus, file pickers and dialogs without showing anything: callers queue menu ids
 * and paths through the testing functions, and they are handed out first in, first out. The
 * queues, dialog templates, cursor count and last menu position share one process-wide state
 * guarded by its mutex. A template must be registered before a dialog can be created from it; from
 * then on the dialog runs on its own copy of the control ids, with messages passing through
 * `deliver`.
 */
#include "platform/devui/devui.h"

#include "platform/devui/devui_testing.h"

#include <deque>
#include <mutex>

namespace plat::devui {
namespace {

struct Template {
    int32_t id;
    std::vector<int32_t> controls;
};

struct State {
    std::mutex lock;
    std::deque<uint32_t> menuAnswers;
    std::deque<std::string> paths;
    std::vector<Template> templates;
    int32_t cursor = 0;
    int32_t lastX = 0, lastY = 0;
};

State& state()
{
    static State s;
    return s;
}

} // namespace

void PopupMenu::appendItem(uint32_t id, const char* label)
{
    m_entries.push_back(MenuEntry{MenuEntry::Kind::Item, id, label ? label : "", nullptr});
}

void PopupMenu::appendSeparator() { m_entries.push_back(MenuEntry{MenuEntry::Kind::Separator, 0, "-", nullptr}); }

void PopupMenu::appendSubmenu(std::shared_ptr<PopupMenu> submenu, const char* label)
{
    m_entries.push_back(MenuEntry{MenuEntry::Kind::Submenu, 0, label ? label : "", std::move(submenu)});
}

// The queued id is not checked against the menu's entries. With 5 and 7 queued, three calls return
// 5, 7 and then 0; the position is recorded even when there is no answer.
uint32_t PopupMenu::track(int32_t x, int32_t y)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.lastX = x;
    s.lastY = y;
    if (s.menuAnswers.empty())
        return 0;
    const uint32_t id = s.menuAnswers.front();
    s.menuAnswers.pop_front();
    return id;
}

int32_t showCursor(bool show)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // A count, not a flag: two hides from 0 give -2, so two shows are needed to get back to 0.
    s.cursor += show ? 1 : -1;
    return s.cursor;
}

int32_t cursorShowCount()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.cursor;
}

Dialog* Dialog::create(int32_t templateId, DialogProcedure procedure, void* user)
{
    State& s = state();
    std::vector<int32_t> controls;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        const Template* found = nullptr;
        for (const Template& t : s.templates)
            if (t.id == templateId)
                found = &t;
        if (!found)
            return nullptr;
        // Copied so the lock can be dropped before Init is delivered: the procedure may call back
        // into functions that take this non-recursive mutex.
        controls = found->controls;
    }
    Dialog* dialog = new Dialog();
    dialog->m_procedure = procedure;
    dialog->m_user = user;
    for (int32_t id : controls)
        dialog->m_controls.push_back(Slot{id, DialogControl{}});
    dialog->deliver(DialogMessage{DialogMessageKind::Init, 0, 0, 0});
    return dialog;
}

void Dialog::destroy(Dialog* dialog)
{
    if (!dialog)
        return;
    // A procedure may destroy its own dialog. Deletion then waits for `deliver` to unwind, and
    // clearing the procedure makes further messages return false.
    if (dialog->m_delivering > 0) {
        dialog->m_destroyPending = true;
        dialog->m_procedure = nullptr;
        return;
    }
    delete dialog;
}

DialogControl* Dialog::control(int32_t controlId)
{
    for (Slot& slot : m_controls)
        if (slot.id == controlId)
            return &slot.control;
    return nullptr;
}

bool Dialog::deliver(const DialogMessage& message)
{
    if (m_ended || !m_procedure)
        return false;
    ++m_delivering;
    const bool answer = m_procedure(this, message, m_user);
    // Deliveries can nest, so only the outermost one deletes. `answer` is a local, still valid
    // after the delete.
    if (--m_delivering == 0 && m_destroyPending) {
        delete this;
        return answer;
    }
    return answer;
}

std::string fileDialog(const char*, bool)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.paths.empty())
        return std::string();
    std::string path = std::move(s.paths.front());
    s.paths.pop_front();
    return path;
}

bool openConsole() { return true; }

namespace testing {

void queueMenuAnswer(uint32_t id)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.menuAnswers.push_back(id);
}

void lastTrackPosition(int32_t* x, int32_t* y)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    *x = s.lastX;
    *y = s.lastY;
}

void registerTemplate(int32_t templateId, const std::vector<int32_t>& controlIds)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Replacing in place keeps ids unique; dialogs already created keep their old controls.
    for (Template& t : s.templates)
        if (t.id == templateId) {
            t.controls = controlIds;
            return;
        }
    s.templates.push_back(Template{templateId, controlIds});
}

void queueFilePath(const char* path)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.paths.push_back(path ? path : "");
}

// The last menu position survives a reset.
void reset()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.menuAnswers.clear();
    s.paths.clear();
    s.templates.clear();
    s.cursor = 0;
}

} // namespace testing
} // namespace plat::devui
