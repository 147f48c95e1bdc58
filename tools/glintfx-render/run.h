// The whole tool behind main(): parse, read, load, render, write.
#ifndef GLINTFX_RENDER_RUN_H
#define GLINTFX_RENDER_RUN_H

namespace glint::render {

// Returns the exit status: 0 done, 1 a file, the library or an effect call
// failed, 2 a bad option or value. Messages go to stderr, one line each; the
// list of written files and --help go to stdout.
int RunTool(int argc, const char* const* argv);

}  // namespace glint::render

#endif
