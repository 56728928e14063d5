#pragma once
// Developer user-interface pieces: popup menus, modeless dialogs made from
// templates, the open/save file dialog and the console. There is no desktop
// to show them on: a menu answers the id a test queued (0, dismissed,
// otherwise), a dialog exists only for a template a test registered and
// receives the events a test injects, the file dialog answers a queued path
// (empty, cancelled, otherwise) and the console is the process's own
// standard input and output. devui_testing.h holds the test hooks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::devui {

class PopupMenu;

// One entry of a popup menu: an item (id, label), a separator, or a submenu.
// A menu shares its submenus, so one lives while any menu shows it.
struct MenuEntry {
    enum class Kind : uint8_t { Item, Separator, Submenu };
    Kind kind = Kind::Item;
    uint32_t id = 0;
    std::string label;
    std::shared_ptr<PopupMenu> submenu;
};

class PopupMenu {
public:
    PopupMenu() = default;
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    void appendItem(uint32_t id, const char* label);
    void appendSeparator();
    void appendSubmenu(std::shared_ptr<PopupMenu> submenu, const char* label);
    const std::vector<MenuEntry>& entries() const { return m_entries; }

    // Shows the menu at a screen position until a choice; answers the chosen
    // id, 0 when dismissed.
    uint32_t track(int32_t x, int32_t y);

private:
    std::vector<MenuEntry> m_entries;
};

// The mouse cursor's show count (shown while it is 0 or more); answers the
// new count.
int32_t showCursor(bool show);
int32_t cursorShowCount();

// ---- dialogs ----------------------------------------------------------------------

// A control's state as the dialog keeps it.
struct DialogControl {
    std::string text;
    bool checked = false;
    bool visible = true;
    std::vector<std::string> items; // combo or list box lines
    int32_t selection = -1;         // -1: none
    int32_t scrollMin = 0, scrollMax = 0, scrollPosition = 0;
};

// The messages a dialog's procedure receives.
enum class DialogMessageKind : uint8_t { Init, SetText, Command, HorizontalScroll, Other };
struct DialogMessage {
    DialogMessageKind kind = DialogMessageKind::Other;
    int32_t controlId = 0;
    int32_t code = 0; // command: notification code; scroll: the scroll code
    int32_t position = 0;
};
// The scroll code of the end of a scroll.
constexpr int32_t kScrollEnd = 8;
// The cancel button's control id.
constexpr int32_t kCancelId = 2;

class Dialog;
using DialogProcedure = bool (*)(Dialog* dialog, const DialogMessage& message, void* user);

class Dialog {
public:
    // Null when no template has the id.
    static Dialog* create(int32_t templateId, DialogProcedure procedure, void* user);
    // A dialog destroyed from inside its own procedure goes when the
    // procedure returns; it receives nothing more.
    static void destroy(Dialog* dialog);

    void show() { m_visible = true; }
    void hide() { m_visible = false; }
    bool isVisible() const { return m_visible; }
    // Ends the dialog: hidden, and no further events reach it.
    void end() { m_ended = true, m_visible = false; }
    bool isEnded() const { return m_ended; }
    void setFocus(int32_t controlId) { m_focus = controlId; }
    int32_t focus() const { return m_focus; }
    // Null for an id the template does not hold.
    DialogControl* control(int32_t controlId);

    // Runs the procedure with a message, as the message pump would; answers
    // what the procedure answered (false for an ended dialog).
    bool deliver(const DialogMessage& message);

private:
    Dialog() = default;
    struct Slot {
        int32_t id;
        DialogControl control;
    };
    std::vector<Slot> m_controls;
    DialogProcedure m_procedure = nullptr;
    void* m_user = nullptr;
    int32_t m_focus = 0;
    bool m_visible = false;
    bool m_ended = false;
    int32_t m_delivering = 0;
    bool m_destroyPending = false;
};

// ---- file dialog and console --------------------------------------------------------

// The chosen path, empty when cancelled.
std::string fileDialog(const char* filter, bool save);
// Attaches a console to standard input and output; with no desktop the
// process's own streams are the console already.
bool openConsole();

} // namespace plat::devui
