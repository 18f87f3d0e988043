/*
 * Reads the root window of an X display and turns it into RGB565 rows. Opening registers the
 * connection for error routing, checks that its pixels can be converted and tries to set up a
 * shared image as large as the desktop. A grab asks for the desktop's current size, rebuilds the
 * shared image if that changed, fetches the pixels through it or by a plain request, and converts
 * them row by row, blackening what the desktop leaves uncovered. A process-wide handler stores
 * request errors in the connection, where the code that made the request looks for them.
 */
#include "platform/screen_grabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace vizora::platform {

namespace {

// A channel mask turned into a shift and a width.
struct Channel {
  int shift;
  int bits;
};

// The mask must not be zero: its trailing-zero count would be 32, too far to shift a 32-bit pixel.
// 0xF800 gives shift 11 and 5 bits.
Channel ChannelOf(uint32_t mask) { return Channel{std::countr_zero(mask), std::popcount(mask)}; }

// Takes one channel out of a pixel and brings it to `targetBits`. An 8-bit 0xFF becomes 0x1F in 5
// bits by dropping the low three; a 5-bit 31 becomes 63 in 6 bits, 31 << 1 with its top bit
// repeated below.
uint32_t Scale(uint32_t pixel, Channel channel, int targetBits) {
  const uint32_t mask = channel.bits >= 32 ? ~0u : (1u << channel.bits) - 1u;
  const uint32_t value = (pixel >> channel.shift) & mask;
  if (channel.bits >= targetBits) return value >> (channel.bits - targetBits);
  // Widening repeats the top bits below, so that full intensity stays full.
  const int missing = targetBits - channel.bits;
  // With more bits missing than the channel has, the downward shift would be negative, so such a
  // narrow channel is only moved up.
  return missing <= channel.bits ? value << missing | value >> (channel.bits - missing) : value << missing;
}

uint32_t LoadPixel(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Errors the server reports about requests on a grabber's connection (a shared
// memory segment it cannot attach, a desktop that shrank under a pending grab) are
// recorded on that connection instead of ending the program, which is what Xlib's
// own handler would do. Errors on other connections (the window's) go on to the
// handler that was there before.
struct ErrorRoute {
  Display* display;
  // Points into the connection, so a route must be gone before its connection is.
  std::atomic<int>* lastError;
};

std::mutex gRoutesMutex;
std::vector<ErrorRoute> gRoutes;
XErrorHandler gPreviousHandler = nullptr;

int RouteXError(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(gRoutesMutex);
    for (const ErrorRoute& route : gRoutes) {
      if (route.display == display) {
        route.lastError->store(event->error_code);
        return 0;
      }
    }
  }
  // Called without the lock: the earlier handler is foreign code and may never return, as Xlib's
  // default one ends the process.
  return gPreviousHandler != nullptr ? gPreviousHandler(display, event) : 0;
}

void InstallErrorRouting() {
  static std::once_flag once;
  // A second installation would get RouteXError back as the previous handler, and an error on a
  // foreign connection would then make it call itself without end.
  std::call_once(once, [] { gPreviousHandler = XSetErrorHandler(RouteXError); });
}

}  // namespace

// Zero masks are refused because no shift can be drawn from them. A depth for which Open found no
// pixel size arrives as 0 bits and is refused too.
bool CanConvertToRgb565(const PixelLayout& layout) {
  const bool knownSize = layout.bitsPerPixel == 16 || layout.bitsPerPixel == 24 || layout.bitsPerPixel == 32;
  return knownSize && layout.redMask != 0 && layout.greenMask != 0 && layout.blueMask != 0;
}

void RowToRgb565(const PixelLayout& layout, const uint8_t* source, uint16_t* target, uint32_t count) {
  const int bytes = layout.bitsPerPixel / 8;
  // The usual desktops first: 24-bit colour in 32-bit pixels, and 16-bit RGB565.
  if (bytes == 4 && layout.redMask == 0xFF0000 && layout.greenMask == 0xFF00 && layout.blueMask == 0xFF) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t p = LoadPixel(source + i * 4, 4);
      // 0xFF8040 becomes 0xF800 | 0x0400 | 0x0008 = 0xFC08: each shift puts a channel's top bits
      // in place and the mask drops the rest.
      target[i] = static_cast<uint16_t>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
    }
    return;
  }
  if (bytes == 2 && layout.redMask == 0xF800 && layout.greenMask == 0x07E0 && layout.blueMask == 0x001F) {
    std::memcpy(target, source, size_t{count} * 2);
    return;
  }
  const Channel red = ChannelOf(layout.redMask);
  const Channel green = ChannelOf(layout.greenMask);
  const Channel blue = ChannelOf(layout.blueMask);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = LoadPixel(source + size_t{i} * bytes, bytes);
    target[i] = static_cast<uint16_t>(Scale(p, red, 5) << 11 | Scale(p, green, 6) << 5 | Scale(p, blue, 5));
  }
}

