/*
 * Holds constant data for the encoder: base quantisation tables, DCT scale factors and Huffman
 * code descriptions. The scale table already contains the division by 2^shift, so it must change
 * together with kDctPreShift: at v = 4, u = 0 the shift is 1, and 16384 / 2 gives 8192.
 */
#include "media/builtin_tables.h"

#include "media/builtin_encoder.h"

namespace vizora {

const std::array<uint8_t, 64> kBuiltinLumaBase = std::to_array(jpeg_standard::kLumaQuant);
const std::array<uint8_t, 64> kBuiltinChromaBase = std::to_array(jpeg_standard::kChromaQuant);

// 2^14 / (a(v)·a(u)) / 2^shift(v, u), a(0) = 1, a(k) = √2·cos(kπ/16).
const std::array<uint16_t, 64> kDctScaleTable = {
    16384, 11812, 12541, 13933, 16384, 20853, 30274, 29692,  //
    11812, 8516,  9041,  10045, 11812, 15034, 21826, 21407,  //
    12541, 9041,  9598,  10664, 12541, 15960, 23170, 22725,  //
    13933, 10045, 10664, 11850, 13933, 17734, 25746, 25251,  //
    8192,  5906,  6270,  6967,  8192,  5213,  7568,  7423,   //
    10426, 7517,  7980,  8867,  10426, 6635,  9633,  9448,   //
    15137, 10913, 11585, 12873, 15137, 9633,  13985, 13716,  //
    29692, 21407, 22725, 25251, 29692, 18895, 27432, 26905};

// The last number counts the symbols, 12 for DC and 162 for AC; both DC codes share one value
// list.
const BuiltinHuffmanSpec kBuiltinLumaDcSpec = {jpeg_standard::kDcLumaBits, jpeg_standard::kDcValues, 12};
const BuiltinHuffmanSpec kBuiltinLumaAcSpec = {jpeg_standard::kAcLumaBits, jpeg_standard::kAcLumaValues, 162};
const BuiltinHuffmanSpec kBuiltinChromaDcSpec = {jpeg_standard::kDcChromaBits, jpeg_standard::kDcValues, 12};
const BuiltinHuffmanSpec kBuiltinChromaAcSpec = {jpeg_standard::kAcChromaBits, jpeg_standard::kAcChromaValues, 162};

}  // namespace vizora
