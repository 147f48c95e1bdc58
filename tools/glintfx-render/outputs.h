// Checks every file the tool will write before anything is rendered: its
// folder exists and is writable, the file itself (when it exists) can be
// overwritten, and no two outputs, nor an output and an input, are one file.
#ifndef GLINTFX_RENDER_OUTPUTS_H
#define GLINTFX_RENDER_OUTPUTS_H

#include <string>
#include <vector>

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

}  // namespace glint::render

#endif
