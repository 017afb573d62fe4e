#pragma once
// Decoders for the RAR 1.5-4.x container: the 2.9 format (LZ, PPMd, filters)
// and the older 2.0 and 1.5 formats. rar::makeRar3Decoder picks one by unpack version.
#include "rar/codec/decoder.hpp"

#include <memory>

namespace rar::unpack3 {

// rar::makeRar3Decoder refuses a dictionary above maxDictionary before
// allocating, and the 2.9 decoder uses the same limit for the model memory a
// PPMd block asks for (1 to 256 MiB), refusing larger requests.

// Dictionary sizes these formats can declare.
constexpr uint64_t kMaxRar3Dictionary = uint64_t(4) << 20;

std::unique_ptr<Decoder> makeRar29Decoder(uint64_t dictionarySize, uint64_t memoryLimit, DecoderMemory* mem);
std::unique_ptr<Decoder> makeRar20Decoder(uint64_t dictionarySize, DecoderMemory* mem);
std::unique_ptr<Decoder> makeRar15Decoder(uint64_t dictionarySize, DecoderMemory* mem);

} // namespace rar::unpack3
