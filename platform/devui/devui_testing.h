#pragma once
// Test hooks of the developer user interface: menu answers, dialog
// templates and file dialog paths, each consumed in order.
#include "platform/devui/devui.h"

namespace plat::devui::testing {

// The next track answers id (0 dismisses).
void queueMenuAnswer(uint32_t id);
// The position of the last track.
void lastTrackPosition(int32_t* x, int32_t* y);
// A template with the given control ids (a template registered again is
// replaced); dialogs made from it start with empty controls.
void registerTemplate(int32_t templateId, const std::vector<int32_t>& controlIds);
// The next file dialog answers path.
void queueFilePath(const char* path);
// Forgets queued answers and templates, and resets the cursor count.
void reset();

} // namespace plat::devui::testing