struct ScreenGrabber::Connection {
  Display* display = nullptr;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  std::atomic<int> lastError{0};

  // The shared image, the size of the desktop; absent when reading without MIT-SHM.
  bool shared = false;
  XShmSegmentInfo segment{};
  XImage* image = nullptr;

  // Also cleans up after an Open that fails halfway, so it copes with a null display and an absent
  // image. The shared image goes first because detaching it needs the connection; the route goes
  // before the close, after which a new display could get the same address.
  ~Connection() {
    DestroySharedImage();
    if (display != nullptr) {
      {
        std::lock_guard lock(gRoutesMutex);
        std::erase_if(gRoutes, [this](const ErrorRoute& route) { return route.display == display; });
      }
      XCloseDisplay(display);
    }
  }

  // False, with `why` filled, when the server cannot share the memory (a remote
  // display, or a system without System V shared memory for us).
  bool CreateSharedImage(uint32_t width, uint32_t height, std::string& why) {
    image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment, width, height);
    if (image == nullptr) {
      why = "no image";
      return false;
    }
    segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    if (segment.shmid < 0) {
      why = std::strerror(errno);
      XDestroyImage(image);
      image = nullptr;
      return false;
    }
    // The image and the segment record must name the same address: Xlib works out where in the
    // segment the pixels go from the difference of the two.
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
      why = std::strerror(errno);
      shmctl(segment.shmid, IPC_RMID, nullptr);
      XDestroyImage(image);
      image = nullptr;
      return false;
    }
    segment.readOnly = False;
    lastError = 0;
    // XShmAttach only queues the request; a refusal comes later as an X error. XSync waits until
    // the server has dealt with it, so lastError, cleared just before, then tells the outcome, and
    // the server is attached before the segment is marked for removal.
    const bool attached = XShmAttach(display, &segment) && (XSync(display, False), lastError == 0);
    // Marked for removal now: the segment goes away once both sides have detached,
    // even if the program ends abruptly.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
      why = "the X server cannot attach the segment";
      shmdt(segment.shmaddr);
      XDestroyImage(image);
      image = nullptr;
      return false;
    }
    shared = true;
    return true;
  }

  void DestroySharedImage() {
    if (!shared) return;
    XShmDetach(display, &segment);
    // Waits until the server has let go before the memory is unmapped here.
    XSync(display, False);
    XDestroyImage(image);  // the shared-memory image frees only its record
    shmdt(segment.shmaddr);
    image = nullptr;
    shared = false;
  }
};

ScreenGrabber::ScreenGrabber(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
ScreenGrabber::~ScreenGrabber() = default;

bool ScreenGrabber::usesSharedMemory() const { return connection_->shared; }

std::unique_ptr<ScreenGrabber> ScreenGrabber::Open(const char* displayName, bool sharedMemory) {
  const char* name = displayName != nullptr ? displayName : std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    std::fprintf(stderr, "vizora: cannot open the X display: DISPLAY is not set\n");
    return nullptr;
  }
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(name);
  if (connection->display == nullptr) {
    std::fprintf(stderr, "vizora: cannot open the X display: no connection to \"%s\"\n", name);
    return nullptr;
  }
  // The route is in place before the attach below, which may fail. Its pointer stays right when
  // the unique_ptr is moved into the grabber, because the connection itself stays where it is on
  // the heap.
  InstallErrorRouting();
  {
    std::lock_guard lock(gRoutesMutex);
    gRoutes.push_back(ErrorRoute{connection->display, &connection->lastError});
  }

  Display* display = connection->display;
  const int screen = DefaultScreen(display);
  connection->root = RootWindow(display, screen);
  connection->visual = DefaultVisual(display, screen);
  connection->depth = DefaultDepth(display, screen);
  const Visual* visual = connection->visual;
  int bitsPerPixel = 0;
  int formatCount = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(display, &formatCount)) {
    for (int i = 0; i < formatCount; ++i) {
      // Depth counts the bits that carry colour, not storage: a depth of 24 usually takes 32 bits
      // per pixel, so the size is looked up.
      if (formats[i].depth == connection->depth) bitsPerPixel = formats[i].bits_per_pixel;
    }
    XFree(formats);
  }
  const PixelLayout layout{bitsPerPixel, static_cast<uint32_t>(visual->red_mask),
                           static_cast<uint32_t>(visual->green_mask), static_cast<uint32_t>(visual->blue_mask)};
  if (!CanConvertToRgb565(layout)) {
    std::fprintf(stderr, "vizora: cannot record the X display: %d-bit pixels without colour masks\n", bitsPerPixel);
    return nullptr;
  }

  const uint32_t width = static_cast<uint32_t>(DisplayWidth(display, screen));
  const uint32_t height = static_cast<uint32_t>(DisplayHeight(display, screen));
  std::string why = "the server does not offer MIT-SHM";
  // `why` keeps its first text when the extension is missing and is replaced when the setup fails.
  // Neither is fatal; with `sharedMemory` false nothing is tried or printed.
  if (sharedMemory && (!XShmQueryExtension(display) || !connection->CreateSharedImage(width, height, why))) {
    std::fprintf(stderr, "vizora: cannot share memory with the X display (%s); reading it without\n", why.c_str());
  }

  std::unique_ptr<ScreenGrabber> grabber(new ScreenGrabber(std::move(connection)));
  grabber->width_ = width;
  grabber->height_ = height;
  return grabber;
}

