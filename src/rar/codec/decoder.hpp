#pragma once
// The seam between the archive readers and the decompressors: a decoder pulls
// one entry's packed bytes (already decrypted, already joined across volumes)
// and pushes exactly the entry's unpacked bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "rar/common/error.hpp"
#include "rar/common/stream.hpp"
#include "rar/common/text.hpp"

namespace rar {

// Memory one decoder hands on to the next of the same archive: its window and
// its PPMd model. A new decoder takes a kept block when it is large enough, so
// that an entry neither allocates again nor has the system clear pages again;
// the largest block so far is kept. Decoders never read a byte of these blocks
// before writing it, so old contents are left as they are.
struct DecoderMemory {
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    struct Block {
        std::unique_ptr<uint8_t[], Free> data;
        size_t size = 0;
    };
    Block window, model;
};

// A block of at least size bytes: the one kept in slot (may be null) when it
// is large enough, else a new zero-filled one (calloc: the system hands out
// untouched pages lazily) after freeing the kept one. Throws std::bad_alloc.
inline DecoderMemory::Block takeBlock(DecoderMemory::Block* slot, size_t size) {
    DecoderMemory::Block b;
    if (slot && slot->data && slot->size >= size) {
        b = std::move(*slot);
        slot->size = 0;
        return b;
    }
    if (slot) *slot = {};
    b.data.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
    if (!b.data) throw std::bad_alloc();
    b.size = size;
    return b;
}
// Puts block back into slot (may be null) when it is the larger one.
inline void keepBlock(DecoderMemory::Block* slot, DecoderMemory::Block& block) {
    if (slot && block.data && block.size > slot->size) *slot = std::move(block);
    block = {};
}

class Decoder {
  public:
    virtual ~Decoder() = default;
    // Writes exactly unpackedSize bytes to out, or throws rar::Error.
    // With solid set, the dictionary and tables carry over from the previous call.
    virtual void decode(InputStream& in, uint64_t unpackedSize, OutputSink& out, bool solid) = 0;
};

// Both factories check dictionarySize against maxDictionary here before
// allocating anything: ErrorKind::Limit when it is larger.
inline void checkDictionary(uint64_t dictionarySize, uint64_t maxDictionary) {
    if (dictionarySize > maxDictionary)
        throwError(ErrorKind::Limit, "the entry asks for a dictionary of " + sizeText(dictionarySize) +
                                         ", more than the limit of " + sizeText(maxDictionary));
}

// unpackVersion is Entry::unpackVersion: 50 (RAR 5.0 algorithm) or 70 (RAR 7.0,
// with the larger distance table). Others throw Error(Unsupported).
// memory, when given, must outlive the decoder.
std::unique_ptr<Decoder> makeRar5Decoder(uint64_t dictionarySize, uint64_t maxDictionary, int unpackVersion,
                                         DecoderMemory* memory = nullptr);
// unpackVersion is the header's value: 15, 20, 26, 29 or 36.
std::unique_ptr<Decoder> makeRar3Decoder(int unpackVersion, uint64_t dictionarySize, uint64_t maxDictionary,
                                         DecoderMemory* memory = nullptr);

} // namespace rar
