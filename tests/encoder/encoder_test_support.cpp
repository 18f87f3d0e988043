/*
 * Runs the JPEG encoder library on generated pictures and gives tests the means to judge the
 * result. MakePicture builds the input bytes together with the component planes expected back;
 * EncodeOnce sends the input through an encoder made by Factory; Decode turns the stream into
 * planes again with TurboJPEG, and Psnr compares two planes. ParseSegments reads the same stream
 * by its markers alone. Sizes go through FitSize before Params and MakePicture, since the
 * subsampled kinds count on even sides.
 */
#include "tests/encoder/encoder_test_support.h"

#include <dlfcn.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstring>

namespace ovlenc_test {

JpegEncoderFactory Factory() {
  // The library is loaded on the first call and later calls reuse the pointer. It is never closed,
  // so the function stays mapped. The result is null if the library or the symbol cannot be found,
  // and EncodeOnce calls it directly, so a test has to rule that out first.
  static JpegEncoderFactory factory = [] {
    void* library = dlopen(OVLENC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<JpegEncoderFactory>(dlsym(library, "Ovlenc")) : nullptr;
  }();
  return factory;
}

JpegEncoderParams Params(int kind, int width, int height, int quality, int codingMode) {
  JpegEncoderParams p{};
  p.width = width;
  p.height = height;
  p.precision = 8;
  p.inputKind = kind;
  p.quality = quality;
  p.codingMode = codingMode;
  p.reserved = 1;
  return p;
}

void FitSize(int kind, int* width, int* height) {
  const bool evenBoth = kind == 1 || (kind >= 5 && kind <= 8);
  // Odd sides are rounded up: 17 x 9 becomes 18 x 10 for kind 1 and 18 x 9 for kind 2, while kinds
  // 3, 4 and 10 keep it.
  const bool evenWidth = evenBoth || kind == 2 || kind == 9;
  if (evenWidth && *width % 2) ++*width;
  if (evenBoth && *height % 2) ++*height;
}

EncodeResult EncodeOnce(const JpegEncoderParams& params, const std::vector<uint8_t>& input) {
  constexpr size_t kGuard = 4096;
  constexpr uint8_t kGuardByte = 0xA5;
  EncodeResult r;
  JpegEncoder* encoder = nullptr;
  r.created = Factory()(&encoder, &params);
  if (r.created != 0) return r;
  encoder->GetProperty(encoder, OVLENC_PROPERTY_SIZE_ESTIMATE, &r.estimate);
  std::vector<uint8_t> output(static_cast<size_t>(r.estimate) + kGuard, kGuardByte);
  // Starts as something other than 0, so that a failing Encode is seen to set the length to 0
  // itself.
  uint32_t length = 12345;
  r.encoded = encoder->Encode(encoder, input.data(), output.data(), &length);
  // The bytes past the estimate were filled with 0xA5; a changed one means the encoder wrote
  // beyond the size it had announced.
  for (size_t i = static_cast<size_t>(r.estimate); i < output.size(); ++i) {
    if (output[i] != kGuardByte) r.guardIntact = false;
  }
  if (r.encoded == 0) {
    r.stream.assign(output.begin(), output.begin() + length);
  } else if (length != 0) {
    r.guardIntact = false;  // a failure must report length 0
  }
  encoder->Destroy(encoder);
  return r;
}

namespace {

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

// One channel of natural content: broad gradients, a few soft waves, fine texture.
uint8_t Natural(int x, int y, int channel, uint32_t seed, bool noise) {
  // The value depends on position, channel, seed and the noise choice, not on the order of calls,
  // so a picture can be rebuilt exactly and chrominance can be sampled at any step.
  const uint32_t h = Hash(static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                          (static_cast<uint32_t>(channel) + seed * 3u) * 83492791u);
  if (noise) return static_cast<uint8_t>(h);
  const double phase = channel * 1.7 + seed * 0.3;
  // The swings add up to 55 + 25 + 4 = 84, so values stay within 44..212 and Clamp only rounds.
  const double v = 128 + 55 * std::sin(x * 0.021 + phase) * std::cos(y * 0.017 - phase) +
                   25 * std::sin((x + 2 * y) * 0.09 + phase) + static_cast<int>(h % 9) - 4;
  return Clamp(v);
}

}  // namespace

TestPicture MakePicture(int kind, int width, int height, uint32_t seed, bool noise) {
  TestPicture t;
  t.width = width;
  t.height = height;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  auto at = [&](std::vector<uint8_t>& plane, int pw, int x, int y) -> uint8_t& {
    return plane[static_cast<size_t>(y) * pw + x];
  };
  auto setPlane = [&](int c, int pw, int ph) {
    t.planeWidth[c] = pw;
    t.planeHeight[c] = ph;
    t.plane[c].assign(static_cast<size_t>(pw) * ph, 0);
  };

  if (kind == 4 || kind == 1 || kind == 2 || kind == 3 || kind == 8 || kind == 9) {
    t.components = kind == 4 ? 1 : 3;
    const int cw = kind == 3 ? width : (width + 1) / 2;
    const int ch = (kind == 1 || kind == 8) ? (height + 1) / 2 : height;
    setPlane(0, width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) at(t.plane[0], width, x, y) = Natural(x, y, 0, seed, noise);
    if (t.components == 3) {
      for (int c = 1; c < 3; ++c) {
        setPlane(c, cw, ch);
        // Chrominance is taken at every sx-th pixel: a width of 16 with cw 8 gives 2. A width of
        // 17 would give cw 9 and a step of 1, so a side that is halved must be even.
        const int sx = width / cw, sy = height / ch;
        for (int y = 0; y < ch; ++y)
          for (int x = 0; x < cw; ++x) at(t.plane[c], cw, x, y) = Natural(x * sx, y * sy, c, seed, noise);
      }
    }
    if (kind == 8 || kind == 9) {
      // Packed Y0 Cb Y1 Cr; kind 8 keeps only the upper row's chrominance, so the
      // lower rows carry other values that must not show up.
      t.input.resize(2 * w * h);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 2) {
          uint8_t* p = &t.input[(static_cast<size_t>(y) * w + x) * 2];
          const int cy = kind == 8 ? y / 2 : y;
          const bool lower = kind == 8 && (y & 1);
          p[0] = at(t.plane[0], width, x, y);
          p[1] = lower ? 0 : at(t.plane[1], cw, x / 2, cy);
          p[2] = at(t.plane[0], width, x + 1, y);
          p[3] = lower ? 255 : at(t.plane[2], cw, x / 2, cy);
        }
      }
    } else {
      for (int c = 0; c < t.components; ++c) t.input.insert(t.input.end(), t.plane[c].begin(), t.plane[c].end());
    }
    return t;
  }

