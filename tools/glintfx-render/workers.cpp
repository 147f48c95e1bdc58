/*
 * Renders and encodes frame jobs on worker threads while the thread that calls Run consumes the
 * results in job order. A worker claims the next job under the mutex, fills slot job % window
 * without holding it, then marks the slot ready. Run waits for that slot, consumes it and advances
 * consumed_, which lets a worker reuse the slot and so bounds the frames in memory.
 * SetWebpEncoding has to come before Run, because the workers read those settings without the
 * lock. When no threads exist, Run does the work itself.
 */
#include "tools/glintfx-render/workers.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "tools/glintfx-render/signals.h"

namespace glint::render {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Two slots per worker leave room for a finished frame beside the one in progress: 4 workers get 8
// slots, and 0 counts as 1 and gets 2.
size_t FrameWindow(int workers) {
    return 2 * static_cast<size_t>(workers < 1 ? 1 : workers);
}

// Counts the processors in the affinity mask, which may be fewer than the machine has; a failed
// call counts as one.
int AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count < 1 ? 1 : count;
}

FramePipeline::FramePipeline(std::vector<std::unique_ptr<EffectRun>> effects, size_t window,
                             ArgbImage blank, const PngEncoderSettings& png)
    : effects_(std::move(effects)), png_(png) {
    slots_.resize(window < 1 ? 1 : window);
    // Slot 0 is filled last because it takes `blank` by move; the others need their copies first.
    for (size_t k = 1; k < slots_.size(); ++k) slots_[k].frame.pixels = blank;
    slots_[0].frame.pixels = std::move(blank);
}

FramePipeline::~FramePipeline() {
    Stop();
}

// The flag changes under the mutex so that a worker about to sleep cannot miss it. Joining happens
// after the unlock, since workers need the mutex to finish; one in the middle of a job completes
// it first. A second call finds no threads to join.
void FramePipeline::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    workAvailable_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void FramePipeline::Work(size_t worker, size_t job, Slot& slot) {
    const FrameJob& j = (*jobs_)[job];
    const auto start = std::chrono::steady_clock::now();
    double render = 0, encode = 0;
    try {
        effects_[worker]->Render(j.frame, slot.frame.pixels);
        render = SecondsSince(start);
        if (j.png) EncodeArgbPng(slot.frame.pixels, png_, j.pngName, slot.frame.png);
        if (j.webp)
            EncodeWebpFrame(slot.frame.pixels, j.webpRegion, webp_, webpPath_, slot.frame.webp);
        encode = SecondsSince(start) - render;
    } catch (...) {
        // An exception leaving a thread would end the process, so it travels in the slot. The slot
        // is still marked ready below, which wakes Run to rethrow it.
        slot.error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    renderSeconds_ += render;
    jobEncodeSeconds_ += encode;
    slot.job = job;
    slot.ready = true;
}

void FramePipeline::WorkerLoop(size_t worker) {
    for (;;) {
        size_t job = 0, window = 0;
        {
            // The window is final once the jobs are given (Start may shrink it).
            std::unique_lock<std::mutex> lock(mutex_);
            // A job may start only when its slot's previous frame is consumed. With 4 slots and
            // consumed_ at 3, job 6 may take slot 2, but job 7 waits because slot 3 still belongs
            // to job 3.
            workAvailable_.wait(lock, [&] {
                return stop_ || (jobs_ != nullptr &&
                                 (next_ >= jobs_->size() || next_ < consumed_ + slots_.size()));
            });
            if (stop_ || next_ >= jobs_->size()) return;
            job = next_++;
            window = slots_.size();
        }
        Work(worker, job, slots_[job % window]);
        frameReady_.notify_all();
    }
}

void FramePipeline::SetWebpEncoding(const WebpSettings& settings, const std::string& path) {
    webp_ = settings;
    webpPath_ = path;
}

// With 4 threads, 30 s of rendering and 10 s of encoding take about 10 s side by side: a consumer
// that spent 12 s makes the answer "encode", one that spent 5 s leaves "render".
const char* FramePipeline::Pace() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_.empty()) {
        return renderSeconds_ >= jobEncodeSeconds_ + consumerSeconds_ ? "render" : "encode";
    }
    // The jobs share their time between rendering and encoding; the
    // consumer runs beside them, and waits for them when they are slower.
    const double jobs = static_cast<double>(threads_.size());
    if (consumerSeconds_ >= (renderSeconds_ + jobEncodeSeconds_) / jobs) return "encode";
    return renderSeconds_ >= jobEncodeSeconds_ ? "render" : "encode";
}

