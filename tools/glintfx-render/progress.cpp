/*
 * Draws a one-line progress bar by rewriting the same row after a '\r'. Step counts a step and,
 * when a redraw is due, has Line build the text and prints it. shown_ is set by the first draw;
 * Done and Finish do nothing without it and both clear it, so a Done after Finish, as from the
 * destructor, leaves the summary alone.
 */
#include "tools/glintfx-render/progress.h"

namespace glint::render {

namespace {
constexpr auto kDelay = std::chrono::milliseconds(300);
constexpr auto kRedraw = std::chrono::milliseconds(50);
constexpr int kBarWidth = 30;

std::string Clock(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 gives 1:00.
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}
}  // namespace

Progress::Progress(std::string label, int total, bool enabled, std::FILE* out)
    : label_(std::move(label)),
      total_(total),
      enabled_(enabled && total > 0),
      out_(out),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
    Done();
}

std::string Progress::Line(const std::string& label, int done, int total, int barWidth,
                           double seconds, const char* pace) {
    // Multiplied as long long to avoid int overflow, then truncated: 99 of 100 at width 30 fills
    // 29, so the bar is full only at the total. `done` must not exceed `total`, or the dot count
    // below goes negative.
    int filled = total > 0 ? static_cast<int>(static_cast<long long>(done) * barWidth / total) : 0;
    std::string line = label + " [";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(barWidth - filled), '.');
    line += "] " + std::to_string(done) + "/" + std::to_string(total);
    if (seconds > 0 && done > 0) {
        const double rate = done / seconds;
        char text[64];
        std::snprintf(text, sizeof text, rate < 10 ? "  %.2f frames/s" : "  %.1f frames/s", rate);
        line += text;
        if (pace != nullptr) line += std::string(" (") + pace + "-bound)";
        // For example, 20 of 80 after 10 s is 2 frames/s, so "0:30 left".
        if (done < total) line += ", " + Clock((total - done) / rate) + " left";
    }
    return line;
}

void Progress::Step(const char* pace) {
    // Counted before the early returns, so undrawn steps still show in the next bar.
    ++done_;
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < kDelay) return;
    // The first draw and the last step skip the redraw interval.
    if (shown_ && now - lastDraw_ < kRedraw && done_ < total_) return;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::string line = Line(label_, done_, total_, kBarWidth, seconds, pace);
    const size_t length = line.size();
    // Blanks over what a longer line before left.
    if (length < drawn_) line.append(drawn_ - length, ' ');
    std::fprintf(out_, "\r%s", line.c_str());
    std::fflush(out_);
    shown_ = true;
    // Keeps the widest length so far, which Done and Finish must cover.
    drawn_ = length > drawn_ ? length : drawn_;
    lastDraw_ = now;
}

void Progress::Done() {
    if (!shown_) return;
    std::string blank(drawn_, ' ');
    // The second '\r' lets later output start at the row's first column.
    std::fprintf(out_, "\r%s\r", blank.c_str());
    std::fflush(out_);
    shown_ = false;
}

void Progress::Finish(const std::string& summary) {
    if (!shown_) return;
    std::string line = summary;
    if (line.size() < drawn_) line.append(drawn_ - line.size(), ' ');
    std::fprintf(out_, "\r%s\n", line.c_str());
    std::fflush(out_);
    shown_ = false;
}

}  // namespace glint::render
