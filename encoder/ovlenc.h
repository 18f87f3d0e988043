/* Ovlenc: JPEG encoder library, C interface.
 *
 * The library exports one function, the factory Ovlenc. It checks a parameter record,
 * builds an encoder object and hands it back; everything else goes through the
 * object's entry points. Callers load the library at run time and look the factory
 * up by name, so the same code drives any library with this interface.
 *
 *   JpegEncoder* encoder = NULL;
 *   if (Ovlenc(&encoder, &params) == 0) {
 *     int32_t capacity = 0;
 *     encoder->GetProperty(encoder, OVLENC_PROPERTY_SIZE_ESTIMATE, &capacity);
 *     ... allocate capacity bytes ...
 *     encoder->Encode(encoder, picture, output, &length);   once per picture
 *     encoder->Destroy(encoder);
 *   }
 *
 * The caller owns the parameter record, the pictures and the output buffers; the
 * library owns the object and frees it in Destroy. One thread at a time per object.
 */
#ifndef VIZORA_ENCODER_OVLENC_H
#define VIZORA_ENCODER_OVLENC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Picture layouts the encoder takes (input kind). */
enum {
  OVLENC_INPUT_YUV420_PLANAR = 1, /* Y, Cb (W/2 x H/2), Cr (W/2 x H/2)  -> 4:2:0 */
  OVLENC_INPUT_YUV422_PLANAR = 2, /* Y, Cb (W/2 x H), Cr (W/2 x H)      -> 4:2:2 */
  OVLENC_INPUT_YUV444_PLANAR = 3, /* Y, Cb, Cr, each W x H               -> 4:4:4 */
  OVLENC_INPUT_GREY = 4,          /* Y only                              -> one component */
  OVLENC_INPUT_RGB_PLANAR = 5,    /* R, G, B planes, each W x H          -> 4:2:0 */
  OVLENC_INPUT_RGB24 = 6,         /* bytes R, G, B per pixel             -> 4:2:0 */
  OVLENC_INPUT_RGB565 = 7,        /* little-endian 16-bit words          -> 4:2:0 */
  OVLENC_INPUT_YUYV_TO_420 = 8,   /* bytes Y0, Cb, Y1, Cr per pixel pair -> 4:2:0 */
  OVLENC_INPUT_YUYV_TO_422 = 9,   /* the same bytes                      -> 4:2:2 */
  OVLENC_INPUT_RGB24_AS_RGB = 10  /* bytes R, G, B, coded without colour transform */
};

enum { OVLENC_BASELINE = 1, OVLENC_PROGRESSIVE = 2 };
enum { OVLENC_THUMBNAIL_RGB = 1, OVLENC_THUMBNAIL_JPEG = 2 };
enum { OVLENC_PROPERTY_SIZE_ESTIMATE = 10 };

/* Results other than 0 (the factory's, and Encode's last two). */
enum {
  OVLENC_ERROR_MEMORY = -2,       /* an allocation failed */
  OVLENC_ERROR_KIND = -11,        /* thumbnail type not 1 or 2, or input kind not 1..10 */
  OVLENC_ERROR_CODING_MODE = -12, /* coding mode not 1 or 2 */
  OVLENC_ERROR_SIZE = -13,        /* odd sizes where the layout needs even ones; thumbnail too large;
                                     width or height outside 1..65535 (progressive: width above
                                     65528); more than 2^28 pixels */
  OVLENC_ERROR_OUTPUT_FULL = -14, /* Encode: the stream would not fit in the size estimate;
                                     nothing was written past it and the length is 0 */
  OVLENC_ERROR_ARGUMENT = -15     /* a null object, record, picture, output or length address */
};

/* The parameter record. On 32-bit systems it is sixteen 32-bit fields, 64 bytes. On
 * 64-bit systems the two table fields are real pointers and the record has the
 * natural C layout of the same field order: 80 bytes, with customLumaTable at offset
 * 48, customChromaTableFlag at 56 and customChromaTable at 64 (4 bytes of padding
 * before it), reserved at 72. */
typedef struct JpegEncoderParams {
  int32_t width;
  int32_t height;
  int32_t precision;            /* sample precision for the frame header: 8 */
  int32_t inputKind;            /* OVLENC_INPUT_* */
  int32_t quality;              /* 1..100; anything else means 50 */
  int32_t codingMode;           /* OVLENC_BASELINE or OVLENC_PROGRESSIVE */
  int32_t adaptiveQuantisation; /* non-zero: coarser steps in bright, busy blocks */
  int32_t thumbnailEnable;      /* 1: write a thumbnail extension segment */
  int32_t thumbnailType;        /* OVLENC_THUMBNAIL_* */
  int32_t thumbnailWidth;       /* even */
  int32_t thumbnailHeight;      /* even */
  int32_t customLumaTableFlag;  /* 1: use customLumaTable */
  const uint16_t* customLumaTable;   /* 64 base values, row-major; read at each Encode */
  int32_t customChromaTableFlag;     /* 1: use customChromaTable */
  const uint16_t* customChromaTable; /* 64 base values, row-major; read at each Encode */
  int32_t reserved;                  /* not read */
} JpegEncoderParams;

typedef struct JpegEncoder JpegEncoder;

/* The object begins with four entry points; the library's private state follows. */
struct JpegEncoder {
  /* Codes one picture into output, which must hold OVLENC_PROPERTY_SIZE_ESTIMATE bytes,
   * and stores the stream length (a multiple of 4); 0 on success. A stream that would
   * not fit gives OVLENC_ERROR_OUTPUT_FULL with length 0 and nothing written past the
   * estimate. */
  int32_t (*Encode)(JpegEncoder* self, const void* input, void* output, uint32_t* length);
  void (*Unused)(void); /* always null */
  /* Property OVLENC_PROPERTY_SIZE_ESTIMATE: the output buffer size to allocate (at
   * least 4096 bytes, room for the headers of the smallest pictures). Other ids leave
   * the value as it was. */
  int32_t (*GetProperty)(JpegEncoder* self, int32_t property, int32_t* value);
  int32_t (*Destroy)(JpegEncoder* self);
};

typedef int32_t (*JpegEncoderFactory)(JpegEncoder** encoder, const JpegEncoderParams* params);

#if defined(OVLENC_BUILDING_LIBRARY)
#define OVLENC_EXPORT __attribute__((visibility("default")))
#else
#define OVLENC_EXPORT
#endif

/* 0 and the new object in *encoder, or a negative OVLENC_ERROR_* with nothing stored. */
OVLENC_EXPORT int32_t Ovlenc(JpegEncoder** encoder, const JpegEncoderParams* params);

#ifdef __cplusplus
}
#endif

#endif /* VIZORA_ENCODER_OVLENC_H */
