// The factory and the encoder object behind the C interface.
#include "encoder/ovlenc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "encoder/coding.h"
#include "encoder/estimate.h"
#include "encoder/kernels.h"
#include "encoder/planes.h"
#include "encoder/segments.h"
#include "encoder/thumbnail.h"

namespace ovlenc {
namespace {

// Largest picture accepted: far above any camera's, and small enough that no size
// product of the working buffers or the estimate overflows.
constexpr int kMaxDimension = 65535;  // the frame header's 16-bit fields
// The second AC band restarts every 8 block rows; its interval must fit the 16-bit
// DRI field: at most 8191 blocks per row.
constexpr int kMaxProgressiveWidth = 8191 * 8;
// The limit is tested on the padded size, since the buffers hold whole MCUs. Three full planes
// take at most 3 · 2^28 = 805306368 bytes and their coefficients 1610612736, still under 2^31.
constexpr int64_t kMaxPaddedPixels = INT64_C(1) << 28;
// Even a flat grey JPEG thumbnail codes 6 bits per 8x8 block, so beyond this many
// pixels it can never fit in one segment.
constexpr int64_t kMaxJpegThumbnailPixels = INT64_C(1) << 23;
// Largest raw RGB thumbnail whose segment fits: 21841 · 3 + 10 <= 65535.
constexpr int64_t kMaxRawThumbnailPixels = 21841;
constexpr int kMaxRawThumbnailSide = 255;

// Create fixes the settings and allocates the buffers; each Encode overwrites the buffers in use
// and quant, so calls on one object must not overlap. The null defaults let Release run on a
// partly built object.
struct EncoderObject {
  JpegEncoder entry;  // first: callers see the four entry points at the object address

  int kind = 0;
  int quality = 50;
  int codingMode = OVLENC_BASELINE;
  bool adaptive = false;
  bool thumbnail = false;
  int thumbnailType = 0;
  // Borrowed from the caller, who must keep the tables alive until the last Encode; null selects
  // the typical table.
  const uint16_t* customLuma = nullptr;
  const uint16_t* customChroma = nullptr;
  // GetProperty reports this number and Encode gives it to the writer as its limit, because the
  // real size of output is not passed in.
  int32_t estimate = 0;

  Geometry picture;
  bool inPlace = false;  // planar input at whole MCUs is coded where it lies
  uint8_t* planeBuffer = nullptr;
  int16_t* coefficientBuffer = nullptr;
  int16_t* coefficients[3] = {nullptr, nullptr, nullptr};
  Geometry thumb;
  uint8_t* thumbBuffer = nullptr;

