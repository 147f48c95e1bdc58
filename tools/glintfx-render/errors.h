// The one failure type of the tool: a message for the user and the exit status.
#ifndef GLINTFX_RENDER_ERRORS_H
#define GLINTFX_RENDER_ERRORS_H

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace glint::render {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file, the library or an interface call failed
constexpr int kExitUsage = 2;    // a bad option or value

class ToolError : public std::runtime_error {
  public:
    ToolError(int exitStatus, const std::string& message)
        : std::runtime_error(message), exitStatus_(exitStatus) {}
    int exitStatus() const { return exitStatus_; }

  private:
    int exitStatus_;
};

inline ToolError UsageError(const std::string& message) {
    return ToolError(kExitUsage, message);
}
inline ToolError Failure(const std::string& message) {
    return ToolError(kExitFailure, message);
}

// What a failed write means, in words: a full disk is named as such.
inline std::string WriteErrorText(int error) {
    if (error == ENOSPC) return "disk full (" + std::string(std::strerror(error)) + ")";
    if (error == EDQUOT) return "disk quota exceeded (" + std::string(std::strerror(error)) + ")";
    return std::strerror(error);
}

}  // namespace glint::render

#endif
