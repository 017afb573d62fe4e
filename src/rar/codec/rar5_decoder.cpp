// RAR 5 LZ decompressor: blocks of Huffman-coded literals and matches over a
// sliding window, with the DELTA, E8, E8E9 and ARM output filters.
#include "rar/codec/decoder.hpp"
#include "rar/codec/fifo.hpp"
#include "rar/codec/rar5_huffman.hpp"
#include "rar/codec/x86_calls.hpp"
#include "rar/common/byte_reader.hpp"
#include "rar/common/memory.hpp"

#include <algorithm>
#include <cstdlib>
#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace rar {
namespace {

using rar5::HuffmanTable;
using rar5::peekBits;
using rar5::takeBits;

// Main symbols 0 to 255 are literals, 256 announces a filter, 257 repeats the last match, 258 to
// 261 reuse a remembered distance, and 262 to 305 are the 44 length slots of a match with a new
// distance.
constexpr unsigned kMainCodes = 306;
// The last slot, 63, carries 30 extra bits, so the farthest distance is 1 + (3 << 30) + (2^30 - 1)
// = 2^32.
constexpr unsigned kDistCodes = 64;      // dictionaries up to 4 GiB
constexpr unsigned kDistCodesLarge = 80; // larger dictionaries (RAR 7 archives)
constexpr unsigned kLowDistCodes = 16;
constexpr unsigned kLengthCodes = 44;
constexpr unsigned kBitLengthCodes = 20;
constexpr unsigned kMaxTableLengths = kMainCodes + kDistCodesLarge + kLowDistCodes + kLengthCodes;

// Slot 43 has 9 extra bits and reaches 2 + (7 << 9) + 511 = 4097; a distance above 0x40000 adds 3
// more, which gives 4100.
constexpr size_t kMaxMatch = 4100; // longest length slot plus the distance bonus
constexpr uint64_t kMinWindow = 256 * 1024;
// Output is flushed once half the window is pending, so one more match can
// never overwrite bytes that have not been passed on.
static_assert(kMinWindow / 2 + kMaxMatch < kMinWindow);
constexpr size_t kMaxFilterBlock = 0x400000;
constexpr size_t kMaxPendingFilters = 8192;

constexpr size_t kInBufSize = 128 * 1024;
constexpr size_t kInPad = 64;    // zeros after the data so loads never leave the buffer
constexpr size_t kInSafety = 32; // one symbol with its extra bits fits well within this
// Bytes of input the hot loop decodes between its checks of the output
// pending: at most 8 literals each, well below what the window has to spare
// past the flush point (half of it).
constexpr size_t kLiteralRun = 4096;
static_assert(8 * kLiteralRun + kMaxMatch < kMinWindow / 2);
// Literals decoded from one look at the input (57 bits) while 15 are left:
// one bit each at least.
constexpr size_t kMaxChain = 57 - 15 + 1;
// Past the window's last byte: room for a chain of literals, or for a match
// copy's last chunk.
constexpr size_t kWindowSlack = 64;
static_assert(kWindowSlack >= kMaxChain && kWindowSlack >= 32);

enum FilterType : uint8_t { kFilterDelta = 0, kFilterE8 = 1, kFilterE8E9 = 2, kFilterArm = 3 };

struct Filter {
    uint64_t start; // position in the decoded stream
    uint32_t length;
    uint8_t type;
    uint8_t channels;
};

// Window sizes must be powers of two because a stream position becomes a window index by masking
// with size - 1. For example 300000 becomes 524288, and an exact power of two is returned
// unchanged.
uint64_t roundUpPow2(uint64_t v) {
    uint64_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

[[noreturn]] void corrupt(const char* what) {
    throwError(ErrorKind::Corrupt, std::string("RAR5: ") + what);
}
[[noreturn]] void truncated() {
    throwError(ErrorKind::Truncated, "RAR5: compressed data ends early");
}

class Rar5Decoder final : public Decoder {
  public:
    Rar5Decoder(uint64_t dictionarySize, bool largeDistances, DecoderMemory* mem)
        : distCodes_(largeDistances ? kDistCodesLarge : kDistCodes),
          dictWindow_(roundUpPow2(std::max<uint64_t>(dictionarySize, kMinWindow))),
          inBuf_(new uint8_t[kInBufSize + kInPad]) {
        // This check comes before the kept window is taken, so a refusal here leaves that block
        // with its owner.
        if (dictWindow_ > std::numeric_limits<size_t>::max() / 2)
            throwError(ErrorKind::Refused, "RAR5: dictionary too large for this platform");
        if (mem) {
            // The last decoder's window, whatever its size: it grows from there.
            home_ = &mem->window;
            // Ownership moves here and the size at home drops to 0, so the block is never held
            // twice. windowSize_ stays 0 until ensureWindow() decides how much of the capacity to
            // use.
            window_.reset(home_->data.release());
            windowCapacity_ = window_ ? home_->size : 0;
            home_->size = 0;
        }
    }
    ~Rar5Decoder() override {
        // The window goes back only if it is larger than what home holds by now; otherwise window_
        // frees it as usual.
        if (!home_ || !window_ || windowCapacity_ <= home_->size) return;
        home_->data.reset(window_.release());
        home_->size = windowCapacity_;
    }
    Rar5Decoder(const Rar5Decoder&) = delete;
    Rar5Decoder& operator=(const Rar5Decoder&) = delete;

    void decode(InputStream& in, uint64_t unpackedSize, OutputSink& out, bool solid) override;

  private:
    void startInput(InputStream& in);
    void refill();
    uint64_t absBit() const { return inBase_ * 8 + bitPos_; }
    size_t border() const;
    bool nextSymbolAllowed();
    void readBlockHeader();
    void readTables();
    void readFilter();
    void ensureWindow(uint64_t unpackedSize, bool sizeKnown);
    void run();
    void copyAround(size_t wp, size_t src, size_t len);

    void flush(uint64_t upTo);
    void emit(const uint8_t* p, size_t n);
    void emitWindow(uint64_t from, size_t n);
    void copyFromWindow(uint64_t from, size_t n, uint8_t* dst) const;
    // d holds the block; all but DELTA change it in place.
    void applyFilter(const Filter& f, uint8_t* d);

    // Huffman state, carried across solid entries.
    unsigned distCodes_;
    HuffmanTable main_, dist_, lowDist_, length_;
    bool tablesReady_ = false;
    uint64_t oldDist_[4] = {};
    uint32_t lastLength_ = 0;

    // Window.
    uint64_t dictWindow_;
    struct FreeWindow {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    using WindowPtr = std::unique_ptr<uint8_t, FreeWindow>;
    WindowPtr window_;
    size_t windowSize_ = 0;     // in use: a power of two
    size_t windowCapacity_ = 0; // allocated (a kept window may be larger)
    DecoderMemory::Block* home_ = nullptr;
    size_t flushLimit_ = 0;
    uint64_t produced_ = 0;   // bytes decoded since the start of the solid stream
    uint64_t flushed_ = 0;    // bytes of that passed on to filters or the sink
    uint64_t flushAt_ = 0;    // flushed_ + flushLimit_: the hot loop flushes from here
    uint64_t entryStart_ = 0; // where the current entry began, for the x86 and ARM filters
    bool primed_ = false;     // false until an entry decodes cleanly: solid data cannot follow an error

    // Filters waiting for their block, in stream order.
    Fifo<Filter> filters_;
    // Grown as blocks need, not cleared: every byte used is written first.
    std::unique_ptr<uint8_t[]> filterData_, filterOut_;
    size_t filterDataSize_ = 0, filterOutSize_ = 0;

    // Input.
    InputStream* in_ = nullptr;
    // Not cleared: only bytes read in, and the zeros after them, are looked at
    // (clearing 128 KiB cost each entry 131,000 instructions and 32 page faults).
    std::unique_ptr<uint8_t[]> inBuf_;
    size_t inEnd_ = 0;
    uint64_t inBase_ = 0;
    bool inEof_ = false;
    size_t bitPos_ = 0;
    uint64_t blockEndBit_ = 0;
    bool lastBlock_ = false;

    // Output.
    OutputSink* out_ = nullptr;
    uint64_t outLeft_ = 0;
};

// With the block end at bit 0 and lastBlock_ false, the reader looks as if it had just finished a
// block, so the first nextSymbolAllowed() call goes straight to reading a header.
void Rar5Decoder::startInput(InputStream& in) {
    in_ = &in;
    inEnd_ = 0;
    inBase_ = 0;
    inEof_ = false;
    bitPos_ = 0;
    blockEndBit_ = 0;
    lastBlock_ = false;
    refill();
}

// Moves the unread bytes to the front and fills up the rest. With bitPos_ at 1005, for instance,
// 125 whole bytes are dropped, inBase_ grows by 125 and bitPos_ becomes 5. Offsets into inBuf_
// taken before the call are stale afterwards, while the buffer's address stays the same.
void Rar5Decoder::refill() {
    size_t pos = bitPos_ >> 3;
    size_t keep = pos < inEnd_ ? inEnd_ - pos : 0;
    if (keep) std::memmove(inBuf_.get(), inBuf_.get() + pos, keep);
    inBase_ += pos;
    bitPos_ &= 7;
    inEnd_ = keep;
    // A read may return fewer bytes than asked for, so this loops until the buffer is full; only a
    // read of 0 bytes means the end of the input.
    while (!inEof_ && inEnd_ < kInBufSize) {
        size_t n = in_->read(inBuf_.get() + inEnd_, kInBufSize - inEnd_);
        if (n == 0)
            inEof_ = true;
        else
            inEnd_ += std::min(n, kInBufSize - inEnd_);
    }
    std::memset(inBuf_.get() + inEnd_, 0, kInPad);
}

// How far (in bytes of inBuf_) symbols may be decoded without looking at
// block ends or refilling.
size_t Rar5Decoder::border() const {
    size_t b = inEof_ ? inEnd_ : (inEnd_ > kInSafety ? inEnd_ - kInSafety : 0);
    uint64_t endByte = blockEndBit_ >> 3;
    // The block's end is rounded down to a whole byte. Symbols that start in the partly used last
    // byte therefore go through nextSymbolAllowed() one at a time, where the exact bit is
    // compared.
    if (endByte < inBase_ + b) b = endByte > inBase_ ? size_t(endByte - inBase_) : 0;
    return b;
}

// Called when the fast loop reaches its border: refills the input, moves on
// to the next block when the current one is used up. Returns false when the
// entry's last block is complete.
bool Rar5Decoder::nextSymbolAllowed() {
    for (;;) {
        if (!inEof_ && (bitPos_ >> 3) + kInSafety > inEnd_) refill();
        uint64_t at = absBit();
        // Still inside the block. This may come back true with border() already reached, in which
        // case the caller decodes one symbol and asks again.
        if (at < blockEndBit_) {
            if (inEof_ && blockEndBit_ > (inBase_ + inEnd_) * 8) truncated();
            return true;
        }
        // A symbol must end exactly on the block's last bit; one that crosses it means the stream
        // is damaged.
        if (at > blockEndBit_) corrupt("data runs past the end of its block");
        if (lastBlock_) return false;
        readBlockHeader();
    }
}

// Reads a flag byte, a check byte and 1 to 3 size bytes, low byte first. Flags 0xC7 with size 0x10
// mean new tables, last block, one size byte and 8 used bits in the final byte; the check byte
// must then be 0x5A ^ 0xC7 ^ 0x10 = 0x8D.
void Rar5Decoder::readBlockHeader() {
    // Blocks start on a byte boundary.
    uint64_t headerByte = (absBit() + 7) / 8;
    bitPos_ = size_t(headerByte - inBase_) * 8;
    if (!inEof_ && (bitPos_ >> 3) + kInSafety > inEnd_) refill();
    const uint8_t* buf = inBuf_.get();
    size_t avail = inEnd_ - (bitPos_ >> 3);
    if (avail < 2) truncated();
    unsigned flags = unsigned(takeBits(buf, bitPos_, 8));
    unsigned check = unsigned(takeBits(buf, bitPos_, 8));
    unsigned sizeBytes = ((flags >> 3) & 3) + 1;
    if (sizeBytes == 4) corrupt("bad block header");
    if (avail < 2 + sizeBytes) truncated();
    uint32_t size = 0;
    for (unsigned i = 0; i < sizeBytes; ++i) size |= uint32_t(takeBits(buf, bitPos_, 8)) << (8 * i);
    if (((0x5A ^ flags ^ size ^ (size >> 8) ^ (size >> 16)) & 0xFF) != check) corrupt("block header checksum mismatch");

    uint64_t dataStart = absBit() / 8;
    unsigned lastByteBits = (flags & 7) + 1;
    // The size counts bytes, but the last one may be used only in part. Data at byte 3 with size
    // 16 and 8 bits in the last byte ends at bit (3 + 16 - 1) * 8 + 8 = 152. A size of 0 is
    // handled apart, as size - 1 would wrap.
    blockEndBit_ = size == 0 ? dataStart * 8 : (dataStart + size - 1) * 8 + lastByteBits;
    lastBlock_ = (flags & 0x40) != 0;
    if (inEof_ && blockEndBit_ > (inBase_ + inEnd_) * 8) truncated();
    // A block without its own tables goes on with those of the block before it, which in a solid
    // stream may belong to the previous entry.
    if (flags & 0x80)
        readTables();
    else if (!tablesReady_)
        corrupt("block without Huffman tables");
    if (absBit() > blockEndBit_) corrupt("Huffman tables run past the end of their block");
}

void Rar5Decoder::readTables() {
    auto ensure = [this] {
        if (!inEof_ && (bitPos_ >> 3) + kInSafety > inEnd_) refill();
        if ((bitPos_ >> 3) > inEnd_ + 8) // only zero padding left
            truncated();
    };
    // Stays false until all four tables are built, so an exception halfway cannot leave a mixed
    // set marked as usable.
    tablesReady_ = false;
    ensure();
    uint8_t bitLengths[kBitLengthCodes];
    for (unsigned i = 0; i < kBitLengthCodes;) {
        ensure();
        unsigned len = unsigned(takeBits(inBuf_.get(), bitPos_, 4));
        // A length of 15 is an escape: a following 0 means a real length of 15, while any other
        // value z stands for z + 2 zeros, so 15 then 3 writes five zeros.
        if (len == 15) {
            unsigned zeros = unsigned(takeBits(inBuf_.get(), bitPos_, 4));
            if (zeros != 0) {
                for (unsigned z = 0; z < zeros + 2 && i < kBitLengthCodes; ++z) bitLengths[i++] = 0;
                continue;
            }
        }
        bitLengths[i++] = uint8_t(len);
    }
    HuffmanTable bitLengthTable;
    bitLengthTable.build(bitLengths, kBitLengthCodes);

    // The four tables' lengths form one sequence, so a repeat run may cross from one table into
    // the next. They are split up only after the whole sequence has been read.
    const unsigned total = kMainCodes + distCodes_ + kLowDistCodes + kLengthCodes;
    uint8_t lengths[kMaxTableLengths];
    for (unsigned i = 0; i < total;) {
        ensure();
        const uint8_t* buf = inBuf_.get();
        unsigned sym = bitLengthTable.decode(buf, bitPos_);
        if (sym < 16) {
            lengths[i++] = uint8_t(sym);
            continue;
        }
        unsigned n;
        uint8_t value = 0;
        // Symbols 16 and 17 repeat the previous length, 18 and 19 write zeros. The even ones cover
        // 3 to 10 entries with 3 extra bits, the odd ones 11 to 138 with 7.
        if (sym < 18) {
            if (i == 0) corrupt("repeat at the start of the Huffman tables");
            n = sym == 16 ? 3 + unsigned(takeBits(buf, bitPos_, 3)) : 11 + unsigned(takeBits(buf, bitPos_, 7));
            value = lengths[i - 1];
        } else {
            n = sym == 18 ? 3 + unsigned(takeBits(buf, bitPos_, 3)) : 11 + unsigned(takeBits(buf, bitPos_, 7));
        }
        // A run that goes past the last entry is cut off there instead of being treated as an
        // error.
        for (; n > 0 && i < total; --n) lengths[i++] = value;
    }
    ensure();
    const uint8_t* p = lengths;
    main_.build(p, kMainCodes);
    p += kMainCodes;
    dist_.build(p, distCodes_);
    p += distCodes_;
    lowDist_.build(p, kLowDistCodes);
    p += kLowDistCodes;
    length_.build(p, kLengthCodes);
    tablesReady_ = true;
}

// Works on bitPos_ and produced_, so run() has to store its local copies first and reload bitPos_
// afterwards. The whole record takes at most 76 bits, well within kInSafety, so no refill is
// needed midway.
void Rar5Decoder::readFilter() {
    const uint8_t* buf = inBuf_.get();
    auto number = [&] {
        unsigned bytes = unsigned(takeBits(buf, bitPos_, 2)) + 1;
        uint32_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) v |= uint32_t(takeBits(buf, bitPos_, 8)) << (8 * i);
        return v;
    };
    Filter f;
    // The start is stored relative to the current output position and is unsigned, so a filter
    // can't begin in data already decoded or flushed.
    f.start = produced_ + number();
    f.length = number();
    f.type = uint8_t(takeBits(buf, bitPos_, 3));
    f.channels = 0;
    if (f.type == kFilterDelta)
        f.channels = uint8_t(takeBits(buf, bitPos_, 5) + 1);
    else if (f.type > kFilterArm)
        throwError(ErrorKind::Unsupported, "RAR5: unknown filter type");

    // An empty, oversized or overlapping block is ignored, as the data stays
    // usable without it and no encoder produces one.
    if (f.length == 0 || f.length > kMaxFilterBlock) return;
    if (!filters_.empty()) {
        const Filter& last = filters_.back();
        // Keeps the queue sorted and free of overlaps, which lets flush() look at the front filter
        // alone.
        if (f.start < last.start + last.length) return;
    }
    if (filters_.size() >= kMaxPendingFilters) corrupt("too many pending filters");
    filters_.push_back(f);
}

void Rar5Decoder::ensureWindow(uint64_t unpackedSize, bool sizeKnown) {
    uint64_t need = dictWindow_;
    if (sizeKnown) {
        uint64_t total = produced_ + std::min<uint64_t>(unpackedSize, dictWindow_);
        need = std::min(dictWindow_, roundUpPow2(std::max(total, kMinWindow)));
    }
    if (need <= windowSize_) return;
    const size_t bytes = size_t(need) + kWindowSlack;
    if (bytes <= windowCapacity_ && produced_ <= windowSize_) {
        // Room enough already and no wrap yet: every byte keeps its index.
    } else if (produced_ == 0) {
        // Nothing to keep: a new block, not one that realloc would fill with
        // the old contents (which also faults in every page of the copy).
        window_.reset();
        windowCapacity_ = 0;
        window_.reset(static_cast<uint8_t*>(std::malloc(bytes)));
        if (!window_) throwError(ErrorKind::Refused, "RAR5: not enough memory for the dictionary");
        windowCapacity_ = bytes;
        adviseLargeBlock(window_.get(), windowCapacity_);
        // The part this entry will write; an entry of unknown size may leave
        // most of a large window untouched.
        if (sizeKnown) prefaultBlock(window_.get(), size_t(std::min<uint64_t>(bytes, unpackedSize + kWindowSlack)));
    } else if (produced_ <= windowSize_) {
        // No wrap yet, so every byte keeps its index: growing in place (which
        // large allocations usually can) avoids holding both windows at once.
        void* grown = std::realloc(window_.get(), bytes);
        if (!grown) throwError(ErrorKind::Refused, "RAR5: not enough memory for the dictionary");
        window_.release();
        window_.reset(static_cast<uint8_t*>(grown));
        windowCapacity_ = bytes;
        adviseLargeBlock(grown, windowCapacity_);
    } else {
        WindowPtr bigger(static_cast<uint8_t*>(std::malloc(bytes)));
        if (!bigger) throwError(ErrorKind::Refused, "RAR5: not enough memory for the dictionary");
        adviseLargeBlock(bigger.get(), bytes);
        // Keep the history at the same stream positions under the new mask.
        uint64_t keep = std::min<uint64_t>(produced_, windowSize_);
        for (uint64_t pos = produced_ - keep; pos < produced_;) {
            size_t from = size_t(pos & (windowSize_ - 1));
            size_t to = size_t(pos & (need - 1));
            size_t n = size_t(std::min<uint64_t>({produced_ - pos, windowSize_ - from, need - to}));
            std::memcpy(bigger.get() + to, window_.get() + from, n);
            pos += n;
        }
        window_ = std::move(bigger);
        windowCapacity_ = bytes;
    }
    windowSize_ = size_t(need);
    flushLimit_ = std::min<size_t>(windowSize_ / 2, size_t(1) << 20);
}

void Rar5Decoder::copyFromWindow(uint64_t from, size_t n, uint8_t* dst) const {
    while (n > 0) {
        size_t at = size_t(from & (windowSize_ - 1));
        size_t k = std::min(n, windowSize_ - at);
        std::memcpy(dst, window_.get() + at, k);
        dst += k;
        from += k;
        n -= k;
    }
}

// Output passes through here, so the size limit is checked before the sink sees the bytes. An
// unknown size arrives as the largest 64-bit value, which leaves the limit out of reach in
// practice.
void Rar5Decoder::emit(const uint8_t* p, size_t n) {
    if (n > outLeft_) corrupt("more data than the entry's size");
    out_->write(p, n);
    outLeft_ -= n;
}

void Rar5Decoder::emitWindow(uint64_t from, size_t n) {
    while (n > 0) {
        size_t at = size_t(from & (windowSize_ - 1));
        size_t k = std::min(n, windowSize_ - at);
        emit(window_.get() + at, k);
        from += k;
        n -= k;
    }
}

// Passes decoded bytes up to stream position upTo on: plain stretches go to
// the sink straight from the window, filtered blocks are gathered first.
void Rar5Decoder::flush(uint64_t upTo) {
    while (flushed_ < upTo) {
        if (filters_.empty() || upTo <= filters_.front().start) {
            emitWindow(flushed_, size_t(upTo - flushed_));
            flushed_ = upTo;
            break;
        }
        const Filter& f = filters_.front();
        if (flushed_ < f.start) {
            emitWindow(flushed_, size_t(f.start - flushed_));
            flushed_ = f.start;
        }
        uint64_t end = f.start + f.length;
        const size_t at = size_t(f.start & (windowSize_ - 1));
        if (f.type == kFilterDelta && flushed_ == f.start && upTo >= end && at + f.length <= windowSize_) {
            // The whole block lies in the window in one piece, and DELTA
            // leaves its input alone: read where it is, not from a copy.
            Filter done = f;
            filters_.pop_front();
            flushed_ = end;
            applyFilter(done, window_.get() + at);
            continue;
        }
        size_t have = size_t(flushed_ - f.start);
        size_t n = size_t(std::min(end, upTo) - flushed_);
        if (filterDataSize_ < f.length) {
            filterDataSize_ = 0;
            filterData_.reset();
            filterData_ = std::make_unique_for_overwrite<uint8_t[]>(f.length);
            filterDataSize_ = f.length;
        }
        copyFromWindow(flushed_, n, filterData_.get() + have);
        flushed_ += n;
        if (flushed_ == end) {
            Filter done = f;
            filters_.pop_front();
            applyFilter(done, filterData_.get());
        }
    }
    flushAt_ = flushed_ + flushLimit_;
}

// The DELTA filter: the input holds each channel's differences together
// (channel c has the bytes c, c + step, ... of the output).
void undoDelta(const uint8_t* d, uint8_t* o, size_t len, size_t step) {
    size_t rows = 0; // whole rows already done, on every channel
#if defined(__x86_64__) || defined(_M_X64)
    if (step == 4) {
        // Four channels (32-bit samples, the usual case): sixteen rows at a
        // time, the channels interleaved by unpacking and each row taken
        // from the one before by a running sum over the rows.
        const size_t n0 = (len + 3) / 4, n1 = (len + 2) / 4, n2 = (len + 1) / 4;
        const uint8_t *c0 = d, *c1 = c0 + n0, *c2 = c1 + n1, *c3 = c2 + n2;
        __m128i carry = _mm_setzero_si128();
        for (; rows + 16 <= len / 4; rows += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + rows));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + rows));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c2 + rows));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c3 + rows));
            const __m128i abLo = _mm_unpacklo_epi8(a, b), abHi = _mm_unpackhi_epi8(a, b);
            const __m128i ceLo = _mm_unpacklo_epi8(c, e), ceHi = _mm_unpackhi_epi8(c, e);
            const __m128i quads[4] = {_mm_unpacklo_epi16(abLo, ceLo), _mm_unpackhi_epi16(abLo, ceLo),
                                      _mm_unpacklo_epi16(abHi, ceHi), _mm_unpackhi_epi16(abHi, ceHi)};
            for (int q = 0; q < 4; ++q) {
                __m128i sum = _mm_add_epi8(quads[q], _mm_slli_si128(quads[q], 4));
                sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
                const __m128i out = _mm_sub_epi8(carry, sum);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + rows * 4 + size_t(q) * 16), out);
                carry = _mm_shuffle_epi32(out, 0xFF);
            }
        }
    }