  Kernels kernels{};
  EntropyTables baselineTables{};
  EntropyTables progressiveTables{};
  OwnedDhtTable progressiveAc[2]{};
  QuantSet quant{};
};

// The cast relies on entry staying the first member: Create hands out the address of entry, which
// is also the object's own.
EncoderObject* ObjectOf(JpegEncoder* self) { return reinterpret_cast<EncoderObject*>(self); }

// The object was constructed in malloc memory, so its destructor is called by hand and the memory
// goes back through free, after the buffers it points to. Buffers left null need no test, as free
// ignores null.
void Release(EncoderObject* object) {
  std::free(object->planeBuffer);
  std::free(object->coefficientBuffer);
  std::free(object->thumbBuffer);
  object->~EncoderObject();
  std::free(object);
}

// Obtains planes, rebuilds the quantisers, then writes start marker, application segment, optional
// thumbnail and picture. The length is zeroed before the other pointers are checked and set only
// after the overflow test, so a failure leaves 0 even if output is partly filled.
int32_t Encode(JpegEncoder* self, const void* input, void* output, uint32_t* length) {
  if (length == nullptr) return OVLENC_ERROR_ARGUMENT;
  *length = 0;
  if (self == nullptr || input == nullptr || output == nullptr) return OVLENC_ERROR_ARGUMENT;
  EncoderObject& e = *ObjectOf(self);
  const uint8_t* source = static_cast<const uint8_t*>(input);

  Planes planes;
  if (e.inPlace) {
    planes = PlanesInBuffer(e.picture, source);
  } else {
    ConvertToPlanes(e.kind, source, e.picture, e.planeBuffer, e.kernels.rgbToYuv420);
    planes = PlanesInBuffer(e.picture, e.planeBuffer);
  }
  // Custom tables are read anew for every picture: the caller may change them.
  BuildQuantSet(e.quality, e.customLuma, e.customChroma, &e.quant);

  CodingJob job;
  job.geometry = &e.picture;
  job.planes = planes;
  job.quant = &e.quant;
  job.adaptive = e.adaptive;
  job.forwardDct = e.kernels.forwardDct;
  job.forwardDctPair = e.kernels.forwardDctPair;
  job.encodeMcu = e.kernels.encodeMcu;
  job.tables = e.codingMode == OVLENC_PROGRESSIVE ? &e.progressiveTables : &e.baselineTables;

  jpeg::BitWriter w(static_cast<uint8_t*>(output), static_cast<size_t>(e.estimate));
  jpeg::WriteSoi(w);
  // JFIF prescribes YCbCr or grey, so a picture coded as RGB carries APP14 in place of the JFIF
  // segment.
  if (e.kind == OVLENC_INPUT_RGB24_AS_RGB) {
    jpeg::WriteApp14(w);
  } else {
    jpeg::WriteApp0(w, kJfif);
  }
  if (e.thumbnail) {
    // Scales the planes rather than the raw input, so it has to follow the conversion above.
    ScaleThumbnail(planes, e.picture, e.thumb, e.thumbBuffer);
    if (e.thumbnailType == OVLENC_THUMBNAIL_RGB) {
      WriteRgbThumbnail(w, e.thumb, e.thumbBuffer, e.kind == OVLENC_INPUT_RGB24_AS_RGB);
    } else {
      // The copy keeps the picture's quantisers, adaptive setting and kernels; only geometry,
      // planes and tables are replaced.
      CodingJob thumbJob = job;
      thumbJob.geometry = &e.thumb;
      thumbJob.planes = PlanesInBuffer(e.thumb, e.thumbBuffer);
      thumbJob.tables = &e.baselineTables;  // thumbnails are always baseline
      WriteJpegThumbnail(w, thumbJob, e.kind == OVLENC_INPUT_RGB24_AS_RGB);
    }
  }
  if (e.codingMode == OVLENC_PROGRESSIVE) {
    WriteProgressiveStream(w, job, e.coefficients);
  } else {
    WriteBaselineStream(w, job);
  }
  if (w.full) return OVLENC_ERROR_OUTPUT_FULL;
  *length = static_cast<uint32_t>(w.BytesWritten());
  return 0;
}

int32_t GetProperty(JpegEncoder* self, int32_t property, int32_t* value) {
  if (self != nullptr && value != nullptr && property == OVLENC_PROPERTY_SIZE_ESTIMATE) {
    *value = ObjectOf(self)->estimate;
  }
  return 0;
}

int32_t Destroy(JpegEncoder* self) {
  if (self != nullptr) Release(ObjectOf(self));
  return 0;
}

// Returns true when the size suits the kind. Kinds 1 and 5 to 8 need both sides even, 2 and 9 only
// the width, the rest neither: kind 2 accepts 640 x 481 but refuses 641 x 480.
bool EvenSizesRequired(int kind, int width, int height) {
  const bool evenBoth = kind == 1 || (kind >= 5 && kind <= 8);
  const bool evenWidth = kind == 2 || kind == 9;
  if ((evenBoth || evenWidth) && width % 2 != 0) return false;
  if (evenBoth && height % 2 != 0) return false;
  return true;
}

int32_t CheckThumbnail(const JpegEncoderParams& p) {
  if (p.thumbnailType != OVLENC_THUMBNAIL_RGB && p.thumbnailType != OVLENC_THUMBNAIL_JPEG) {
    return OVLENC_ERROR_KIND;
  }
  const int64_t w = p.thumbnailWidth, h = p.thumbnailHeight;
  if (w % 2 != 0 || h % 2 != 0 || w < 0 || h < 0) return OVLENC_ERROR_SIZE;
  if (p.thumbnailType == OVLENC_THUMBNAIL_RGB &&
      (w * h > kMaxRawThumbnailPixels || w > kMaxRawThumbnailSide || h > kMaxRawThumbnailSide)) {
    return OVLENC_ERROR_SIZE;
  }
  if (p.thumbnailType == OVLENC_THUMBNAIL_JPEG &&
      (w == 0 || h == 0 || w > kMaxDimension || h > kMaxDimension || w * h > kMaxJpegThumbnailPixels)) {
    return OVLENC_ERROR_SIZE;
  }
  return 0;
}

// Thumbnail errors are reported before anything is allocated; later failures go through Release.
// The caller's pointer is stored only as the last step, so it is untouched on an error.
int32_t Create(JpegEncoder** encoder, const JpegEncoderParams* params) {
  if (encoder == nullptr || params == nullptr) return OVLENC_ERROR_ARGUMENT;
  const JpegEncoderParams& p = *params;
  if (p.thumbnailEnable == 1) {
    if (const int32_t error = CheckThumbnail(p)) return error;
  }

  void* memory = std::malloc(sizeof(EncoderObject));
  if (memory == nullptr) return OVLENC_ERROR_MEMORY;
  EncoderObject* e = new (memory) EncoderObject();
  e->entry.Encode = Encode;
  e->entry.Unused = nullptr;
  e->entry.GetProperty = GetProperty;
  e->entry.Destroy = Destroy;

  e->kind = p.inputKind;
  e->quality = p.quality >= 1 && p.quality <= 100 ? p.quality : 50;
  e->codingMode = p.codingMode;
  e->adaptive = p.adaptiveQuantisation != 0;
  e->thumbnail = p.thumbnailEnable == 1;
  e->thumbnailType = p.thumbnailType;
  // A flag without a table keeps the typical table rather than reading address 0.
  e->customLuma = p.customLumaTableFlag == 1 ? p.customLumaTable : nullptr;
  e->customChroma = p.customChromaTableFlag == 1 ? p.customChromaTable : nullptr;

  int32_t error = 0;
  // The kind comes first because the evenness rule and the sampling depend on it, and the geometry
  // is computed only for sides within range.
  if (p.inputKind < 1 || p.inputKind > 10) {
    error = OVLENC_ERROR_KIND;
  } else if (!EvenSizesRequired(p.inputKind, p.width, p.height) || p.width < 1 || p.height < 1 ||
             p.width > kMaxDimension || p.height > kMaxDimension) {
    error = OVLENC_ERROR_SIZE;
  } else {
    e->picture = MakeGeometry(p.width, p.height, SamplingOfKind(p.inputKind));
    // The product needs 64 bits: 65535 x 65535 passes the side limits but holds almost 2^32
    // pixels. A 16384 x 16384 picture is exactly at the limit and passes.
    if (static_cast<int64_t>(e->picture.paddedWidth) * e->picture.paddedHeight > kMaxPaddedPixels) {
      error = OVLENC_ERROR_SIZE;
    } else if (p.codingMode != OVLENC_BASELINE && p.codingMode != OVLENC_PROGRESSIVE) {
      error = OVLENC_ERROR_CODING_MODE;
    } else if (p.codingMode == OVLENC_PROGRESSIVE && p.width > kMaxProgressiveWidth) {
      error = OVLENC_ERROR_SIZE;
    }
  }
  if (error != 0) {
    Release(e);
    return error;
  }

  const Geometry& g = e->picture;
  // Kinds 1 to 4 already hold separate planes back to back, so without padding they need no copy.
  // In 4:2:0, 640 x 480 is whole 16 x 16 MCUs and qualifies; 1920 x 1080 pads to 1088 rows and
  // does not.
  e->inPlace = p.inputKind <= 4 && g.paddedWidth == g.width && g.paddedHeight == g.height;
  bool allocated = true;
  if (!e->inPlace) {
    e->planeBuffer = static_cast<uint8_t*>(std::malloc(g.TotalPlaneBytes()));
    allocated = allocated && e->planeBuffer != nullptr;
  }
  if (p.codingMode == OVLENC_PROGRESSIVE) {
    // One 16-bit coefficient per padded sample, 64 per block, with the components in the same
    // order as the planes. The loop below only divides this block up.
    e->coefficientBuffer = static_cast<int16_t*>(std::malloc(g.TotalPlaneBytes() * sizeof(int16_t)));
    allocated = allocated && e->coefficientBuffer != nullptr;
    int16_t* next = e->coefficientBuffer;
    for (int c = 0; c < g.components && e->coefficientBuffer != nullptr; ++c) {
      e->coefficients[c] = next;
      next += g.PlaneBytes(c);
    }
  }
  if (e->thumbnail) {
    e->thumb = e->thumbnailType == OVLENC_THUMBNAIL_RGB
                   ? RawThumbnailGeometry(p.inputKind, p.thumbnailWidth, p.thumbnailHeight)
                   : JpegThumbnailGeometry(p.inputKind, p.thumbnailWidth, p.thumbnailHeight);
    // The extra byte keeps the request above zero for an empty raw thumbnail; malloc(0) may return
    // null, which would look like a failure.
    e->thumbBuffer = static_cast<uint8_t*>(std::malloc(e->thumb.TotalPlaneBytes() + 1));
    allocated = allocated && e->thumbBuffer != nullptr;
  }
  if (!allocated) {
    Release(e);
    return OVLENC_ERROR_MEMORY;
  }

  e->estimate = SizeEstimate(e->quality, p.width, p.height, p.inputKind, p.thumbnailWidth,
                             p.thumbnailHeight);
  e->kernels = SelectKernels();
  // Needed in progressive mode too, since a JPEG thumbnail is coded with the baseline tables.
  BuildBaselineTables(&e->baselineTables);
  BuildProgressiveTables(&e->progressiveTables, e->progressiveAc);
  *encoder = &e->entry;
  return 0;
}

}  // namespace
}  // namespace ovlenc

extern "C" int32_t Ovlenc(JpegEncoder** encoder, const JpegEncoderParams* params) {
  return ovlenc::Create(encoder, params);
}
