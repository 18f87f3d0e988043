#include "capture/v4l2/capture_worker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "capture/v4l2/device_node.h"
#include "capture/v4l2/frame_converter.h"
#include "capture/v4l2/problem_log.h"
#include "capture/v4l2/stream_buffers.h"

namespace vizora::v4l2 {

namespace {

// Enough for the camera to fill while one frame is being delivered and one waits.
constexpr uint32_t kBufferCount = 4;
// How long a caller waits for a frame in delivery to end, as the program's other
// capture threads do.
constexpr auto kHandshakeTimeout = std::chrono::milliseconds(1000);
// A wait for a frame wakes this often even when nothing happens; commands wake it at
// once through the wake-up counter.
constexpr int kPollTimeoutMs = 1000;
// Polls that report an error without a buffer to show for it, before the camera counts
// as gone.
constexpr int kMostErrorPolls = 3;

enum class Command { kNone, kBegin, kEnd, kQuit };

thread_local bool tCaptureThread = false;

std::string FourccText(uint32_t fourcc) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((fourcc >> (8 * i)) & 0xff);
  return text;
}

}  // namespace

struct CaptureWorker::State {
  State(std::shared_ptr<const DeviceNode> node, WorkerEvents events)
      : node(std::move(node)), events(std::move(events)) {}
  ~State() {
    if (wake >= 0) ::close(wake);
  }

  // Between the callers and the thread.
  std::mutex mutex;
  std::condition_variable changed;
  Command pending = Command::kNone;
  bool pendingFromCallback = false;  // posted on the thread itself: nobody waits for the result
  StreamRequest pendingRequest;
  uint64_t posted = 0;  // serial of the last command posted
  uint64_t done = 0;    // serial of the last command carried out
  BeginResult result = BeginResult::kFailed;
  bool inCallback = false;
  bool streaming = false;  // written by the thread only
  bool gone = false;       // likewise

  std::atomic<std::thread::id> threadId{};
  std::atomic<uint32_t> delivered{0};
  std::atomic<uint32_t> skipped{0};
  int wake = -1;  // an event counter that interrupts the thread's wait for a frame

  // The thread's own.
  const std::shared_ptr<const DeviceNode> node;
  const WorkerEvents events;
  StreamBuffers buffers;
  FrameConverter converter;
  StreamRequest active;
  uint32_t formatFourcc = 0;  // the format the buffers were made for
  uint32_t formatWidth = 0;
  uint32_t formatHeight = 0;
  uint32_t bytesPerLine = 0;
  Fraction interval;
  bool damageReported = false;
  int errorPolls = 0;

  void Run();
  void Wake() const {
    const uint64_t one = 1;
    if (wake >= 0) (void)!::write(wake, &one, sizeof one);
  }
  // Posts a command (the caller holds the lock) and returns its serial.
  uint64_t Post(Command command, const StreamRequest* request) {
    pending = command;
    pendingFromCallback = threadId.load() == std::this_thread::get_id();
    if (request != nullptr) pendingRequest = *request;
    ++posted;
    changed.notify_all();
    Wake();
    return posted;
  }
  // Waits until the command is carried out; false when a frame in delivery outlasted
  // the handshake time.
  bool AwaitDone(std::unique_lock<std::mutex>& lock, uint64_t serial) {
    const auto deadline = std::chrono::steady_clock::now() + kHandshakeTimeout;
    while (done < serial) {
      if (!inCallback) {
        changed.wait(lock);  // a device command runs to its end
      } else if (changed.wait_until(lock, deadline) == std::cv_status::timeout && inCallback && done < serial) {
        return false;
      }
    }
    return true;
  }

  BeginResult Start(const StreamRequest& request);
  BeginResult Classify(int error, const std::string& what);
  BeginResult SetFormat(const StreamRequest& request);
  void SetInterval(const Fraction& wanted);
  void Stop();
  void MarkGone(int error);
  void CaptureFrame();
  void Deliver(const v4l2_buffer& buffer);
};

