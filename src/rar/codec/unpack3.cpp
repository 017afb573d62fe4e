// RAR 2.9 (unpack versions 29 and 36): Huffman-coded LZ blocks, PPMd blocks,
// and filters attached to regions of the output.
#include "rar/codec/fifo.hpp"
#include "rar/codec/unpack3.hpp"

#include "rar/codec/ppmd7_model.hpp"
#include "rar/codec/unpack3_bits.hpp"
#include "rar/codec/unpack3_filters.hpp"
#include "rar/codec/unpack3_window.hpp"
#include "rar/common/crc32.hpp"
#include "rar/common/text.hpp"

#include <string>
#include <vector>

namespace rar::unpack3 {

namespace {

// Decodes a stream that switches between Huffman-coded LZ blocks and PPMd blocks, both writing to
// one sliding window. decode() runs decodeLz() or decodePpm() according to block_, which
// readTables() sets from each block header. Filter records met on the way are queued by
// addFilter() with the window range they cover; writeUpTo() later sends plain bytes straight to
// the sink and runs the filters over their ranges first. Tables, distances, filter programs and
// the PPMd model carry over to the next solid file, so the end marker of each file is read as
// well. makeRar3Decoder() picks the decoder for a version.
constexpr unsigned kNC = 299, kDC = 60, kLDC = 17, kRC = 28, kBC = 20;
constexpr unsigned kTableSize = kNC + kDC + kLDC + kRC;
// The symbol that starts a repeat uses the stored low bits once itself, so the counter is set to
// one less than this.
constexpr unsigned kLowDistRepeats = 16;
constexpr unsigned kMaxFilterDefs = 1024;
// Bounds the memory a stream can claim by queueing filters that never come due.
constexpr size_t kMaxPendingFilters = 8192;
// RAR stacks at most a couple of filters on one block; more is hostile data.
constexpr unsigned kMaxChainedFilters = 16;
// Longest single write into the window (a PPMd match: 255 + 32).
constexpr uint64_t kFlushMargin = 4096;

// Bases run on without gaps. Slot 48, the first with 18 bits, starts at 1048576, and twelve ranges
// of 262144 bring the largest distance to 4194304.
struct DistTables {
    uint32_t base[kDC];
    uint8_t bits[kDC];
    DistTables() {
        // Slot counts per number of extra bits: 4 with none, two each for 1..15,
        // fourteen with 16, twelve with 18.
        static const uint8_t kPerBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
        uint32_t dist = 0;
        unsigned slot = 0;
        for (unsigned b = 0; b < 19; ++b)
            for (unsigned j = 0; j < kPerBits[b]; ++j, ++slot, dist += 1u << b) {
                base[slot] = dist;
                bits[slot] = uint8_t(b);
            }
    }
};
const DistTables kDist;

// Bit reader over a filter's code bytes; zero past the end.
class CodeBits {
  public:
    CodeBits(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    uint32_t peek16() const {
        size_t byte = pos_ >> 3;
        uint32_t v = 0;
        // Three bytes always contain 16 bits from any bit offset. At offset 5 the shift is 3,
        // which leaves bits 5 to 20 of the 24 loaded.
        for (size_t i = 0; i < 3; ++i) v = (v << 8) | (byte + i < n_ ? p_[byte + i] : 0u);
        return (v >> (8 - (pos_ & 7))) & 0xFFFF;
    }
    void skip(unsigned n) { pos_ += n; }
    // Takes at most 16 bits per call, because that is all peek16() offers.
    uint32_t bits(unsigned n) {
        uint32_t v = peek16() >> (16 - n);
        skip(n);
        return v;
    }
    // Reads beyond the end return zeros while the position keeps growing, so one test after a
    // group of reads is enough to detect a short record.
    bool pastEnd() const { return pos_ > n_ * 8; }
    // The variable-length numbers filters use for their parameters.
    uint32_t number() {
        // The top two bits select the form: 4 bits, 8 bits, 16 bits or 32 bits. Bits 01 0001 0010
        // give 0x12 = 18.
        uint32_t v = peek16();
        switch (v & 0xC000) {
        case 0: skip(6); return (v >> 10) & 0xF;
        case 0x4000:
            // An 8-bit value below 16 would fit the shorter form, so four zero bits here instead
            // mark a small negative number: the next byte is extended with ones, and 0xFF becomes
            // 0xFFFFFFFF.
            if ((v & 0x3C00) == 0) {
                skip(14);
                return 0xFFFFFF00u | ((v >> 2) & 0xFF);
            }
            skip(10);
            return (v >> 6) & 0xFF;
        case 0x8000: skip(2); return bits(16);
        default:
            skip(2);
            // The high half is read in its own statement because C++ does not fix the evaluation
            // order of the operands of |.
            uint32_t hi = bits(16);
            return (hi << 16) | bits(16);
        }
    }

  private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

class Rar29Decoder final : public Decoder {
  public:
    Rar29Decoder(size_t windowSize, uint64_t memoryLimit, DecoderMemory* mem) : memoryLimit_(memoryLimit) {
        win_.allocate(windowSize, mem ? &mem->window : nullptr);
        ppm_.useMemory(mem ? &mem->model : nullptr);
    }

    void decode(InputStream& in, uint64_t unpackedSize, OutputSink& out, bool solid) override;

  private:
    enum class Block { LZ, PPM };
    // A program seen earlier in the stream. Later records name it by index and may leave out the
    // block length, which then comes from lastLength.
    struct FilterDef {
        Rar3Filter type = Rar3Filter::Unknown;
        uint32_t lastLength = 0;
    };
    // A filter waiting for its block. start is an absolute window position like win_.pos_, not an
    // offset in the file, and r holds the program's start registers.
    struct Pending {
        uint64_t start;
        uint32_t len;
        uint32_t r[7];
        Rar3Filter type;
    };

    void resetState();
    void readTables();
    void startPpmBlock();
    bool readEndOfBlock(); // false at the end of the file
    void readFilterLz();
    void readFilterPpm();
    void addFilter(uint8_t first, const std::vector<uint8_t>& code);
    void decodeLz();
    void decodePpm();
    // Turns the model's negative failure code into an error. consumeEndMarker() calls decodeChar()
    // directly instead, since a failure there need not fail the file.
    int ppmChar() {
        int c = ppm_.decodeChar();
        if (c < 0) throwError(ErrorKind::Corrupt, "corrupt PPMd data");
        return c;
    }
    void flush();
    void writeUpTo(uint64_t upTo);
    void consumeEndMarker();
    void emptySolidFile();

    uint64_t memoryLimit_;
    LzWindow win_;
    BitInput bits_;
    OutputSink* out_ = nullptr;
    uint64_t fileStart_ = 0, fileEnd_ = 0, wrPos_ = 0, flushAt_ = 0;
    bool started_ = false;
    // Set once the end marker has been read. It stops the decode loop and keeps decode() from
    // looking for the marker a second time.
    bool fileDone_ = false;

    Block block_ = Block::LZ;
    bool tablesRead_ = false;
    uint8_t oldTable_[kTableSize] = {};
    HuffTable ld_, dd_, ldd_, rd_, bd_;
    uint32_t oldDist_[4] = {};
    uint32_t lastLength_ = 0;
    uint32_t prevLowDist_ = 0;
    unsigned lowDistRepeat_ = 0;

    PpmdH ppm_;
    int escChar_ = 2;

    std::vector<FilterDef> filterDefs_;
    uint32_t lastFilter_ = 0;
    Fifo<Pending> pending_;
    std::vector<uint8_t> filterMem_;
};

void Rar29Decoder::resetState() {
    win_.pos_ = 0;
    block_ = Block::LZ;
    tablesRead_ = false;
    std::memset(oldTable_, 0, sizeof(oldTable_));
    std::memset(oldDist_, 0, sizeof(oldDist_));
    lastLength_ = 0;
    prevLowDist_ = 0;
    lowDistRepeat_ = 0;
    escChar_ = 2;
    filterDefs_.clear();
    lastFilter_ = 0;
    pending_.clear();
    // Without a model, startPpmBlock() rejects a block that wants to continue one, so a fresh
    // stream cannot pick up the statistics of an earlier one.
    ppm_.invalidate();
}

void Rar29Decoder::readTables() {
    // Block headers start on a byte boundary. For PPMd the peeked bit is left unread, because
    // startPpmBlock() takes the whole flag byte.
    bits_.alignByte();
    uint32_t v = bits_.peek16();
    if (v & 0x8000) {
        startPpmBlock();
        return;
    }
    block_ = Block::LZ;
    prevLowDist_ = 0;
    lowDistRepeat_ = 0;
    if (!(v & 0x4000)) std::memset(oldTable_, 0, sizeof(oldTable_));
    bits_.skip(2);

    uint8_t bitLengths[kBC];
    for (unsigned i = 0; i < kBC;) {
        unsigned len = bits_.bits(4);
        // 15 is an escape. Followed by 0 it stands for a real length of 15; followed by n it
        // stands for n + 2 zeros, so 15 then 3 gives five zeros.
        if (len == 15) {
            unsigned zeros = bits_.bits(4);
            if (zeros == 0) {
                bitLengths[i++] = 15;
            } else {
                for (zeros += 2; zeros > 0 && i < kBC; --zeros) bitLengths[i++] = 0;
            }
        } else {
            bitLengths[i++] = uint8_t(len);
        }
    }
    bd_.build(bitLengths, kBC);

    uint8_t table[kTableSize];
    for (unsigned i = 0; i < kTableSize;) {
        unsigned sym = bd_.decode(bits_);
        if (sym < 16) {
            // Each length is a difference modulo 16 from the previous table: old 3 and symbol 15
            // give 18 & 15 = 2. Hence oldTable_ must be cleared or kept exactly as the header
            // says.
            table[i] = uint8_t((sym + oldTable_[i]) & 15);
            ++i;
        } else if (sym < 18) {
            unsigned n = sym == 16 ? bits_.bits(3) + 3 : bits_.bits(7) + 11;
            // A repeat copies the entry before it, and the first position has none.
            if (i == 0) throwError(ErrorKind::Corrupt, "Huffman table starts with a repeat");
            for (; n > 0 && i < kTableSize; --n, ++i) table[i] = table[i - 1];
        } else {
            unsigned n = sym == 18 ? bits_.bits(3) + 3 : bits_.bits(7) + 11;
            for (; n > 0 && i < kTableSize; --n) table[i++] = 0;
        }
    }
    // Tested before the tables are accepted, so lengths made up from bits past the input do not
    // become the base for later tables.
    bits_.checkOverrun();
    tablesRead_ = true;
    ld_.build(table, kNC);
    dd_.build(table + kNC, kDC);
    ldd_.build(table + kNC + kDC, kLDC);
    rd_.build(table + kNC + kDC + kLDC, kRC);
    std::memcpy(oldTable_, table, sizeof(oldTable_));
}

void Rar29Decoder::startPpmBlock() {
    // Bit 0x20 starts a new model, 0x40 brings a new escape character, and the low five bits hold
    // the order. The optional bytes follow in this sequence, size first, and the range decoder's
    // own data comes after them.
    unsigned flags = bits_.byte();
    const bool reset = (flags & 0x20) != 0;
    unsigned maxMB = 0;
    if (reset)
        maxMB = bits_.byte();
    else if (!ppm_.ready())
        throwError(ErrorKind::Corrupt, "PPMd block continues a model that was never started");
    if (flags & 0x40) escChar_ = bits_.byte();
    ppm_.initDecoder(bits_);
    if (reset) {
        int order = int(flags & 0x1F) + 1;
        // Orders above 16 go up in steps of three: a field of 20 gives 21, which becomes 16 + 5 *
        // 3 = 31. The largest is 64.
        if (order > 16) order = 16 + (order - 16) * 3;
        if (order == 1) {
            ppm_.invalidate();
            throwError(ErrorKind::Corrupt, "PPMd block with order 1");
        }
        uint64_t mem = uint64_t(maxMB + 1) << 20;
        // Checked before start() so that a stream cannot make the model exceed the caller's limit.
        // The size byte counts from one MiB up to 256, which fits the 32-bit argument.
        if (mem > memoryLimit_)
            throwError(ErrorKind::Refused,
                       "PPMd block needs " + decimalText(maxMB + 1) + " MiB, more than the memory limit");
        ppm_.start(uint32_t(mem), order);
    }
    bits_.checkOverrun();
    block_ = Block::PPM;
}

// A leading 1 means new tables within the same file. Otherwise the file ends, and the second bit
// tells whether the next one brings its own tables, which is passed on through tablesRead_.
bool Rar29Decoder::readEndOfBlock() {
    uint32_t v = bits_.peek16();
    bool newTable, newFile = false;
    if (v & 0x8000) {
        newTable = true;
        bits_.skip(1);
    } else {
        newFile = true;
        newTable = (v & 0x4000) != 0;
        bits_.skip(2);
    }
    tablesRead_ = !newTable;
    if (newFile) return false;
    readTables();
    return true;
}

void Rar29Decoder::readFilterLz() {
    uint8_t first = uint8_t(bits_.bits(8));
    // The low three bits give lengths 1 to 6 directly. Value 6 adds a byte to 7, so a byte of 10
    // means 17, and value 7 is followed by a full 16-bit length.
    uint32_t length = (first & 7) + 1;
    if (length == 7)
        length = bits_.bits(8) + 7;
    else if (length == 8)
        length = bits_.bits(16);
    if (length == 0) throwError(ErrorKind::Corrupt, "empty filter record");
    std::vector<uint8_t> code(length);
    for (uint32_t i = 0; i < length; ++i) {
        code[i] = uint8_t(bits_.bits(8));
        // Testing every 64 bytes stops a truncated stream early instead of filling a record of up
        // to 65535 bytes with nothing.
        if ((i & 63) == 0) bits_.checkOverrun();
    }
    bits_.checkOverrun();
    addFilter(first, code);
}

void Rar29Decoder::readFilterPpm() {
    uint8_t first = uint8_t(ppmChar());
    uint32_t length = (first & 7) + 1;
    if (length == 7) {
        length = uint32_t(ppmChar()) + 7;
    } else if (length == 8) {
        // Each ppmChar() advances the model, so the two bytes are fetched in separate statements,
        // high byte first.
        length = uint32_t(ppmChar()) << 8;
        length |= uint32_t(ppmChar());
    }
    if (length == 0) throwError(ErrorKind::Corrupt, "empty filter record");
    std::vector<uint8_t> code(length);
    for (uint32_t i = 0; i < length; ++i) {
        code[i] = uint8_t(ppmChar());
        if ((i & 63) == 0) bits_.checkOverrun();
    }
    addFilter(first, code);
}

// Parses one filter record and queues it. The flag bits in first say which fields are present, and
// the fields must be read in exactly this order because none of them carries a tag.
void Rar29Decoder::addFilter(uint8_t first, const std::vector<uint8_t>& code) {
    CodeBits in(code.data(), code.size());
    uint32_t index;
    if (first & 0x80) {
        index = in.number();
        // Index 0 discards the known programs and the queued filters and then defines program 0
        // anew; other values are one too high. Without the 0x80 flag the last used program
        // applies.
        if (index == 0) {
            filterDefs_.clear();
            lastFilter_ = 0;
            pending_.clear();
        } else {
            --index;
        }
    } else {
        index = lastFilter_;
    }
    if (index > filterDefs_.size()) throwError(ErrorKind::Corrupt, "filter refers to an undefined program");
    lastFilter_ = index;
    // An index equal to the count defines the next program, whose code must then follow in this
    // record. Anything higher was rejected above.
    const bool isNew = index == filterDefs_.size();
    if (isNew) {
        if (filterDefs_.size() >= kMaxFilterDefs) throwError(ErrorKind::Corrupt, "too many filter programs");
        filterDefs_.emplace_back();
    }

    Pending f{};
    uint32_t blockStart = in.number();
    if (first & 0x40) blockStart += 258;
    // The offset counts from the current write position, so the block normally has still to be
    // decoded when its filter is queued.
    f.start = win_.pos_ + blockStart;
    if (first & 0x20) {
        f.len = in.number();
        filterDefs_[index].lastLength = f.len;
    } else {
        f.len = filterDefs_[index].lastLength;
    }
    f.r[3] = 0x3C000; // where the program's globals would live
    f.r[4] = f.len;
    if (first & 0x10) {
        uint32_t mask = in.bits(7);
        // Registers named in the mask replace the defaults, including the two set just above; the
        // rest stay zero.
        for (unsigned i = 0; i < 7; ++i)
            if (mask & (1u << i)) f.r[i] = in.number();
    }
    if (isNew) {
        uint32_t size = in.number();
        if (size == 0 || size >= 0x10000) throwError(ErrorKind::Corrupt, "bad filter program size");
        std::vector<uint8_t> prog(size);
        for (uint32_t i = 0; i < size; ++i) prog[i] = uint8_t(in.bits(8));
        // Tested before the program is identified, since the zeros supplied past the end would
        // otherwise be taken as part of its code.
        if (in.pastEnd()) throwError(ErrorKind::Corrupt, "filter record too short");
        Rar3Filter type = identifyFilter(prog.data(), prog.size());
        if (type == Rar3Filter::Unknown) {
            // Hex by hand: the printf family alone would add 24 KB to the SFX modules.
            const uint32_t sum = crc32(prog.data(), prog.size());
            char crc[9] = {};
            for (int k = 0; k < 8; ++k) crc[k] = "0123456789ABCDEF"[(sum >> (28 - 4 * k)) & 15];
            throwError(ErrorKind::Unsupported,
                       "unsupported RarVM filter program (" + decimalText(size) + " bytes, CRC32 " + crc + ")");
        }
        filterDefs_[index].type = type;
    }
    // A record that reuses a program gets the type stored when the program was defined.
    f.type = filterDefs_[index].type;
    if (f.type == Rar3Filter::Unknown) throwError(ErrorKind::Corrupt, "filter refers to an undefined program");
    if (first & 0x08) {
        uint32_t dataSize = in.number();
        if (dataSize > 0x2000 - 0x40) throwError(ErrorKind::Corrupt, "bad filter data size");
        // The data is not kept; it is read only to advance the position, so that the length test
        // below covers it.
        for (uint32_t i = 0; i < dataSize; ++i) in.bits(8);
    }
    if (in.pastEnd()) throwError(ErrorKind::Corrupt, "filter record too short");
    if (f.len > kFilterMaxBlock) throwError(ErrorKind::Corrupt, "filter block too large");
    if (pending_.size() >= kMaxPendingFilters) throwError(ErrorKind::Corrupt, "too many pending filters");
    pending_.push_back(f);
}

// Sends output up to the given position, going through the queue in order. It may stop short at a
// block that is not fully decoded, leaving wrPos_ at its start, or go beyond upTo when a filtered
// block ends later. With a filter at 300 of length 200, bytes 0 to 299 go out unchanged, then 300
// to 499 filtered.
void Rar29Decoder::writeUpTo(uint64_t upTo) {
    while (wrPos_ < upTo) {
        while (!pending_.empty() && pending_.front().start < wrPos_) pending_.pop_front(); // unreachable block
        if (pending_.empty() || pending_.front().start >= upTo) {
            win_.emit(*out_, wrPos_, upTo, fileStart_, fileEnd_);
            wrPos_ = upTo;
            return;
        }
        // A copy, because the entry is popped below while its range is still needed.
        const Pending f = pending_.front();
        if (f.start > wrPos_) {
            win_.emit(*out_, wrPos_, f.start, fileStart_, fileEnd_);
            wrPos_ = f.start;
        }
        if (f.start + f.len > win_.pos_) return; // the block is not decoded yet
        // Allocated on first use and kept, so streams without filters do not pay for it.
        if (filterMem_.empty()) filterMem_.assign(kFilterMemSize + 8, 0);
        uint8_t* mem = filterMem_.data();
        // The filter works on a copy. The window must keep the unfiltered bytes, as later matches
        // refer to them.
        win_.read(f.start, mem, f.len);
        const uint32_t fileOffset = uint32_t(f.start - fileStart_);
        uint32_t outPos = runFilter(f.type, mem, f.len, f.r, fileOffset);
        pending_.pop_front();
        // Further filters over exactly the same block run on this one's output.
        unsigned chained = 0;
        while (!pending_.empty() && pending_.front().start == f.start && pending_.front().len == f.len) {
            if (++chained > kMaxChainedFilters) throwError(ErrorKind::Corrupt, "too many filters on one block");
            // Filters read their input from the start of the memory, and runFilter() returns where
            // the result lies. The ranges can overlap, hence memmove.
            if (outPos) std::memmove(mem, mem + outPos, f.len);
            const Pending g = pending_.front();
            outPos = runFilter(g.type, mem, g.len, g.r, fileOffset);
            pending_.pop_front();
        }
        emitClipped(*out_, mem + outPos, f.start, f.len, fileStart_, fileEnd_);
        wrPos_ = f.start + f.len;
    }
}

// Writes what it can and sets the next flush point. An unfinished filter block holds wrPos_ back,
// and once the held bytes exceed the room, further decoding would overwrite them, so that is an
// error.
void Rar29Decoder::flush() {
    writeUpTo(win_.pos_);
    const uint64_t room = win_.size() - kFlushMargin;
    if (win_.pos_ - wrPos_ > room) throwError(ErrorKind::Corrupt, "filter block does not fit the window");
    flushAt_ = wrPos_ + room;
    if (!pending_.empty() && pending_.front().start == wrPos_)
        flushAt_ = std::min(flushAt_, pending_.front().start + pending_.front().len);
}

// Returns when the file has all its bytes, when its end marker is read, or when a PPMd block takes
// over; decode() tells these apart by fileDone_ and block_.
void Rar29Decoder::decodeLz() {
    LzWindow& w = win_;
    while (w.pos_ < fileEnd_) {
        if (w.pos_ >= flushAt_) flush();
        bits_.checkOverrun();
        unsigned sym = ld_.decode(bits_);
        if (sym < 256) {
            w.put(uint8_t(sym));
            continue;
        }
        if (sym >= 271) {
            sym -= 271;
            uint32_t len = kLengthBase[sym] + 3u;
            if (unsigned b = kLengthBits[sym]) len += bits_.bits(b);
            unsigned ds = dd_.decode(bits_);
            uint32_t dist = kDist.base[ds] + 1;
            if (unsigned b = kDist.bits[ds]) {
                // From slot 10 on there are at least four extra bits, and the lowest four have
                // their own Huffman table. Slot 12 has base 64 and five bits: a raw bit of 1 and a
                // low value of 7 give 65 + 16 + 7 = 88.
                if (ds > 9) {
                    if (b > 4) dist += bits_.bits(b - 4) << 4;
                    if (lowDistRepeat_ > 0) {
                        --lowDistRepeat_;
                        dist += prevLowDist_;
                    } else {
                        unsigned low = ldd_.decode(bits_);
                        if (low == 16) {
                            // Symbol 16 reuses the previous low value for this match and the next
                            // fifteen that need one, without reading further symbols.
                            lowDistRepeat_ = kLowDistRepeats - 1;
                            dist += prevLowDist_;
                        } else {
                            dist += low;
                            prevLowDist_ = low;
                        }
                    }
                } else {
                    dist += bits_.bits(b);
                }
            }
            if (dist >= 0x2000) {
                ++len;
                if (dist >= 0x40000) ++len;
            }
            oldDist_[3] = oldDist_[2];
            oldDist_[2] = oldDist_[1];
            oldDist_[1] = oldDist_[0];
            oldDist_[0] = dist;
            lastLength_ = len;
            w.copy(len, dist);
            continue;
        }
        if (sym == 256) {
            if (!readEndOfBlock()) {
                fileDone_ = true;
                return;
            }
            // The new block is PPMd, whose data must not be read with the Huffman tables.
            if (block_ == Block::PPM) return;
            continue;
        }
        if (sym == 257) {
            readFilterLz();
            continue;
        }
        if (sym == 258) {
            // Repeats the last match and leaves the history as it is. A length of zero means there
            // has been no match yet.
            if (lastLength_ != 0) w.copy(lastLength_, oldDist_[0]);
            continue;
        }
        if (sym < 263) {
            unsigned idx = sym - 259;
            uint32_t dist = oldDist_[idx];
            // Moves the chosen distance to the front: index 2 turns a, b, c, d into c, a, b, d.
            // Unlike a new match, a repeated distance adds nothing to the length for being far
            // away.
            for (; idx > 0; --idx) oldDist_[idx] = oldDist_[idx - 1];
            oldDist_[0] = dist;
            unsigned ls = rd_.decode(bits_);
            uint32_t len = kLengthBase[ls] + 2u;
            if (unsigned b = kLengthBits[ls]) len += bits_.bits(b);
            lastLength_ = len;
            w.copy(len, dist);
            continue;
        }
        // 263..270: short distances with length 2
        sym -= 263;
        uint32_t dist = kShortBase[sym] + 1u;
        if (unsigned b = kShortBits[sym]) dist += bits_.bits(b);
        oldDist_[3] = oldDist_[2];
        oldDist_[2] = oldDist_[1];
        oldDist_[1] = oldDist_[0];
        oldDist_[0] = dist;
        lastLength_ = 2;
        w.copy(2, dist);
    }
}

void Rar29Decoder::decodePpm() {
    LzWindow& w = win_;
    while (w.pos_ < fileEnd_) {
        if (w.pos_ >= flushAt_) flush();
        int ch = ppmChar();
        if (ch == escChar_) {
            int next = ppmChar();
            switch (next) {
            case 0: // a new block follows
                readTables();
                // decodeLz() has to take over for an LZ block. For another PPMd block the loop
                // simply goes on with the decoder just set up.
                if (block_ == Block::LZ) return;
                continue;
            case 2: // end of this file's data
                fileDone_ = true;
                return;
            case 3: readFilterPpm(); continue;
            // Three bytes of distance, high byte first, then one of length. Bytes 0, 1, 0 and 5
            // copy 37 bytes from 258 back.
            case 4: {
                uint32_t dist = 0;
                for (int i = 0; i < 3; ++i) dist = (dist << 8) | uint32_t(ppmChar());
                uint32_t len = uint32_t(ppmChar());
                w.copy(len + 32, dist + 2);
                continue;
            }
            case 5: {
                uint32_t len = uint32_t(ppmChar());
                // Distance 1 repeats the last byte, for runs of 4 to 259.
                w.copy(len + 4, 1);
                continue;
            }
            default: // the escape byte itself
                break;
            }
        }
        w.put(uint8_t(ch));
    }
}

void Rar29Decoder::consumeEndMarker() {
    // A solid stream marks where each file ends and whether new tables come
    // next; read that marker so the next file starts in the right state.
    if (block_ == Block::PPM) {
        // Decoding the marker (escape, 2) also updates the model, which the
        // next file continues. The range decoder may already hold its bytes.
        try {
            // Any other character means there is no marker here. The file is already complete, so
            // this is not treated as an error.
            if (ppm_.decodeChar() != escChar_) return;
            int next = ppm_.decodeChar();
            if (next == 2) {
                fileDone_ = true;
            } else if (next == 0) {
                readTables();
                // The new block may consist of nothing but the end marker. The call nests only
                // once, as it now takes the LZ path.
                if (block_ == Block::LZ) consumeEndMarker();
            }
        } catch (const Error&) {
            // The error belongs to no file, but the model and tables are now
            // half-updated: a solid continuation must not decode with them.
            ppm_.invalidate();
            tablesRead_ = false;
            std::memset(oldTable_, 0, sizeof(oldTable_));
        }
        return;
    }
    if (bits_.atEnd()) return;
    if (ld_.tryDecode(bits_) != 256 || bits_.overrun()) return;
    // The same bits as in readEndOfBlock(), but a bad table is caught here: it only makes the next
    // file read its own.
    uint32_t v = bits_.peek16();
    if (v & 0x8000) {
        bits_.skip(1);
        tablesRead_ = false;
        try {
            readTables();
        } catch (const Error&) {
            tablesRead_ = false;
        }
    } else {
        bits_.skip(2);
        tablesRead_ = (v & 0x4000) == 0;
    }
}

// Reads the headers and the marker of a file without data. Anything but the marker in a PPMd block
// is an error, while the LZ path tolerates its absence.
void Rar29Decoder::emptySolidFile() {
    if (!tablesRead_ || block_ == Block::PPM) readTables();
    if (block_ == Block::LZ) {
        consumeEndMarker();
        return;
    }
    if (ppmChar() != escChar_ || ppmChar() != 2) throwError(ErrorKind::Corrupt, "data where an empty file ends");
}

void Rar29Decoder::decode(InputStream& in, uint64_t unpackedSize, OutputSink& out, bool solid) {
    if (!solid || !started_) resetState();
    started_ = true;
    out_ = &out;
    bits_.reset(in);
    fileStart_ = win_.pos_;
    fileEnd_ = fileStart_ + unpackedSize;
    wrPos_ = fileStart_;
    // Filters do not reach across files, but their programs in filterDefs_ do.
    pending_.clear();
    fileDone_ = false;
    flushAt_ = wrPos_ + (win_.size() - kFlushMargin);
    if (unpackedSize == 0) {
        // An empty file in a solid stream may still carry block headers and
        // its end marker, which the next file's state depends on.
        if (solid) {
            bits_.peek16();
            if (!bits_.atEnd()) {
                try {
                    emptySolidFile();
                } catch (...) {
                    started_ = false;
                    throw;
                }
            }
        }
        return;
    }

    try {
        // A file that follows a PPMd block starts with a block header of its own, because the
        // range decoder must be set up again on the new input.
        if (!tablesRead_ || block_ == Block::PPM) readTables();
        while (win_.pos_ < fileEnd_ && !fileDone_) {
            if (block_ == Block::LZ)
                decodeLz();
            else
                decodePpm();
        }
        if (win_.pos_ < fileEnd_) throwError(ErrorKind::Corrupt, "compressed data ends before the file does");
        if (block_ == Block::LZ) bits_.checkOverrun();
        // Ends at the file's size and not at win_.pos_, since the last match can run beyond it. If
        // wrPos_ is still short afterwards, a filter is waiting for bytes that will not come.
        writeUpTo(fileEnd_);
        if (wrPos_ < fileEnd_) throwError(ErrorKind::Corrupt, "filter block runs past the end of the file");
        // Comes last, when the output is complete, so that trouble in the marker does not hold
        // back any of the file's data.
        if (!fileDone_) consumeEndMarker();
    } catch (...) {
        // The state is unusable for a solid continuation.
        started_ = false;
        throw;
    }
}

} // namespace

std::unique_ptr<Decoder> makeRar29Decoder(uint64_t dictionarySize, uint64_t memoryLimit, DecoderMemory* mem) {
    return std::make_unique<Rar29Decoder>(LzWindow::windowSizeFor(dictionarySize), memoryLimit, mem);
}

} // namespace rar::unpack3

namespace rar {

std::unique_ptr<Decoder> makeRar3Decoder(int unpackVersion, uint64_t dictionarySize, uint64_t maxDictionary,
                                         DecoderMemory* memory) {
    checkDictionary(dictionarySize, maxDictionary);
    if (dictionarySize > unpack3::kMaxRar3Dictionary)
        throwError(ErrorKind::Corrupt, "dictionary too large for this archive format");
    switch (unpackVersion) {
    case 29:
    case 36: return unpack3::makeRar29Decoder(dictionarySize, maxDictionary, memory);
    case 20:
    case 26: return unpack3::makeRar20Decoder(dictionarySize, memory);
    case 15: return unpack3::makeRar15Decoder(dictionarySize, memory);
    default: throwError(ErrorKind::Unsupported, "unknown compression version " + decimalText(unpackVersion));
    }
}

} // namespace rar
