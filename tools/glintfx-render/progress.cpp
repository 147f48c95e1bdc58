#include "tools/glintfx-render/progress.h"

namespace glint::render {

namespace {
constexpr auto kDelay = std::chrono::milliseconds(300);
constexpr auto kRedraw = std::chrono::milliseconds(50);
constexpr int kBarWidth = 30;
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

std::string Progress::Line(const std::string& label, int done, int total, int barWidth) {
    int filled = total > 0 ? static_cast<int>(static_cast<long long>(done) * barWidth / total) : 0;
    std::string line = label + " [";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(barWidth - filled), '.');
    line += "] " + std::to_string(done) + "/" + std::to_string(total);
    return line;
}

void Progress::Step() {
    ++done_;
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < kDelay) return;
    if (shown_ && now - lastDraw_ < kRedraw && done_ < total_) return;
    std::fprintf(out_, "\r%s", Line(label_, done_, total_, kBarWidth).c_str());
    std::fflush(out_);
    shown_ = true;
    lastDraw_ = now;
}

void Progress::Done() {
    if (!shown_) return;
    std::string blank(Line(label_, total_, total_, kBarWidth).size(), ' ');
    std::fprintf(out_, "\r%s\r", blank.c_str());
    std::fflush(out_);
    shown_ = false;
}

}  // namespace glint::render