bool OnCaptureThread() { return tCaptureThread; }

void CaptureWorker::State::Run() {
  tCaptureThread = true;
  threadId = std::this_thread::get_id();
  for (;;) {
    Command command;
    StreamRequest request;
    uint64_t serial;
    bool fromCallback;
    {
      std::unique_lock lock(mutex);
      if (!streaming) changed.wait(lock, [this] { return pending != Command::kNone; });
      command = pending;
      fromCallback = pendingFromCallback;
      pending = Command::kNone;
      request = pendingRequest;
      serial = posted;
    }
    if (command == Command::kNone) {
      CaptureFrame();
      continue;
    }
    BeginResult outcome = BeginResult::kStarted;
    switch (command) {
      case Command::kBegin: outcome = Start(request); break;
      case Command::kEnd: Stop(); break;
      case Command::kQuit:
        Stop();
        if (!gone) buffers.Release(*node);
        buffers.Unmap();
        break;
      case Command::kNone: break;
    }
    {
      std::lock_guard lock(mutex);
      done = serial;
      result = outcome;
    }
    changed.notify_all();
    if (command == Command::kQuit) return;
    if (fromCallback && outcome != BeginResult::kStarted && events.captureStopped) events.captureStopped(outcome);
  }
}

BeginResult CaptureWorker::State::Classify(int error, const std::string& what) {
  if (IsDeviceGone(error)) {
    MarkGone(error);
    return BeginResult::kGone;
  }
  if (error == EBUSY) {
    ReportProblem(node->path(), "the camera is busy: another program is using it", error);
    return BeginResult::kBusy;
  }
  ReportProblem(node->path(), what, error);
  return BeginResult::kFailed;
}

BeginResult CaptureWorker::State::SetFormat(const StreamRequest& request) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = request.format.width;
  format.fmt.pix.height = request.format.height;
  format.fmt.pix.pixelformat = request.format.fourcc;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  if (const int error = node->Control(VIDIOC_S_FMT, &format); error != 0) {
    return Classify(error, "cannot set the picture format " + FourccText(request.format.fourcc) + " " +
                               std::to_string(request.format.width) + "x" + std::to_string(request.format.height));
  }
  const v4l2_pix_format& pix = format.fmt.pix;
  if (pix.pixelformat != request.format.fourcc || pix.width != request.format.width ||
      pix.height != request.format.height) {
    ReportProblem(node->path(), "the camera offers " + FourccText(request.format.fourcc) + " " +
                                    std::to_string(request.format.width) + "x" +
                                    std::to_string(request.format.height) + " but sets " +
                                    FourccText(pix.pixelformat) + " " + std::to_string(pix.width) + "x" +
                                    std::to_string(pix.height));
    formatFourcc = 0;
    return BeginResult::kFailed;
  }
  formatFourcc = pix.pixelformat;
  formatWidth = pix.width;
  formatHeight = pix.height;
  bytesPerLine = pix.bytesperline;
  interval = Fraction{};
  return BeginResult::kStarted;
}

void CaptureWorker::State::SetInterval(const Fraction& wanted) {
  if (wanted.numerator == 0 || wanted == interval) return;
  v4l2_streamparm parameters{};
  parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (node->Control(VIDIOC_G_PARM, &parameters) != 0 ||
      (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) == 0) {
    return;  // a camera with a fixed rate
  }
  parameters.parm.capture.timeperframe = {wanted.numerator, wanted.denominator};
  if (const int error = node->Control(VIDIOC_S_PARM, &parameters); error != 0) {
    ReportProblem(node->path(), "cannot set the frame rate", error);
    return;
  }
  interval = wanted;
}