bool ScreenGrabber::GrabRgb565(uint8_t* frame, uint32_t frameWidth, uint32_t frameHeight, size_t capacity) {
  if (frameWidth == 0) return false;
  uint16_t* const out = reinterpret_cast<uint16_t*>(frame);
  // Only whole rows that fit are used: 640 pixels take 1280 bytes, so a capacity of 600000 allows
  // 468 of 480 rows.
  const size_t rows = std::min<size_t>(frameHeight, capacity / (size_t{frameWidth} * 2));
  const size_t frameBytes = rows * frameWidth * 2;
  Connection& c = *connection_;

  // The desktop may have changed size since the last frame (a new resolution).
  Window rootOfRoot;
  int x, y;
  unsigned desktopWidth = 0, desktopHeight = 0, border, depth;
  c.lastError = 0;
  if (!XGetGeometry(c.display, c.root, &rootOfRoot, &x, &y, &desktopWidth, &desktopHeight, &border, &depth)) {
    std::memset(frame, 0, frameBytes);
    return false;
  }
  // A shared image of the old size would ask for pixels outside a desktop that shrank, or miss
  // part of one that grew. If the new one cannot be made, this grabber reads by plain requests
  // from then on.
  if (c.shared && (static_cast<unsigned>(c.image->width) != desktopWidth ||
                   static_cast<unsigned>(c.image->height) != desktopHeight)) {
    c.DestroySharedImage();
    std::string why;
    if (!c.CreateSharedImage(desktopWidth, desktopHeight, why)) {
      std::fprintf(stderr, "vizora: cannot share memory with the X display (%s); reading it without\n", why.c_str());
    }
  }

  XImage* image = nullptr;
  if (c.shared) {
    c.lastError = 0;
    if (XShmGetImage(c.display, c.root, c.image, 0, 0, AllPlanes) && c.lastError == 0) image = c.image;
  } else {
    // Only the part the frame shows is asked for.
    const unsigned w = std::min<unsigned>(desktopWidth, frameWidth);
    const unsigned h = std::min<unsigned>(desktopHeight, static_cast<unsigned>(rows));
    if (w > 0 && h > 0) image = XGetImage(c.display, c.root, 0, 0, w, h, AllPlanes, ZPixmap);
    if (c.lastError != 0 && image != nullptr) {
      XDestroyImage(image);
      image = nullptr;
    }
  }
  if (image == nullptr) {
    std::memset(frame, 0, frameBytes);
    return false;
  }

  const PixelLayout layout{image->bits_per_pixel, static_cast<uint32_t>(image->red_mask),
                           static_cast<uint32_t>(image->green_mask), static_cast<uint32_t>(image->blue_mask)};
  const size_t copyWidth = std::min<size_t>(frameWidth, static_cast<size_t>(image->width));
  const size_t copyRows = std::min<size_t>(rows, static_cast<size_t>(image->height));
  const bool littleEndian = image->byte_order == LSBFirst;
  for (size_t row = 0; row < copyRows; ++row) {
    uint16_t* target = out + row * frameWidth;
    const uint8_t* source =
        reinterpret_cast<const uint8_t*>(image->data) + row * static_cast<size_t>(image->bytes_per_line);
    if (littleEndian) {
      RowToRgb565(layout, source, target, static_cast<uint32_t>(copyWidth));
    } else {
      // A server of the other byte order: Xlib knows how to read its pixels.
      const PixelLayout wordLayout{32, layout.redMask, layout.greenMask, layout.blueMask};
      for (size_t column = 0; column < copyWidth; ++column) {
        const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, static_cast<int>(column), static_cast<int>(row)));
        // The pixel value is laid out lowest byte first, as RowToRgb565 expects, and as 32 bits
        // whatever size it had in the image; the masks apply to the value and stay as they are.
        const uint8_t bytes[4] = {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8),
                                  static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 24)};
        RowToRgb565(wordLayout, bytes, target + column, 1);
      }
    }
    // For an 800-pixel frame over a 640-pixel desktop, columns 640 to 799 are cleared in each
    // copied row; the fill after the loop clears the rows below the desktop.
    std::fill(target + copyWidth, target + frameWidth, uint16_t{0});
  }
  std::fill(out + copyRows * frameWidth, out + rows * frameWidth, uint16_t{0});
  // The shared image is kept for the next grab; a plain one is new each time.
  if (!c.shared) XDestroyImage(image);
  return true;
}

}  // namespace vizora::platform
