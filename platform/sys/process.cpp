/*
 * Starts programs through posix_spawn and looks for running ones by name in /proc. spawnProcess
 * checks, records and logs a request, then, if starting is enabled, hands an argument vector to
 * startDetached, which leaves the child to a detached waiting thread. An installed SpawnRecord
 * replaces the process list for isProcessRunning, but it does not stop spawnProcess from starting
 * programs. One mutex guards the record and keeps the pieces of a log line together.
 */
#include "platform/sys/process.h"
#include "platform/sys/process_testing.h"

#include <dirent.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace plat {

namespace {

// Sizes the argument array in spawnProcess: 16 arguments, the path and the closing null make 18
// slots.
constexpr int32_t kMaxArguments = 16;

struct Record {
    std::vector<testing::SpawnRequest> spawned;
    std::vector<std::string> running;
};

pthread_mutex_t g_processMutex = PTHREAD_MUTEX_INITIALIZER;
Record* g_record = nullptr; // set while a SpawnRecord exists

// Thread body that collects one child's exit status, which is dropped; without the wait the ended
// child would stay a zombie. The pid travels inside the pointer value, so there is nothing to
// free.
void* reap(void* arg)
{
    const pid_t pid = pid_t(reinterpret_cast<intptr_t>(arg));
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// Lowers only name, so part must be in lower case already: "term" is found in "XTerm", "Term" is
// not. An empty part matches any name. Characters past the first 255 are ignored.
bool containsLower(const char* name, const char* part)
{
    char lower[256];
    size_t i = 0;
    for (; name[i] && i + 1 < sizeof lower; ++i)
        lower[i] = char(tolower(static_cast<unsigned char>(name[i])));
    lower[i] = 0;
    return strstr(lower, part) != nullptr;
}

} // namespace

SpawnResult spawnProcess(const char* path, const char* const* arguments, int32_t argumentCount)
{
    // Refused requests return before the record and the log, so they leave no trace in either.
    if (!path || !*path || argumentCount < 0 || argumentCount > kMaxArguments)
        return SpawnResult::Failed;
    // Read once, so that the log line and the action below agree.
    const bool start = programStartingEnabled();
    pthread_mutex_lock(&g_processMutex);
    if (g_record) {
        testing::SpawnRequest request{path, {}};
        for (int32_t i = 0; i < argumentCount; ++i)
            request.arguments.push_back(arguments[i] ? arguments[i] : "");
        g_record->spawned.push_back(request);
    }
    fprintf(stderr, "[process] start %s", path);
    for (int32_t i = 0; i < argumentCount; ++i)
        fprintf(stderr, " \"%s\"", arguments[i] ? arguments[i] : "");
    fprintf(stderr, "%s\n", start ? "" : " (not started: headless)");
    pthread_mutex_unlock(&g_processMutex);
    if (!start)
        return SpawnResult::Logged;

    char* argv[kMaxArguments + 2];
    argv[0] = const_cast<char*>(path);
    // A null argument becomes "", since a null inside the vector would end it early. Two arguments
    // fill slots 1 and 2, and slot 3 takes the closing null.
    for (int32_t i = 0; i < argumentCount; ++i)
        argv[i + 1] = const_cast<char*>(arguments[i] ? arguments[i] : "");
    argv[argumentCount + 1] = nullptr;
    if (!startDetached(argv, false))
        return SpawnResult::Failed;
    return SpawnResult::Started;
}

bool programStartingEnabled()
{
    const char* mode = getenv("TV_SHELL");
    return mode && strcmp(mode, "exec") == 0;
}

bool startDetached(char* const* argv, bool searchPath)
{
    pid_t pid;
    // Both calls return the error number instead of setting errno. With no file actions given, the
    // child inherits descriptors that are not close-on-exec.
    const int failed = searchPath ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ)
                                  : posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ);
    if (failed != 0)
        return false;
    pthread_t reaper;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nobody joins the thread, so it must be detached for its resources to be freed when it ends.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Waiting here instead could block the caller for the program's whole life.
    if (pthread_create(&reaper, &attributes, reap, reinterpret_cast<void*>(intptr_t(pid))) != 0)
        fprintf(stderr, "[process] %s will not be reaped\n", argv[0]);
    pthread_attr_destroy(&attributes);
    return true;
}

bool isProcessRunning(const char* namePart)
{
    if (!namePart)
        return false;
    pthread_mutex_lock(&g_processMutex);
    // With a record installed /proc is not read at all, and an empty list means nothing is
    // running.
    if (g_record) {
        bool found = false;
        for (const std::string& name : g_record->running)
            found = found || containsLower(name.c_str(), namePart);
        pthread_mutex_unlock(&g_processMutex);
        return found;
    }
    pthread_mutex_unlock(&g_processMutex);

    DIR* folder = opendir("/proc");
    if (!folder)
        return false;
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(folder);
        if (!entry)
            break;
        // Process folders are named by pid; this skips entries such as "self" and "meminfo".
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        char path[64];
        snprintf(path, sizeof path, "/proc/%.20s/comm", entry->d_name);
        FILE* file = fopen(path, "r");
        if (!file)
            continue; // gone meanwhile
        char name[64] = "";
        if (fgets(name, sizeof name, file)) {
            // The kernel ends the name with a newline and cuts it to 15 characters, so a longer
            // namePart finds no ordinary program here.
            name[strcspn(name, "\n")] = 0;
            found = containsLower(name, namePart);
        }
        fclose(file);
    }
    closedir(folder);
    return found;
}

namespace testing {

SpawnRecord::SpawnRecord()
{
    pthread_mutex_lock(&g_processMutex);
    delete g_record;
    g_record = new Record;
    pthread_mutex_unlock(&g_processMutex);
}

SpawnRecord::~SpawnRecord()
{
    pthread_mutex_lock(&g_processMutex);
    delete g_record;
    g_record = nullptr;
    pthread_mutex_unlock(&g_processMutex);
}

std::vector<SpawnRequest> SpawnRecord::spawned() const
{
    pthread_mutex_lock(&g_processMutex);
    std::vector<SpawnRequest> copy = g_record->spawned;
    pthread_mutex_unlock(&g_processMutex);
    return copy;
}

void SpawnRecord::setRunningProcesses(const std::vector<std::string>& names)
{
    pthread_mutex_lock(&g_processMutex);
    // Replaces the earlier list instead of adding to it.
    g_record->running = names;
    pthread_mutex_unlock(&g_processMutex);
}

} // namespace testing

} // namespace plat
