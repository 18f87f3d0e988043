/*
 * Shows the hub's newest picture in an SDL window and keeps the title's rates current. The network
 * thread only pushes a wake-up event through NotifyPictureWindow; decoding and drawing happen in
 * the thread that runs the window loop. Two atomics join the sides: the registered event type,
 * which is 0 while no window takes events, and a flag that limits the queue to one wake-up.
 * RunPictureWindow must come first, and ClosePictureWindow after the window object is gone.
 */
#include "receiver/picture_window.h"

#include <SDL.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "receiver/rate_meter.h"

namespace vizora::receiver {

namespace {

constexpr int kWaitingWidth = 640;
constexpr int kWaitingHeight = 480;
constexpr int kTitleRefreshMs = 250;

std::atomic<uint32_t> newPictureEvent{0};
std::atomic<bool> wakePending{false};

class PictureWindow {
 public:
  explicit PictureWindow(const FrameHub& hub) : hub_(hub) {}
  // Goes from the dependent object to its owner: destroying a renderer also frees its textures, so
  // the texture has to go before it.
  ~PictureWindow() {
    if (decoder_ != nullptr) tjDestroy(decoder_);
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }

  bool Open(uint16_t senderPort) {
    waitingTitle_ = "Vizora receiver - waiting for a sender on port " + std::to_string(senderPort);
    window_ = SDL_CreateWindow(waitingTitle_.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWaitingWidth,
                               kWaitingHeight, SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    decoder_ = tjInitDecompress();
    if (window_ == nullptr || renderer_ == nullptr || decoder_ == nullptr) {
      std::fprintf(stderr, "vizora-receiver: cannot open a window: %s\n", SDL_GetError());
      return false;
    }
    Draw();
    return true;
  }

  void Run() {
    for (;;) {
      SDL_Event event;
      // The timeout lets the title follow the rates, for example down to 0 fps, when neither
      // pictures nor input arrive.
      if (SDL_WaitEventTimeout(&event, kTitleRefreshMs)) {
        if (event.type == SDL_QUIT) return;
        if (event.type == newPictureEvent.load()) {
          // Cleared before the hub is read: a picture published while this one is being decoded
          // then queues a new wake-up. Cleared afterwards, that wake-up would be lost and the
          // picture would wait for the next one.
          wakePending = false;
          ShowNewest();
        } else if (event.type == SDL_WINDOWEVENT) {
          // Paints the last texture again, since a resized or uncovered window may have lost its
          // contents.
          Draw();
        }
      }
      UpdateTitle();
    }
  }

 private:
  void ShowNewest() {
    const std::shared_ptr<const StreamFrame> frame = hub_.Newest();
    // Sequence numbers start at 1, so the initial 0 of shownSequence_ matches no picture.
    if (!frame || frame->sequence == shownSequence_) return;
    shownSequence_ = frame->sequence;
    ++framesShown_;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    auto* data = const_cast<unsigned char*>(frame->jpeg.data());
    const auto size = static_cast<unsigned long>(frame->jpeg.size());
    if (tjDecompressHeader3(decoder_, data, size, &width, &height, &subsampling, &colourspace) != 0) return;
    // Three bytes per pixel without row padding: 640x480 needs 921600 bytes. The pitch of 0 below
    // tells the decoder the same, and the texture update passes width * 3.
    pixels_.resize(static_cast<size_t>(width) * height * 3);
    // The decoder also reports mere warnings as a failure, with the picture still usable; only a
    // fatal error leaves the old one on screen.
    if (tjDecompress2(decoder_, data, size, pixels_.data(), width, 0, height, TJPF_RGB, TJFLAG_FASTDCT) != 0 &&
        tjGetErrorCode(decoder_) == TJERR_FATAL) {
      return;
    }
    // The first picture always gets here, because the stored size starts at 0x0, and so the
    // texture exists before it is updated.
    if (width != pictureWidth_ || height != pictureHeight_) Resize(width, height);
    SDL_UpdateTexture(texture_, nullptr, pixels_.data(), width * 3);
    Draw();
  }

  // A new picture size: the window takes it, and the picture keeps its aspect however
  // the window is resized later.
  void Resize(int width, int height) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height);
    pictureWidth_ = width;
    pictureHeight_ = height;
    SDL_SetWindowSize(window_, width, height);
    // From here on SDL scales the drawing to the window and adds bars where the aspect differs.
    SDL_RenderSetLogicalSize(renderer_, width, height);
  }

  void Draw() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (texture_ != nullptr) SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  void UpdateTitle() {
    // The meter is asked first, so its measuring periods go on while no picture has been shown;
    // until then the waiting title stays.
    if (!meter_.Update(SDL_GetTicks(), framesShown_, hub_.BytesReceived(), rates_) || pictureWidth_ == 0) return;
    const std::string title = "Vizora receiver - " + std::to_string(pictureWidth_) + "x" +
                              std::to_string(pictureHeight_) + " - " + std::to_string(rates_.framesPerSecond) +
                              " fps - " + std::to_string(rates_.kbPerSecond) + " kb/s";
    SDL_SetWindowTitle(window_, title.c_str());
  }

  const FrameHub& hub_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  tjhandle decoder_ = nullptr;
  std::vector<uint8_t> pixels_;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  uint64_t shownSequence_ = 0;
  uint64_t framesShown_ = 0;
  RateMeter meter_;
  Rates rates_;
  std::string waitingTitle_;
};

}  // namespace

void NotifyPictureWindow() {
  // The type is tested before the flag is set. The other way round, a call made before the event
  // is registered would leave the flag set with nothing queued, and block later wake-ups.
  const uint32_t type = newPictureEvent.load();
  // One wake-up in the queue is enough: the window always takes the newest picture.
  if (type == 0 || wakePending.exchange(true)) return;
  SDL_Event event{};
  event.type = type;
  // Nothing was queued, so the flag is taken back to let the next picture try again.
  if (SDL_PushEvent(&event) < 0) wakePending = false;
}

bool RunPictureWindow(const FrameHub& hub, uint16_t senderPort) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "vizora-receiver: cannot open a window: %s\n", SDL_GetError());
    return false;
  }
  const uint32_t type = SDL_RegisterEvents(1);
  if (type == static_cast<uint32_t>(-1)) {
    std::fprintf(stderr, "vizora-receiver: cannot open a window: no SDL event left\n");
    return false;
  }
  newPictureEvent = type;
  PictureWindow window(hub);
  if (!window.Open(senderPort)) return false;
  window.Run();
  return true;
}

void ClosePictureWindow() {
  // Turns later notifications into no-ops, but a call already past its check could still push an
  // event, so the notifying thread must have ended.
  newPictureEvent = 0;
  SDL_Quit();
}

}  // namespace vizora::receiver
