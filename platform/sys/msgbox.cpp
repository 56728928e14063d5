/*
 * Answers message boxes without a display. A call rejects an unknown button set, starts from the
 * policy answer, lets a queued scripted answer replace it when the box has that button, then
 * records and logs the outcome. The script lives behind one global pointer, and the mutex guards
 * both the pointer and what it points to. MessageBoxScript holds no data itself: its constructor
 * installs the script, its methods work through the pointer and its destructor takes the script
 * away.
 */
#include "platform/sys/msgbox.h"
#include "platform/sys/msgbox_testing.h"

#include <pthread.h>
#include <cstdio>
#include <deque>

namespace plat {

namespace {

struct Script {
    std::deque<MsgBoxResult> answers;
    std::vector<testing::ShownMessageBox> shown;
};

pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
Script* g_script = nullptr; // set while a MessageBoxScript exists

bool isValidButtons(MsgBoxButtons buttons)
{
    // Holds while YesNoCancel is the last enumerator: it is 3, so a value of 4 cast to the enum
    // fails. A new button set added after it must move this bound.
    return uint32_t(buttons) <= uint32_t(MsgBoxButtons::YesNoCancel);
}

// Keeps a scripted answer from returning a button the box does not have. Failed belongs to no set,
// so it cannot be scripted.
bool offers(MsgBoxButtons buttons, MsgBoxResult answer)
{
    switch (buttons) {
    case MsgBoxButtons::Ok: return answer == MsgBoxResult::Ok;
    case MsgBoxButtons::OkCancel: return answer == MsgBoxResult::Ok || answer == MsgBoxResult::Cancel;
    case MsgBoxButtons::YesNo: return answer == MsgBoxResult::Yes || answer == MsgBoxResult::No;
    case MsgBoxButtons::YesNoCancel:
        return answer == MsgBoxResult::Yes || answer == MsgBoxResult::No || answer == MsgBoxResult::Cancel;
    }
    return false;
}

// Nobody can answer a headless box, so take the choice that commits to least.
MsgBoxResult policyAnswer(MsgBoxButtons buttons)
{
    switch (buttons) {
    case MsgBoxButtons::Ok: return MsgBoxResult::Ok;
    case MsgBoxButtons::OkCancel: return MsgBoxResult::Cancel;
    case MsgBoxButtons::YesNo: return MsgBoxResult::No;
    case MsgBoxButtons::YesNoCancel: return MsgBoxResult::Cancel;
    }
    return MsgBoxResult::Failed;
}

const char* buttonsName(MsgBoxButtons buttons)
{
    switch (buttons) {
    case MsgBoxButtons::Ok: return "OK";
    case MsgBoxButtons::OkCancel: return "OK/Cancel";
    case MsgBoxButtons::YesNo: return "Yes/No";
    case MsgBoxButtons::YesNoCancel: return "Yes/No/Cancel";
    }
    return "?";
}

} // namespace

const char* msgBoxResultName(MsgBoxResult result)
{
    switch (result) {
    case MsgBoxResult::Failed: return "Failed";
    case MsgBoxResult::Ok: return "OK";
    case MsgBoxResult::Cancel: return "Cancel";
    case MsgBoxResult::Yes: return "Yes";
    case MsgBoxResult::No: return "No";
    }
    return "?";
}

MsgBoxResult messageBox(const char* text, const char* caption, MsgBoxButtons buttons, MsgBoxIcon icon)
{
    if (!isValidButtons(buttons))
        return MsgBoxResult::Failed;
    // The record below builds std::string objects from both pointers, which must not be null.
    if (!text)
        text = "";
    if (!caption)
        caption = "";

    MsgBoxResult answer = policyAnswer(buttons);
    pthread_mutex_lock(&g_mutex);
    if (g_script) {
        if (!g_script->answers.empty()) {
            const MsgBoxResult scripted = g_script->answers.front();
            // Popped before the check, so an unsuitable answer is used up too: with Yes queued, an
            // OK/Cancel box drops it and returns Cancel, and the next box does not see it.
            g_script->answers.pop_front();
            if (offers(buttons, scripted))
                answer = scripted;
        }
        // Stores the answer really returned, not the scripted one, and copies both texts, so the
        // caller's buffers may go afterwards.
        g_script->shown.push_back({caption, text, buttons, icon, answer});
    }
    // One write under the lock, so that boxes from several threads do not mix.
    fprintf(stderr, "[message box] %s (%s): %s -> %s\n", caption, buttonsName(buttons), text,
            msgBoxResultName(answer));
    pthread_mutex_unlock(&g_mutex);
    return answer;
}

namespace testing {

MessageBoxScript::MessageBoxScript()
{
    pthread_mutex_lock(&g_mutex);
    delete g_script;
    g_script = new Script;
    pthread_mutex_unlock(&g_mutex);
}

MessageBoxScript::~MessageBoxScript()
{
    pthread_mutex_lock(&g_mutex);
    delete g_script;
    g_script = nullptr;
    pthread_mutex_unlock(&g_mutex);
}

void MessageBoxScript::answer(MsgBoxResult result)
{
    pthread_mutex_lock(&g_mutex);
    g_script->answers.push_back(result);
    pthread_mutex_unlock(&g_mutex);
}

std::vector<ShownMessageBox> MessageBoxScript::shown() const
{
    pthread_mutex_lock(&g_mutex);
    // Copied under the lock, so the caller can read the list while other threads show more boxes.
    std::vector<ShownMessageBox> copy = g_script->shown;
    pthread_mutex_unlock(&g_mutex);
    return copy;
}

size_t MessageBoxScript::pendingAnswers() const
{
    pthread_mutex_lock(&g_mutex);
    const size_t n = g_script->answers.size();
    pthread_mutex_unlock(&g_mutex);
    return n;
}

} // namespace testing

} // namespace plat