  // RGB kinds.
  std::vector<uint8_t> rgb(3 * w * h);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = Natural(x, y, c, seed, noise);
  if (kind == 7) {
    t.input.resize(2 * w * h);
    for (size_t i = 0; i < w * h; ++i) {
      const unsigned p = ((rgb[3 * i] >> 3) << 11) | ((rgb[3 * i + 1] >> 2) << 5) | (rgb[3 * i + 2] >> 3);
      t.input[2 * i] = static_cast<uint8_t>(p);
      t.input[2 * i + 1] = static_cast<uint8_t>(p >> 8);
      // The expected picture keeps just the bits that fit in 5-6-5, as that is all the encoder is
      // given: a red of 205 is stored as 25 and comes back as 200.
      rgb[3 * i] = static_cast<uint8_t>((p >> 11) << 3);
      rgb[3 * i + 1] = static_cast<uint8_t>(((p >> 5) & 63) << 2);
      rgb[3 * i + 2] = static_cast<uint8_t>((p & 31) << 3);
    }
  } else if (kind == 5) {
    t.input.resize(3 * w * h);
    for (size_t i = 0; i < w * h; ++i)
      for (int c = 0; c < 3; ++c) t.input[c * w * h + i] = rgb[3 * i + c];
  } else {
    t.input = rgb;
  }
  if (kind == 10) {
    t.rgb = true;
    for (int c = 0; c < 3; ++c) {
      setPlane(c, width, height);
      for (size_t i = 0; i < w * h; ++i) t.plane[c][i] = rgb[3 * i + c];
    }
    return t;
  }
  // Kinds 5..7 code as 4:2:0 with the library's integer conversion, which the
  // expected planes follow (JFIF's matrix, averaged over each 2x2 block).
  setPlane(0, width, height);
  setPlane(1, width / 2, height / 2);
  setPlane(2, width / 2, height / 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      at(t.plane[0], width, x, y) = Clamp(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      double r = 0, g = 0, b = 0;
      for (int d = 0; d < 4; ++d) {
        const uint8_t* p = &rgb[((static_cast<size_t>(2 * y + d / 2)) * w + 2 * x + d % 2) * 3];
        r += p[0] / 4.0;
        g += p[1] / 4.0;
        b += p[2] / 4.0;
      }
      // In both formulas the weights cancel for grey, which gives 128. Full red gives a Cr of 128
      // + 127.5 = 255.5, which Clamp holds at 255.
      at(t.plane[1], width / 2, x, y) = Clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
      at(t.plane[2], width / 2, x, y) = Clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
    }
  }
  return t;
}

