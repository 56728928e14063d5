/*
 * Opens documents through xdg-open and finds the running program's folder. shellOpen records and
 * logs the path under the mutex, then lets go of it before startDetached launches the handler.
 * ShellRecord works on the list behind the global pointer, which its constructor and destructor
 * set and clear.
 */
#include "platform/sys/shell.h"

#include "platform/sys/process.h"
#include "platform/sys/shell_testing.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace plat {

namespace {

pthread_mutex_t g_shellMutex = PTHREAD_MUTEX_INITIALIZER;
std::vector<std::string>* g_shellRecord = nullptr; // set while a ShellRecord exists

} // namespace

ShellResult shellOpen(const char* path)
{
    if (!path)
        path = "";
    const bool start = programStartingEnabled();
    pthread_mutex_lock(&g_shellMutex);
    if (g_shellRecord)
        g_shellRecord->push_back(path);
    fprintf(stderr, "[shell] open %s%s\n", path, start ? "" : " (not started: headless)");
    pthread_mutex_unlock(&g_shellMutex);
    if (!start)
        return ShellResult::Logged;

    char program[] = "xdg-open";
    // The bare program name needs the PATH search that startDetached is asked for below.
    char* argv[] = {program, const_cast<char*>(path), nullptr};
    if (!startDetached(argv, true))
        return ShellResult::Failed;
    return ShellResult::Started;
}

bool programFolder(char* out, size_t size)
{
    char path[4096];
    // readlink adds no terminator, so one byte is kept back for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = 0;
    char* slash = strrchr(path, '/');
    if (!slash)
        return false;
    *slash = 0;
    // For "/opt/app/run" the folder is "/opt/app": length 8, so out needs 9 bytes. A program
    // directly under the root gives an empty string.
    const size_t length = size_t(slash - path);
    if (length + 1 > size)
        return false;
    memcpy(out, path, length + 1);
    return true;
}

namespace testing {

ShellRecord::ShellRecord()
{
    pthread_mutex_lock(&g_shellMutex);
    delete g_shellRecord;
    g_shellRecord = new std::vector<std::string>;
    pthread_mutex_unlock(&g_shellMutex);
}

ShellRecord::~ShellRecord()
{
    pthread_mutex_lock(&g_shellMutex);
    delete g_shellRecord;
    g_shellRecord = nullptr;
    pthread_mutex_unlock(&g_shellMutex);
}

std::vector<std::string> ShellRecord::opened() const
{
    pthread_mutex_lock(&g_shellMutex);
    std::vector<std::string> copy = *g_shellRecord;
    pthread_mutex_unlock(&g_shellMutex);
    return copy;
}

} // namespace testing

} // namespace plat
