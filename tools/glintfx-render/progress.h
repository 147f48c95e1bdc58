// A progress bar on stderr for renders that take more than a moment. It is
// drawn only when stderr is a terminal, appears after a short delay (quick
// renders stay silent), shows the rate and the time left, and at the end
// erases itself or gives way to a summary line.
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
    // One more step done; `pace` names what sets the pace ("render" or
    // "encode"), shown after the rate.
    void Step(const char* pace = nullptr);
    // Erases the bar.
    void Done();
    // Replaces the bar by `summary` on a line of its own.
    void Finish(const std::string& summary);
    // True when the bar has been drawn (the render was not quick).
    bool Shown() const { return shown_; }

    // The bar as drawn for `done` of `total` steps after `seconds`, without
    // the leading '\r'; the rate, what sets its pace (when given: "render"
    // or "encode") and the time left when `seconds` > 0.
    static std::string Line(const std::string& label, int done, int total, int barWidth,
                            double seconds = 0, const char* pace = nullptr);

  private:
    std::string label_;
    int total_;
    int done_ = 0;
    bool enabled_;
    bool shown_ = false;
    size_t drawn_ = 0;  // length of the line on screen
    std::FILE* out_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace glint::render

#endif
