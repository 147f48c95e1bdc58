#include "tools/glintfx-render/signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace glint::render {
namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Plain C storage: the handler reads it without any library call.
char** g_files = nullptr;
size_t g_count = 0;
size_t g_capacity = 0;
volatile pid_t g_child = -1;

void OnSignal(int signal) {
    const pid_t child = g_child;
    if (child > 0) {
        // FFmpeg may still create its file; it must be gone before the unlink.
        kill(child, SIGKILL);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (size_t i = 0; i < g_count; ++i) unlink(g_files[i]);
    _exit(128 + signal);
}

sigset_t CleanupSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

void InstallSignalCleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    action.sa_mask = CleanupSignals();  // one cleanup at a time
    for (int s : kSignals) {
        struct sigaction old;
        // A signal ignored by whoever started the tool (nohup) stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

SignalsBlocked::SignalsBlocked() {
    sigset_t set = CleanupSignals();
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SignalsBlocked::~SignalsBlocked() {
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void AddTemporaryFile(const std::string& path) {
    if (g_count == g_capacity) {
        const size_t capacity = g_capacity == 0 ? 16 : 2 * g_capacity;
        void* grown = std::realloc(g_files, capacity * sizeof(char*));
        if (grown == nullptr) throw std::bad_alloc();
        g_files = static_cast<char**>(grown);
        g_capacity = capacity;
    }
    char* copy = strdup(path.c_str());
    if (copy == nullptr) throw std::bad_alloc();
    g_files[g_count++] = copy;
}

void ForgetTemporaryFiles() {
    for (size_t i = 0; i < g_count; ++i) std::free(g_files[i]);
    g_count = 0;
}

void SetChildProcess(pid_t child) {
    g_child = child;
}

}  // namespace glint::render
