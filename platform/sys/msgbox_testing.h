#pragma once
// Test hook for message boxes: scripted answers and a record of the boxes
// shown while a MessageBoxScript exists (one at a time).
#include "platform/sys/msgbox.h"

#include <string>
#include <vector>

namespace plat::testing {

struct ShownMessageBox {
    std::string caption;
    std::string text;
    MsgBoxButtons buttons;
    MsgBoxIcon icon;
    MsgBoxResult answer;
};

class MessageBoxScript {
public:
    MessageBoxScript();
    ~MessageBoxScript();
    MessageBoxScript(const MessageBoxScript&) = delete;
    MessageBoxScript& operator=(const MessageBoxScript&) = delete;

    // Queues the answer for the next box. An answer that is not one of that
    // box's buttons is dropped and the policy answer used instead.
    void answer(MsgBoxResult result);
    // The boxes shown so far, oldest first.
    std::vector<ShownMessageBox> shown() const;
    // Answers queued but not yet used.
    size_t pendingAnswers() const;
};

} // namespace plat::testing
