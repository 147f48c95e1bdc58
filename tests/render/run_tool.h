// Runs the glintfx-render program as a child process and collects its exit
// status and output.
#ifndef GLINTFX_TESTS_RENDER_RUN_TOOL_H
#define GLINTFX_TESTS_RENDER_RUN_TOOL_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct ToolResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
    long maxResidentKiB = 0;  // the program's peak memory (maximum resident set)
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs `program` (the built tool unless given) with `args` in directory `cwd`.
// The child starts without GLINTFX_LIBRARY and the FAKE_GLINTFX_* variables,
// then gets `env`; its standard input is empty.
ToolResult RunTool(const std::vector<std::string>& args, const std::string& cwd,
                   const Environment& env = {}, const std::string& program = "");

// The same in two steps, for a test that acts while the program runs.
struct RunningTool {
    pid_t pid = -1;
    std::string outPath;
    std::string errPath;
};
RunningTool StartTool(const std::vector<std::string>& args, const std::string& cwd,
                      const Environment& env = {}, const std::string& program = "");
ToolResult FinishTool(const RunningTool& running);

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
std::vector<std::string> Lines(const std::string& text);

// For failure messages: the command line and what it printed.
std::string Describe(const std::vector<std::string>& args, const ToolResult& r);

#endif