Decoded Decode(const uint8_t* data, size_t size) {
  Decoded d;
  tjhandle tj = tjInitDecompress();
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  auto fail = [&](const char* where) {
    // The message is fetched through the handle, so it is copied before the handle is destroyed.
    d.error = std::string(where) + ": " + tjGetErrorStr2(tj);
    tjDestroy(tj);
    return d;
  };
  if (tjDecompressHeader3(tj, data, size, &width, &height, &subsamp, &colorspace) != 0) return fail("header");
  d.width = width;
  d.height = height;
  // A warning, such as for a truncated scan, counts as a failure here, and the accurate DCT keeps
  // the decoder's own error in the comparison small.
  const int flags = TJFLAG_STOPONWARNING | TJFLAG_ACCURATEDCT;
  if (colorspace == TJCS_RGB) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    if (tjDecompress2(tj, data, size, rgb.data(), width, 0, height, TJPF_RGB, flags) != 0) return fail("decode");
    d.components = 3;
    for (int c = 0; c < 3; ++c) {
      d.planeWidth[c] = width;
      d.planeHeight[c] = height;
      d.plane[c].resize(static_cast<size_t>(width) * height);
      for (size_t i = 0; i < d.plane[c].size(); ++i) d.plane[c][i] = rgb[3 * i + c];
    }
  } else {
    d.components = subsamp == TJSAMP_GRAY ? 1 : 3;
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    for (int c = 0; c < d.components; ++c) {
      // The library rounds plane sizes up to whole chrominance samples: at 4:2:0 a width of 17
      // gives planes of 18 and 9.
      d.planeWidth[c] = tjPlaneWidth(c, width, subsamp);
      d.planeHeight[c] = tjPlaneHeight(c, height, subsamp);
      d.plane[c].resize(static_cast<size_t>(d.planeWidth[c]) * d.planeHeight[c]);
      planes[c] = d.plane[c].data();
      strides[c] = d.planeWidth[c];
    }
    if (tjDecompressToYUVPlanes(tj, data, size, planes, width, strides, height, flags) != 0) return fail("decode");
  }
  d.ok = true;
  tjDestroy(tj);
  return d;
}

// Planes that cannot be compared score 0, and equal ones 99 in place of an infinite value. A
// difference of one in every sample gives 10 * log10(65025), about 48.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

// The payload pointers point into s, so s has to outlive the result. eoiEnd may be null; otherwise
// it receives the offset just after the end marker, or 0 if the walk stops before one.
std::vector<Segment> ParseSegments(const std::vector<uint8_t>& s, size_t* eoiEnd) {
  std::vector<Segment> out;
  size_t i = 0;
  bool inScan = false;
  while (i + 1 < s.size()) {
    if (s[i] != 0xFF) {
      if (!inScan) break;  // garbage outside entropy-coded data
      ++i;
      continue;
    }
    const uint8_t m = s[i + 1];
    if (m == 0x00 && inScan) {
      i += 2;
      continue;
    }
    Segment seg;
    seg.marker = m;
    seg.offset = i;
    // These markers carry no length. Restart markers leave inScan as it is, since coded data goes
    // on after them.
    if (m == 0xD8 || m == 0xD9 || (m >= 0xD0 && m <= 0xD7)) {
      out.push_back(seg);
      i += 2;
      if (m == 0xD9) {
        if (eoiEnd) *eoiEnd = i;
        return out;
      }
      continue;
    }
    if (i + 3 >= s.size()) break;
    seg.length = (static_cast<size_t>(s[i + 2]) << 8) | s[i + 3];
    seg.payload = &s[i + 4];
    out.push_back(seg);
    // The length counts its own two bytes but not the marker's: a length of 67 moves on by 69, and
    // the payload holds 65.
    i += 2 + seg.length;
    inScan = m == 0xDA;
  }
  if (eoiEnd) *eoiEnd = 0;
  return out;
}

}  // namespace ovlenc_test
