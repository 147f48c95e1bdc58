// Checks every file the tool will write before anything is rendered: its
// folder exists and is writable, the file itself (when it exists) can be
// overwritten, and no two outputs, nor an output and an input, are one file.
#ifndef GLINTFX_RENDER_OUTPUTS_H
#define GLINTFX_RENDER_OUTPUTS_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tools/glintfx-render/errors.h"

namespace glint::render {

struct NamedFile {
    std::string path;
    std::string option;  // the option that names it, for messages ("--png")
};

// Throws a Failure (exit 1) "<path>: <reason>" for a path that cannot be
// written, and a UsageError (exit 2) when two outputs, or an output and an
// input, are the same file. Files are compared by their resolved folder and
// name, and by device and inode where they exist (hard links, symbolic links).
void CheckOutputFiles(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs);

// The outputs of one run, each written under a temporary name in its own
// folder ("name.tmp-XXXXXX.ext": the extension kept, so that FFmpeg picks the
// container) and renamed into place only when the whole run has succeeded. A
// failed run leaves no new file and every existing output as it was. An
// output that exists and is not a regular file (/dev/null, a FIFO) is written
// directly; a symbolic link is followed and its target replaced (a link to
// nothing is refused by CheckOutputFiles, never replaced); a file with
// other hard links is replaced by a new file, keeping its permission bits.
class PendingOutputs {
  public:
    PendingOutputs() = default;
    ~PendingOutputs();  // removes every temporary file not renamed into place
    PendingOutputs(const PendingOutputs&) = delete;
    PendingOutputs& operator=(const PendingOutputs&) = delete;

    // Creates the temporary file for `path`; throws a Failure naming `path`
    // when its folder does not take one.
    void Add(const std::string& path);
    // The name to write `path` under (`path` itself when it was not added).
    const std::string& WriteName(const std::string& path) const;
    // Renames every temporary file into place, in the order added.
    void Commit();
    // `e` with every temporary name replaced by the output's own name.
    ToolError Explain(const ToolError& e) const;

  private:
    struct Entry {
        std::string path;    // as named on the command line
        std::string target;  // the file replaced (a symbolic link's target)
        std::string temp;    // empty when written directly
    };
    std::vector<Entry> entries_;
    std::map<std::string, size_t> byPath_;
};

}  // namespace glint::render

#endif
