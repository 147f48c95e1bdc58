/*
 * Starts a program in a child process with its output sent to two files in the working directory,
 * then waits for it and reads those files back. StartTool forks and prepares the child, FinishTool
 * collects the result, and RunTool joins the two. Each StartTool needs one FinishTool, which reaps
 * the child and deletes the files. Runs in the same directory must not overlap, because they share
 * the file names.
 */
#include "tests/render/run_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

// The child enters cwd before it opens the output files and executes the program, so cwd must be
// absolute, and a relative program path is resolved from cwd.
RunningTool StartTool(const std::vector<std::string>& args, const std::string& cwd,
                      const Environment& env, const std::string& program) {
    const std::string tool = program.empty() ? RENDER_TOOL : program;
    const std::string outPath = cwd + "/.tool-stdout", errPath = cwd + "/.tool-stderr";
    std::vector<std::string> argStrings = {tool};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argStrings, which must not grow from here on. The null pointer
    // added afterwards ends the list for execv.
    for (std::string& a : argStrings) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    RunningTool running;
    running.outPath = outPath;
    running.errPath = errPath;
    pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the exit handlers and stdio buffers copied from the test process. Status 126
        // means the setup failed, 127 that the program could not be executed.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // As from a terminal, whatever the test runner ignores (a background
        // shell ignores SIGINT).
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        // A signal mask survives fork and exec, so a signal blocked in the test runner would
        // otherwise stay blocked in the tool.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const char* name :
             {"GLINTFX_LIBRARY", "FAKE_GLINTFX_LOG", "FAKE_GLINTFX_FAIL", "FAKE_GLINTFX_STATUS",
              "FAKE_GLINTFX_FAIL_FRAME", "FAKE_GLINTFX_DELAY_MS"}) {
            unsetenv(name);
        }
        // Applied after the removals above, so a test can set those same variables itself.
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    // If fork failed this is -1, and FinishTool then returns the default result.
    running.pid = pid;
    return running;
}

// Blocks until the child ends. A child killed by a signal leaves status at -1, but its output is
// still returned.
ToolResult FinishTool(const RunningTool& running) {
    ToolResult result;
    if (running.pid < 0) return result;
    int status = 0;
    struct rusage usage = {};
    if (wait4(running.pid, &status, 0, &usage) == running.pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.maxResidentKiB = usage.ru_maxrss;
    // Read after the wait, when the child has finished writing.
    result.out = ReadFile(running.outPath);
    result.err = ReadFile(running.errPath);
    unlink(running.outPath.c_str());
    unlink(running.errPath.c_str());
    return result;
}

ToolResult RunTool(const std::vector<std::string>& args, const std::string& cwd,
                   const Environment& env, const std::string& program) {
    return FinishTool(StartTool(args, cwd, env, program));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A final newline adds no extra line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Describe(const std::vector<std::string>& args, const ToolResult& r) {
    std::string s = "glintfx-render";
    for (const std::string& a : args) s += " " + a;
    return s + "\n  status " + std::to_string(r.status) + "\n  stdout: " + r.out +
           "\n  stderr: " + r.err;
}