BeginResult CaptureWorker::State::Start(const StreamRequest& request) {
  Stop();
  if (gone) return BeginResult::kGone;
  const FormatChoice& wanted = request.format;
  if (!buffers.allocated() || formatFourcc != wanted.fourcc || formatWidth != wanted.width ||
      formatHeight != wanted.height) {
    // Another format (a photo larger than the preview, or back): new buffers for it.
    if (buffers.allocated()) buffers.Release(*node);
    if (const BeginResult result = SetFormat(request); result != BeginResult::kStarted) return result;
  }
  SetInterval(wanted.interval);
  if (!buffers.allocated()) {
    if (const int error = buffers.Allocate(*node, kBufferCount); error != 0) {
      return Classify(error, "cannot set up the frame buffers");
    }
  }
  FrameLayout layout;
  layout.fourcc = formatFourcc;
  layout.width = formatWidth;
  layout.height = formatHeight;
  layout.bytesPerLine = bytesPerLine;
  layout.source = request.source;
  layout.windowWidth = request.windowWidth;
  layout.windowHeight = request.windowHeight;
  layout.reversedOrder = request.reversedOrder;
  if (!converter.Configure(layout)) {
    ReportProblem(node->path(), converter.problem());
    return BeginResult::kFailed;
  }
  if (const int error = buffers.QueueAll(*node); error != 0) return Classify(error, "cannot queue the frame buffers");
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (const int error = node->Control(VIDIOC_STREAMON, &type); error != 0) {
    return Classify(error, "cannot start streaming");
  }
  active = request;
  delivered = 0;
  skipped = 0;
  damageReported = false;
  errorPolls = 0;
  std::lock_guard lock(mutex);
  streaming = true;
  return BeginResult::kStarted;
}

void CaptureWorker::State::Stop() {
  {
    std::lock_guard lock(mutex);
    if (!streaming) return;
    streaming = false;
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (const int error = node->Control(VIDIOC_STREAMOFF, &type); error != 0) {
    if (IsDeviceGone(error)) {
      MarkGone(error);
    } else {
      ReportProblem(node->path(), "cannot stop streaming", error);
    }
  }
}

void CaptureWorker::State::MarkGone(int error) {
  {
    std::lock_guard lock(mutex);
    if (gone) return;
    gone = true;
    streaming = false;
  }
  ReportProblem(node->path(), "the camera stopped answering", error);
  buffers.Unmap();
  formatFourcc = 0;
  if (events.cameraGone) events.cameraGone();
}

void CaptureWorker::State::CaptureFrame() {
  pollfd waits[2] = {{node->fd(), POLLIN, 0}, {wake, POLLIN, 0}};
  const int ready = ::poll(waits, 2, kPollTimeoutMs);
  if (ready < 0) {
    if (errno != EINTR) MarkGone(errno);
    return;
  }
  if ((waits[1].revents & POLLIN) != 0) {
    uint64_t count;
    (void)!::read(wake, &count, sizeof count);
    return;  // a command waits
  }
  const short camera = waits[0].revents;
  if (camera == 0) return;
  v4l2_buffer buffer;
  const int error = buffers.Dequeue(*node, buffer);
  if (error == EAGAIN) {
    // An error without a buffer is how a camera that went away answers poll.
    if ((camera & (POLLERR | POLLHUP | POLLNVAL)) != 0 && ++errorPolls >= kMostErrorPolls) MarkGone(EIO);
    return;
  }
  errorPolls = 0;
  if (error != 0) {
    if (IsDeviceGone(error)) {
      MarkGone(error);
    } else {
      ReportProblem(node->path(), "capture stopped: cannot take a frame from the camera", error);
      Stop();
      if (events.captureStopped) events.captureStopped(BeginResult::kFailed);
    }
    return;
  }
  Deliver(buffer);
}

void CaptureWorker::State::Deliver(const v4l2_buffer& buffer) {
  uint8_t* window = nullptr;
  if ((buffer.flags & V4L2_BUF_FLAG_ERROR) == 0) {
    window = converter.Convert(buffers.data(buffer.index), std::min<size_t>(buffer.bytesused, buffers.length(buffer.index)));
  }
  if (window == nullptr) {
    ++skipped;
    if (!damageReported) {
      damageReported = true;
      const std::string cause = (buffer.flags & V4L2_BUF_FLAG_ERROR) != 0 ? "marked as damaged by the camera"
                                                                          : converter.problem();
      ReportProblem(node->path(), "skipping damaged frames (" + cause + ")");
    }
  } else {
    bool deliver;
    {
      std::lock_guard lock(mutex);
      // A command posted since the frame arrived comes first: End means no more frames.
      deliver = pending == Command::kNone;
      inCallback = deliver;
    }
    if (deliver) {
      int32_t unused = 0;
      active.callback(window, static_cast<uint32_t>(converter.windowBytes()), &unused);
      ++delivered;
      if (events.frameDone) events.frameDone();
      {
        std::lock_guard lock(mutex);
        inCallback = false;
      }
      changed.notify_all();
    }
  }
  {
    std::lock_guard lock(mutex);
    if (!streaming) return;  // the callback ended the stream; its buffers are dequeued
  }
  if (const int error = buffers.Queue(*node, buffer.index); error != 0) {
    if (IsDeviceGone(error)) {
      MarkGone(error);
    } else {
      ReportProblem(node->path(), "capture stopped: cannot queue a frame buffer", error);
      Stop();
      if (events.captureStopped) events.captureStopped(BeginResult::kFailed);
    }
  }
}

CaptureWorker::CaptureWorker(std::shared_ptr<const DeviceNode> node, WorkerEvents events)
    : state_(std::make_shared<State>(std::move(node), std::move(events))) {}

CaptureWorker::~CaptureWorker() { Quit(); }

bool CaptureWorker::Launch() {
  if (thread_.joinable()) return true;
  state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state_->wake < 0) {
    ReportProblem("", "cannot start the camera thread", errno);
    return false;
  }
  try {
    // The thread holds the state too: a thread that outlives Quit (a callback that
    // did not return in time) still finds everything it uses.
    thread_ = std::thread([state = state_] { state->Run(); });
  } catch (const std::system_error& error) {
    ReportProblem("", "cannot start the camera thread", error.code().value());
    return false;
  }
  return true;
}