// Returns how many threads render, with 1 also standing for the calling thread when there are no
// workers. Only the first call starts anything; Run calls it again without harm.
int FramePipeline::Start(std::string& problem) {
    problem.clear();
    if (started_) return threads_.empty() ? 1 : static_cast<int>(threads_.size());
    started_ = true;
    if (slots_.size() == 1 && effects_.size() == 1) return 1;
    // The cleanup signals are taken by the calling thread alone, which
    // owns the files; the workers, which touch none, inherit the mask.
    SignalsBlocked blocked;
    threads_.reserve(effects_.size());
    for (size_t w = 0; w < effects_.size(); ++w) {
        try {
            threads_.emplace_back([this, w] { WorkerLoop(w); });
        } catch (const std::system_error& e) {
            problem = e.what();
            break;
        }
    }
    if (!problem.empty()) {
        // Memory is short: what the missing jobs would have used is given
        // back before the first frame, their frames in flight and effect objects.
        const size_t jobs = threads_.empty() ? 1 : threads_.size();
        std::lock_guard<std::mutex> lock(mutex_);
        if (threads_.empty()) {
            slots_.resize(1);
        } else if (slots_.size() > FrameWindow(static_cast<int>(jobs))) {
            // If 3 of 8 threads started, 16 slots shrink to 6. No worker holds a slot yet, because
            // jobs_ is still null.
            slots_.resize(FrameWindow(static_cast<int>(jobs)));
        }
        slots_.shrink_to_fit();
        // Worker w uses effects_[w] and threads start in index order, so the effects cut off
        // belong to workers that never started.
        effects_.resize(jobs);
    }
    return threads_.empty() ? 1 : static_cast<int>(threads_.size());
}

void FramePipeline::Run(const std::vector<FrameJob>& jobs, const Consumer& consume) {
    std::string problem;
    Start(problem);
    {
        // The workers wait for the jobs, which they read under the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_ = &jobs;
    }
    workAvailable_.notify_all();
    const size_t window = slots_.size();
    const bool threaded = !threads_.empty();
    try {
        for (size_t k = 0; k < jobs.size(); ++k) {
            Slot& slot = slots_[k % window];
            if (threaded) {
                std::unique_lock<std::mutex> lock(mutex_);
                // Jobs may finish out of order; waiting for exactly job k keeps the output in
                // order.
                frameReady_.wait(lock, [&] { return slot.ready && slot.job == k; });
            } else {
                Work(0, k, slot);
            }
            if (slot.error) std::rethrow_exception(slot.error);
            const auto start = std::chrono::steady_clock::now();
            // The frame is valid only during this call, as the slot is reused afterwards.
            consume(k, slot.frame);
            const double spent = SecondsSince(start);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                consumerSeconds_ += spent;
                // Cleared in the same locked step that advances consumed_, because from then on a
                // worker may claim job k + window for this slot.
                slot.ready = false;
                consumed_ = k + 1;
            }
            workAvailable_.notify_all();
        }
    } catch (...) {
        // The workers are joined before the exception leaves, since they read `jobs`, which
        // belongs to the caller.
        Stop();
        throw;
    }
    Stop();
}

}  // namespace glint::render
