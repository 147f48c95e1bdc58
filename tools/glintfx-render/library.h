// Finding libglintfx.so; the client core loads it the way any client does:
// dlopen, then the exported DllGetClassObject, the class factory and the host.
#ifndef GLINTFX_RENDER_LIBRARY_H
#define GLINTFX_RENDER_LIBRARY_H

#include <string>
#include <vector>

#include "client/server.h"

namespace glint::render {

// Where the library is looked for, in order, when neither --library nor
// $GLINTFX_LIBRARY names it: libglintfx.so next to the executable and in
// ../lib beside it, the build tree's library (when the tool was built with
// it), and last the bare name for the dynamic loader's own search.
std::vector<std::string> LibraryCandidates(const std::string& executableDir);

// The directory of the running executable, or "" when it cannot be told.
std::string ExecutableDir();

class GlintLibrary {
  public:
    // Loads `path` when it is not empty, else $GLINTFX_LIBRARY when set, else
    // the first candidate that exists. Throws a ToolError naming the file (or every candidate
    // tried).
    explicit GlintLibrary(const std::string& path);
    GlintLibrary(const GlintLibrary&) = delete;
    GlintLibrary& operator=(const GlintLibrary&) = delete;

    const std::string& path() const { return path_; }
    const client::Server& server() const { return server_; }

  private:
    void Open(const std::string& path);

    std::string path_;
    client::Server server_;
};

// The second line of --version: the report of the kernel in force from the
// library that a render would load ("kernel: automatic: avx2; ..."), or why there
// is none ("kernel: not reported by PATH", "kernel: unknown (MESSAGE)").
std::string KernelLine(const std::string& path);

}  // namespace glint::render

#endif