bool CaptureWorker::OnWorkerThread() const { return state_->threadId.load() == std::this_thread::get_id(); }

BeginResult CaptureWorker::Begin(const StreamRequest& request) {
  if (!thread_.joinable()) return BeginResult::kFailed;
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.gone) return BeginResult::kGone;
  if (OnWorkerThread()) {
    // From inside the callback: carried out once it returns; its frame stays valid.
    s.Post(Command::kBegin, &request);
    return BeginResult::kStarted;
  }
  const uint64_t serial = s.Post(Command::kBegin, &request);
  if (!s.AwaitDone(lock, serial)) {
    // The frame in delivery did not end in time: no stream starts behind its back.
    if (s.pending == Command::kBegin && s.posted == serial) s.pending = Command::kEnd;
    return BeginResult::kFailed;
  }
  return s.result;
}

void CaptureWorker::End() {
  if (!thread_.joinable()) return;
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (OnWorkerThread()) {
    if (s.pending != Command::kQuit) s.Post(Command::kEnd, nullptr);
    return;
  }
  const uint64_t serial = s.Post(Command::kEnd, nullptr);
  s.AwaitDone(lock, serial);  // on time-out the End stays posted: nothing follows the frame in delivery
}

void CaptureWorker::Quit() {
  if (!thread_.joinable()) return;
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  const uint64_t serial = s.Post(Command::kQuit, nullptr);
  if (OnWorkerThread()) {
    lock.unlock();
    thread_.detach();  // it ends itself once the callback has returned
    return;
  }
  const bool done = s.AwaitDone(lock, serial);
  lock.unlock();
  if (done) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

uint32_t CaptureWorker::delivered() const { return state_->delivered; }
uint32_t CaptureWorker::skipped() const { return state_->skipped; }

}  // namespace vizora::v4l2
