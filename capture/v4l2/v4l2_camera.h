#pragma once
// The camera module behind libvizora-camera.so: the nine camera operations of a
// maker's camera library, and the module's own extension (camera_module.h), on a
// V4L2 camera.
//
//   closed ──Init──> ready ──Begin──> streaming ──End──> ready ──Deinit──> closed
//     │               └─── camera unplugged ───> lost (Init again to resume)
//     └─ Init without a camera ──> none (the plug watch reports its arrival)
//
// Calls come from the program's user-interface thread, its interval worker, and from
// inside the frame callback on the module's capture thread; the first two take turns
// through one lock, the capture thread never waits for it (a caller holding it may be
// waiting for the frame that thread delivers).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_backend.h"
#include "capture/v4l2/camera_controls.h"
#include "capture/v4l2/camera_module.h"
#include "capture/v4l2/capture_worker.h"
#include "capture/v4l2/device_node.h"
#include "capture/v4l2/format_choice.h"
#include "capture/v4l2/plug_watch.h"
#include "capture/v4l2/property_mapping.h"

namespace vizora::v4l2 {

class V4l2Camera {
 public:
  static V4l2Camera& Instance();
  ~V4l2Camera();

  int32_t Init(int32_t* sensor);
  int32_t Begin(const BeginParams* params);
  int32_t End();
  int32_t Deinit();
  int32_t SetProperty(int32_t id, int32_t value);
  int32_t GetProperty(int32_t id, int32_t* value);
  int32_t FlashLight(int32_t mode);

  void Configure(const char* devicePath, int32_t frameIntervalMs, int32_t reversedOrder);
  int32_t Status() const { return status_.load(); }
  bool SetPlugHandler(VizoraCameraPlugHandler handler, void* context);
  void FrameCounts(uint32_t* delivered, uint32_t* skipped) const;

 private:
  struct Configuration {
    std::string devicePath;
    uint32_t frameIntervalMs = 0;
    bool reversedOrder = false;
  };

  // One opened camera. Shared: a call from inside the frame callback keeps it alive
  // while the user-interface thread may be closing it.
  struct OpenCamera {
    std::shared_ptr<DeviceNode> node;
    std::vector<FormatOffer> offers;
    ControlTable controls;
    std::unique_ptr<CaptureWorker> worker;

    std::mutex controlMutex;  // what follows; never held while a frame is delivered
    PictureState picture;
    std::map<int32_t, int32_t> sentValues;  // the last accepted value per property
    bool torchLit = false;
    bool torchForSnapshot = false;  // lit by a snapshot: off once the snapshot is taken
    bool torchAsked = false;        // a FlashLight call since the last frame
  };

  V4l2Camera();
  std::shared_ptr<OpenCamera> Current() const;
  Configuration ConfigurationNow() const;
  void Close();
  int32_t Open(int32_t* sensor);
  bool ApplyWrites(OpenCamera& camera, const std::vector<ControlWrite>& writes);
  void SetTorch(OpenCamera& camera, bool on);
  void AfterFrame();
  void SetStatusUnlessLost(int32_t status);
  void MarkLost();
  bool EnsureWatch();
  std::vector<std::string> Survey() const;
  void OnPlug(bool arrived);

  std::mutex apiMutex_;
  mutable std::mutex cameraMutex_;  // guards only the pointer
  std::shared_ptr<OpenCamera> camera_;
  std::atomic<int32_t> status_{VIZORA_CAMERA_CLOSED};

  mutable std::mutex configMutex_;
  Configuration config_;

  std::mutex handlerMutex_;
  VizoraCameraPlugHandler handler_ = nullptr;
  void* handlerContext_ = nullptr;

  std::mutex watchMutex_;
  PlugWatch watch_;  // last: its thread ends before the rest goes
};

}  // namespace vizora::v4l2