#endif
    const uint8_t* in = d;
    for (size_t ch = 0; ch < step && ch < len; ++ch) {
        const size_t n = (len - ch + step - 1) / step;
        in += rows;
        uint8_t* out = o + rows * step + ch;
        uint8_t prev = rows ? *(out - step) : 0;
        // Eight at a time keeps the loop's own work small.
        size_t k = rows;
        for (; k + 8 <= n; k += 8, in += 8, out += 8 * step) {
            for (size_t j = 0; j < 8; ++j) {
                prev = uint8_t(prev - in[j]);
                out[j * step] = prev;
            }
        }
        for (; k < n; ++k, out += step) {
            prev = uint8_t(prev - *in++);
            *out = prev;
        }
    }
}

void Rar5Decoder::applyFilter(const Filter& f, uint8_t* d) {
    const uint32_t len = f.length;
    const uint32_t offset = uint32_t(f.start - entryStart_);
    switch (f.type) {
    case kFilterDelta: {
        if (filterOutSize_ < len) {
            filterOutSize_ = 0;
            filterOut_.reset();
            filterOut_ = std::make_unique_for_overwrite<uint8_t[]>(len);
            filterOutSize_ = len;
        }
        uint8_t* o = filterOut_.get();
        undoDelta(d, o, len, f.channels);
        emit(o, len);
        return;
    }
    case kFilterE8:
    case kFilterE8E9: undoX86Calls(d, len, offset, f.type == kFilterE8E9 ? 0xFE : 0xFF, true); break;
    case kFilterArm:
        for (uint32_t i = 0; i + 3 < len; i += 4) {
            uint8_t* p = d + i;
            if (p[3] != 0xEB) // BL with the "always" condition
                continue;
            uint32_t target = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            target -= (offset + i) / 4;
            p[0] = uint8_t(target);
            p[1] = uint8_t(target >> 8);
            p[2] = uint8_t(target >> 16);
        }
        break;
    }
    emit(d, len);
}

