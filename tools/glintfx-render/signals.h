// What SIGINT, SIGTERM and SIGHUP do during a run: end FFmpeg, remove every
// temporary output file and exit with 128 + the signal's number, leaving
// existing outputs as they were. The handler only kills, waits and unlinks
// (async-signal-safe calls) with names prepared beforehand; the table is
// changed only with the signals blocked, and the worker threads block them
// for good, so the handler never runs while it is being changed.
#ifndef GLINTFX_RENDER_SIGNALS_H
#define GLINTFX_RENDER_SIGNALS_H

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace glint::render {

// Installs the handlers (once); done before the first temporary file exists.
void InstallSignalCleanup();

// Blocks the three signals in the calling thread while it lives.
class SignalsBlocked {
  public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  private:
    sigset_t old_;
};

// The table of files to remove; call with the signals blocked.
void AddTemporaryFile(const std::string& path);
void ForgetTemporaryFiles();
// The FFmpeg process to end first (-1: none).
void SetChildProcess(pid_t child);

}  // namespace glint::render

#endif
