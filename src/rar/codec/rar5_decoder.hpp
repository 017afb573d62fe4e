#pragma once
// RAR 5 decoder factory that knows the entry's algorithm version. The
// two-argument makeRar5Decoder in decoder.hpp infers it from the dictionary
// size, which holds for archives written by RAR itself (the 7.0 algorithm is
// used for dictionaries above 4 GiB).
#include "rar/codec/decoder.hpp"

namespace rar {

// unpackVersion is Entry::unpackVersion: 50 (RAR 5.0 algorithm) or 70 (RAR 7.0,
// with the larger distance table). Others throw Error(Unsupported).
std::unique_ptr<Decoder> makeRar5Decoder(uint64_t dictionarySize, uint64_t maxDictionary, int unpackVersion);

} // namespace rar