// The top n bits (0 <= n < 64) of bits.
inline uint64_t topBits(uint64_t bits, unsigned n) {
    return (bits >> (63 - n)) >> 1;
}

// Slots 0 to 7 are the lengths 2 to 9. From then on each group of four slots has one more extra
// bit: slot 13 has 2, so it covers 2 + (5 << 2) = 22 up to 25.
inline uint32_t slotToLength(unsigned slot, const uint8_t* buf, size_t& bitPos) {
    if (slot < 8) return 2 + slot;
    unsigned bits = slot / 4 - 1;
    return 2 + ((4 | (slot & 3)) << bits) + uint32_t(takeBits(buf, bitPos, bits));
}

// The hot loop keeps its state in locals: window stores may alias members.
void Rar5Decoder::run() {
    uint8_t* const win = window_.get();
    const size_t mask = windowSize_ - 1;
    uint64_t pos = produced_;
    const uint8_t* buf = inBuf_.get();
    size_t bitPos = bitPos_;
    size_t limitBits = 0;
    flushAt_ = flushed_ + flushLimit_;
    uint64_t rep[4] = {oldDist_[0], oldDist_[1], oldDist_[2], oldDist_[3]};
    uint32_t lastLength = lastLength_;

    for (;;) {
        if (bitPos >= limitBits) [[unlikely]] {
            size_t border = this->border();
            if ((bitPos >> 3) >= border) {
                bitPos_ = bitPos;
                produced_ = pos;
                if (!nextSymbolAllowed()) break;
                buf = inBuf_.get();
                bitPos = bitPos_;
                border = this->border();
            }
            if (pos >= flushAt_) flush(pos);
            // Literals are checked against flushAt_ only here: this many bytes
            // of input give at most 8 literals each.
            limitBits = std::min(border, (bitPos >> 3) + kLiteralRun) * 8;
            // In a block's last byte, one symbol at a time.
            if (bitPos >= limitBits) limitBits = bitPos + 1;
        }
        // One look at the input gives 57 bits: up to three symbols of 15 bits
        // at most while they are literals, and what a match needs while they
        // last (peekPos is where the look was taken).
        uint64_t bits = peekBits(buf, bitPos);
        size_t peekPos = bitPos;
        // Literals go on while the look has 15 bits left, within the limit.
        const size_t chainEnd = std::min(peekPos + kMaxChain, limitBits);
        unsigned entry = main_.entry(bits);
        unsigned sym = entry >> rar5::kLengthBits;
        if (sym < 256) {
            // At most kMaxChain literals, written on past the window's end
            // (into its slack) and moved to its start after the chain.
            uint8_t* const w = win + (pos & mask);
            size_t n = 0;
            for (;;) {
                w[n++] = uint8_t(entry >> rar5::kLengthBits);
                bitPos += entry & rar5::kLengthMask;
                if (bitPos >= chainEnd) break;
                bits <<= entry & rar5::kLengthMask;
                // A longer code leaves the chain too (kLongEntry).
                entry = main_.quick[bits >> (64 - rar5::kQuickBits)];
                if (entry >= 256u << rar5::kLengthBits) break;
            }
            pos += n;
            if (w + n > win + mask + 1) [[unlikely]] {
                const size_t over = size_t(w + n - (win + mask + 1));
                std::memcpy(win, win + mask + 1, over);
            }
            if (entry < 256u << rar5::kLengthBits) continue;
            if ((entry & rar5::kLengthMask) == 0) [[unlikely]] {
                entry = main_.decodeLong(bits);
                if (entry < 256u << rar5::kLengthBits) {
                    win[pos & mask] = uint8_t(entry >> rar5::kLengthBits);
                    ++pos;
                    bitPos += entry & rar5::kLengthMask;
                    continue;
                }
            }
            sym = entry >> rar5::kLengthBits;
        }
        bitPos += entry & rar5::kLengthMask;
        bits <<= entry & rar5::kLengthMask;

        uint64_t dist;
        uint32_t len;
        if (sym >= 262) {
            // The length's extra bits and the distance code: 24 bits at most.
            if (bitPos - peekPos > 57 - 24) {
                bits = peekBits(buf, bitPos);
                peekPos = bitPos;
            }
            // Selections rather than branches: the slots follow the data, and
            // a mispredicted branch costs more than the work on both sides.
            const unsigned lenSlot = sym - 262;
            const unsigned lenBits = lenSlot < 8 ? 0 : lenSlot / 4 - 1;
            len = (lenSlot < 8 ? 2 + lenSlot : 2 + ((4 | (lenSlot & 3)) << lenBits)) + uint32_t(topBits(bits, lenBits));
            bits <<= lenBits;
            bitPos += lenBits;
            const unsigned de = dist_.entry(bits);
            bitPos += de & rar5::kLengthMask;
            bits <<= de & rar5::kLengthMask;
            const unsigned slot = de >> rar5::kLengthBits;
            const unsigned extra = slot < 4 ? 0 : slot / 2 - 1;
            dist = slot < 4 ? 1 + slot : 1 + (uint64_t(2 | (slot & 1)) << extra);
            // The extra bits, with the low code after them: 49 bits at most.
            if (bitPos - peekPos + extra + 11 > 57) bits = peekBits(buf, bitPos);
            // From 4 extra bits on, the lowest 4 have a code of their own.
            const bool low = extra >= 4;
            const unsigned highBits = low ? extra - 4 : extra;
            dist += topBits(bits, highBits) << (low ? 4 : 0);
            bits <<= highBits;
            bitPos += highBits;
            // Looked up either way (at least 11 bits are left), used when low.
            unsigned le = lowDist_.quick[bits >> (64 - rar5::kQuickBits)];
            if (low && (le & rar5::kLengthMask) == 0) [[unlikely]]
                le = lowDist_.decodeLong(bits);
            bitPos += low ? le & rar5::kLengthMask : 0;
            dist += low ? le >> rar5::kLengthBits : 0;
            len += (dist > 0x100) + (dist > 0x2000) + (dist > 0x40000);
            rep[3] = rep[2];
            rep[2] = rep[1];
            rep[1] = rep[0];
            rep[0] = dist;
        } else if (sym == 256) {
            bitPos_ = bitPos;
            produced_ = pos;
            readFilter();
            bitPos = bitPos_;
            continue;
        } else if (sym == 257) {
            if (lastLength == 0) continue;
            len = lastLength;
            dist = rep[0];
        } else {
            unsigned k = sym - 258;
            dist = rep[k];
            for (; k > 0; --k) rep[k] = rep[k - 1];
            rep[0] = dist;
            len = slotToLength(length_.decode(buf, bitPos), buf, bitPos);
        }
        lastLength = len;

        // dist - 1 wraps for a distance of 0, which no match may have.
        if (dist - 1 >= std::min<uint64_t>(pos, mask + 1)) corrupt("match distance beyond the decoded data");
        const size_t wp = size_t(pos & mask);
        const size_t src = size_t((pos - dist) & mask);
        pos += len;
        if (src < wp && wp + len <= mask + 1) [[likely]] {
            uint8_t* d = win + wp;
            const uint8_t* s = win + src;
            if (dist >= 16) {
                // Whole chunks, two at least (most matches are that short), the
                // last running up to 31 bytes past the match (into the window's
                // slack at its end): those bytes may be history still to be
                // matched, so they are put back.
                // Until the window's first lap is done they are written before
                // they are read, and need not be.
                auto copy = [&] {
                    std::memcpy(d, s, 16);
                    std::memcpy(d + 16, s + 16, 16);
                    for (size_t i = 32; i < len; i += 16) std::memcpy(d + i, s + i, 16);
                };
                if (pos + 32 > mask + 1) [[unlikely]] {
                    uint8_t tail[32];
                    std::memcpy(tail, d + len, 32);
                    copy();
                    std::memcpy(d + len, tail, 32);
                } else {
                    copy();
                }
            } else if (dist >= 8) {
                uint8_t tail[8];
                std::memcpy(tail, d + len, 8);
                for (size_t i = 0; i < len; i += 8) std::memcpy(d + i, s + i, 8);
                std::memcpy(d + len, tail, 8);
            } else if (dist == 1) {
                std::memset(d, *s, len);
            } else {
                // A short period: its first repeats a byte at a time, then
                // eight at a time from a whole number of periods back (8 to 14
                // bytes), past the end as above.
                static constexpr uint8_t kPeriods[8] = {0, 0, 8, 9, 8, 10, 12, 14};
                const size_t back = kPeriods[dist];
                size_t i = 0;
                for (; i < len && i < back; ++i) d[i] = s[i];
                if (i < len) {
                    uint8_t tail[8];
                    std::memcpy(tail, d + len, 8);
                    for (; i < len; i += 8) std::memcpy(d + i, d + i - back, 8);
                    std::memcpy(d + len, tail, 8);
                }
            }
        } else {
            copyAround(wp, src, len);
        }
        if (pos >= flushAt_) flush(pos);
    }
    produced_ = pos;
    std::copy(std::begin(rep), std::end(rep), std::begin(oldDist_));
    lastLength_ = lastLength;
}

