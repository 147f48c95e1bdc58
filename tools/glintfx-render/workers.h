// Frames rendered on several threads, each with its own effect object, and
// handed to one consumer (the writers) in frame order. A fixed window of
// frames is in flight: a worker starts frame k only when frame k - window has
// been consumed, so memory does not grow with the run's length.
#ifndef GLINTFX_RENDER_WORKERS_H
#define GLINTFX_RENDER_WORKERS_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/glintfx-render/effects.h"
#include "tools/glintfx-render/image.h"
#include "tools/glintfx-render/png_io.h"
#include "tools/glintfx-render/webp_anim.h"

namespace glint::render {

// Frames in flight for `workers` threads: each worker one, and as many again
// waiting for the writers, so that a slow frame does not stall the others and
// the writers encode while the workers render.
size_t FrameWindow(int workers);

// The processors this process may run on (its affinity mask), at least 1.
int AvailableProcessors();

struct FrameJob {
    uint32_t frame = 0;
    bool png = false;     // the frame is also wanted as a PNG file
    std::string pngName;  // the first file it goes to, for messages
    bool webp = false;    // the frame of an animated WebP, encoded by the job
    WebpRegion webpRegion;
};

struct RenderedFrame {
    ArgbImage pixels;
    std::vector<uint8_t> png;  // the PNG file, when the job asked for one
    WebpFrame webp;            // the WebP frame, when the job asked for one
};

class FramePipeline {
  public:
    // One worker thread per effect object, `window` frames in flight; with
    // a window of 1 (one effect object only) the frames are rendered on the
    // calling thread. Every frame starts as a copy of `blank` (the part
    // outside the rectangle keeps it).
    FramePipeline(std::vector<std::unique_ptr<EffectRun>> effects, size_t window, ArgbImage blank,
                  const PngEncoderSettings& png);
    ~FramePipeline();  // stops and joins the workers
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // Starts the worker threads (once; Run does it when not done before) and
    // returns how many run. A thread that cannot be made (no memory for its
    // stack, a limit on threads) leaves fewer: when none starts, the frames
    // are rendered on the calling thread. `problem` tells why, or is empty.
    int Start(std::string& problem);

    // Jobs that ask for a WebP frame encode it with these settings (`path`
    // names the file in messages).
    void SetWebpEncoding(const WebpSettings& settings, const std::string& path);

    using Consumer = std::function<void(size_t job, const RenderedFrame& frame)>;
    // Calls `consume` for every job in order on the calling thread. The first
    // failure in job order (a worker's or the consumer's) is thrown, as a run
    // on one thread would throw it.
    void Run(const std::vector<FrameJob>& jobs, const Consumer& consume);

    // Seconds spent, summed over the threads.
    double renderSeconds() const { return renderSeconds_; }
    double encodeSeconds() const { return jobEncodeSeconds_ + consumerSeconds_; }
    // Which of the two sets the pace so far: "render" when the jobs' rendering
    // takes longer than the encoding (in the jobs, and the consumer's), on the
    // wall clock; else "encode".
    const char* Pace();

  private:
    struct Slot {
        RenderedFrame frame;
        size_t job = 0;
        bool ready = false;
        std::exception_ptr error;
    };
    void Work(size_t worker, size_t job, Slot& slot);
    void WorkerLoop(size_t worker);
    void Stop();

    std::vector<std::unique_ptr<EffectRun>> effects_;
    PngEncoderSettings png_;
    std::vector<Slot> slots_;
    const std::vector<FrameJob>* jobs_ = nullptr;

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable frameReady_;
    size_t next_ = 0;      // the next job a worker takes
    size_t consumed_ = 0;  // jobs handed to the consumer
    bool stop_ = false;
    bool started_ = false;
    std::vector<std::thread> threads_;
    double renderSeconds_ = 0;
    double jobEncodeSeconds_ = 0;  // PNG and WebP frames, in the jobs
    double consumerSeconds_ = 0;   // the writers, on the calling thread
    WebpSettings webp_;
    std::string webpPath_;
};

}  // namespace glint::render

#endif
