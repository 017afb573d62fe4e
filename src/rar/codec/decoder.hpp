#pragma once
// The seam between the archive readers and the decompressors: a decoder pulls
// one entry's packed bytes (already decrypted, already joined across volumes)
// and pushes exactly the entry's unpacked bytes.
#include <cstdint>
#include <memory>

#include "rar/common/error.hpp"
#include "rar/common/stream.hpp"
#include "rar/common/text.hpp"

namespace rar {

class Decoder {
  public:
    virtual ~Decoder() = default;
    // Writes exactly unpackedSize bytes to out, or throws rar::Error.
    // With solid set, the dictionary and tables carry over from the previous call.
    virtual void decode(InputStream& in, uint64_t unpackedSize, OutputSink& out, bool solid) = 0;
};

// Both factories check dictionarySize against maxDictionary before allocating
// anything and throw ErrorKind::Refused when it is larger.
// unpackVersion is Entry::unpackVersion: 50 (RAR 5.0 algorithm) or 70 (RAR 7.0,
// with the larger distance table). Others throw Error(Unsupported).
std::unique_ptr<Decoder> makeRar5Decoder(uint64_t dictionarySize, uint64_t maxDictionary, int unpackVersion);
// unpackVersion is the header's value: 15, 20, 26, 29 or 36.
std::unique_ptr<Decoder> makeRar3Decoder(int unpackVersion, uint64_t dictionarySize, uint64_t maxDictionary);

} // namespace rar
