// A progress bar on stderr for renders that take more than a moment. It is
// drawn only when stderr is a terminal, appears after a short delay (quick
// renders stay silent) and erases itself when done.
#ifndef GLINTFX_RENDER_PROGRESS_H
#define GLINTFX_RENDER_PROGRESS_H

#include <chrono>
#include <cstdio>
#include <string>

namespace glint::render {

class Progress {
  public:
    Progress(std::string label, int total, bool enabled, std::FILE* out = stderr);
    ~Progress();
    void Step();
    void Done();

    // The bar as drawn for `done` of `total` steps, without the leading '\r'.
    static std::string Line(const std::string& label, int done, int total, int barWidth);

  private:
    std::string label_;
    int total_;
    int done_ = 0;
    bool enabled_;
    bool shown_ = false;
    std::FILE* out_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace glint::render

#endif