// A match whose source or destination runs over the window's end, or whose
// source lies ahead of its destination (the window has wrapped).
void Rar5Decoder::copyAround(size_t wp, size_t src, size_t len) {
    uint8_t* const win = window_.get();
    const size_t mask = windowSize_ - 1;
    if (src + len <= windowSize_ && wp + len <= windowSize_ && src > wp) {
        // A forward copy, which may overlap.
        std::memmove(win + wp, win + src, len);
        return;
    }
    for (size_t i = 0; i < len; ++i) {
        win[wp] = win[src];
        wp = (wp + 1) & mask;
        src = (src + 1) & mask;
    }
}

void Rar5Decoder::decode(InputStream& in, uint64_t unpackedSize, OutputSink& out, bool solid) {
    const bool sizeKnown = unpackedSize != std::numeric_limits<uint64_t>::max();
    if (!solid || !primed_) {
        produced_ = flushed_ = 0;
        tablesReady_ = false;
        std::fill(std::begin(oldDist_), std::end(oldDist_), uint64_t(0));
        lastLength_ = 0;
        filters_.clear();
    }
    primed_ = false;
    entryStart_ = produced_;
    out_ = &out;
    outLeft_ = unpackedSize;
    startInput(in);
    if (inEnd_ == 0 && unpackedSize == 0) {
        primed_ = true; // an empty entry stores no blocks at all
        return;
    }
    ensureWindow(unpackedSize, sizeKnown);

    run();
    flush(produced_);
    if (!filters_.empty()) {
        if (filters_.front().start < produced_) corrupt("filter block runs past the end of the entry");
        filters_.clear();
    }
    if (sizeKnown && outLeft_ != 0) corrupt("entry decodes to fewer bytes than its size");
    primed_ = true;
}
} // namespace

std::unique_ptr<Decoder> makeRar5Decoder(uint64_t dictionarySize, uint64_t maxDictionary, int unpackVersion,
                                         DecoderMemory* memory) {
    // Version 70 differs from 50 here only in selecting the larger distance alphabet.
    if (unpackVersion != 50 && unpackVersion != 70)
        throwError(ErrorKind::Unsupported, "RAR5: unknown compression algorithm version");
    checkDictionary(dictionarySize, maxDictionary);
    return std::make_unique<Rar5Decoder>(dictionarySize, unpackVersion == 70, memory);
}

} // namespace rar
