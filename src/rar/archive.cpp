// The Archive object: picks the format reader, runs decoders, handles solid
// runs, passwords and checksum verification.
#include <algorithm>
#include <cstring>

#include "rar/archive.hpp"
#include "rar/codec/decoder.hpp"
#include "rar/common/crc32.hpp"
#include "rar/crypto/blake2sp.hpp"
#include "rar/crypto/crypto.hpp"
#include "rar/crypto/rar5_kdf.hpp"
#include "rar/format/backend.hpp"
#include "rar/format/signature.hpp"
#include "rar/io/volume_set.hpp"

namespace rar {

const char* kindName(EntryKind k) {
    switch (k) {
    case EntryKind::File: return "file";
    case EntryKind::Directory: return "dir";
    case EntryKind::Symlink: return "symlink";
    case EntryKind::Junction: return "junction";
    case EntryKind::HardLink: return "hardlink";
    case EntryKind::FileCopy: return "filecopy";
    }
    return "?";
}

const char* errorKindName(ErrorKind k) {
    switch (k) {
    case ErrorKind::Io: return "I/O error";
    case ErrorKind::NotArchive: return "not a RAR archive";
    case ErrorKind::Truncated: return "truncated";
    case ErrorKind::Corrupt: return "corrupt";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::NeedPassword: return "password needed";
    case ErrorKind::BadPassword: return "wrong password";
    case ErrorKind::Checksum: return "checksum mismatch";
    case ErrorKind::Refused:
    case ErrorKind::Limit: return "refused";
    case ErrorKind::Cancelled: return "cancelled";
    }
    return "error";
}

namespace {

class NullSink : public OutputSink {
  public:
    void write(const uint8_t*, size_t) override {}
};

// Passes data on while counting it, hashing it and reporting progress.
class CheckingSink : public OutputSink {
  public:
    // p: where progress goes, or null.
    // outFailed: set when out itself throws (not the decoder's fault).
    // sum14: RAR 1.4's 16-bit checksum takes the CRC32's place.
    CheckingSink(OutputSink& out, uint64_t expected, bool crc, bool blake, const ProgressCallback* p,
                 bool* outFailed = nullptr, bool sum14 = false)
        : out_(out), expected_(expected), progress_(p), outFailed_(outFailed), useCrc_(crc), sum14_(sum14) {
        if (blake) blake_ = makeBlake2sp();
    }
    void write(const uint8_t* data, size_t n) override {
        if (n > expected_ - std::min(expected_, count_))
            throwError(ErrorKind::Corrupt, "decoder produced more data than the entry holds");
        if (useCrc_) crc_ = sum14_ ? rar14Checksum(data, n, uint16_t(crc_)) : crc32(data, n, crc_);
        if (blake_) blake_->update(data, n);
        count_ += n;
        try {
            out_.write(data, n);
        } catch (...) {
            if (outFailed_) *outFailed_ = true;
            throw;
        }
        if (progress_ && *progress_ && (count_ - lastReport_ >= (1u << 20) || count_ == expected_)) {
            lastReport_ = count_;
            if (!(*progress_)(count_, expected_)) throwError(ErrorKind::Cancelled, "cancelled");
        }
    }
    Digest digest() {
        Digest d;
        d.crc32 = crc_;
        if (blake_) {
            d.hasBlake2 = true;
            d.blake2sp = blake_->finish();
        }
        return d;
    }
    uint64_t count() const { return count_; }

  private:
    OutputSink& out_;
    uint64_t expected_;
    const ProgressCallback* progress_;
    bool* outFailed_;
    std::unique_ptr<Hasher> blake_;
    bool useCrc_, sum14_;
    uint32_t crc_ = 0;
    uint64_t count_ = 0, lastReport_ = 0;
};

class MemoryStream : public InputStream {
  public:
    explicit MemoryStream(const std::vector<uint8_t>& b) : b_(b) {}
    size_t read(uint8_t* dst, size_t n) override {
        n = std::min(n, b_.size() - pos_);
        if (n) std::memcpy(dst, b_.data() + pos_, n);
        pos_ += n;
        return n;
    }

  private:
    const std::vector<uint8_t>& b_;
    size_t pos_ = 0;
};

class StringSink : public OutputSink {
  public:
    void write(const uint8_t* data, size_t n) override { s.append(reinterpret_cast<const char*>(data), n); }
    std::string s;
};

// The decoder for an entry's method and version (files and comments alike).
// memory: what earlier decoders of the archive left, or null.
std::unique_ptr<Decoder> makeDecoderFor(const Entry& e, uint64_t dictionary, uint64_t maxDictionary,
                                        DecoderMemory* memory = nullptr) {
    if (e.format == 5) return makeRar5Decoder(dictionary, maxDictionary, e.unpackVersion, memory);
    if (e.method > 5) throwError(ErrorKind::Unsupported, "unknown compression method");
    return makeRar3Decoder(e.unpackVersion, dictionary, maxDictionary, memory);
}

// Passes size stored bytes from in to out; endsEarly says what failed when in has fewer.
void copyStored(InputStream& in, uint64_t size, OutputSink& out, const char* endsEarly) {
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(size, 1 << 16)));
    for (uint64_t left = size; left > 0;) {
        const size_t got = in.read(buf.data(), size_t(std::min<uint64_t>(left, buf.size())));
        if (got == 0) throwError(ErrorKind::Truncated, endsEarly);
        out.write(buf.data(), got);
        left -= got;
    }
}

bool passesThroughDecoder(const Entry& e) {
    if (e.kind != EntryKind::File && !(e.kind == EntryKind::Symlink && e.format == 4)) return false;
    return e.method != 0;
}

// What was decoded against the entry's checksum (keyed with the password where
// the archive hides its checksums).
void checkDigest(const Entry& e, Digest d, const PackedStream& ps) {
    if (ps.hashKey) {
        d.crc32 = rar5::macCrc32(*ps.hashKey, d.crc32);
        if (d.hasBlake2) d.blake2sp = rar5::macBlake2(*ps.hashKey, d.blake2sp);
    }
    if ((e.hasCrc32 && d.crc32 != e.crc32) || (e.hasBlake2 && d.hasBlake2 && d.blake2sp != e.blake2sp)) {
        if (e.encrypted) throwError(ErrorKind::BadPassword, "checksum mismatch: wrong password or damaged data");
        throwError(ErrorKind::Checksum, e.hasBlake2    ? "BLAKE2sp mismatch"
                                        : e.checksum14 ? "16-bit checksum mismatch"
                                                       : "CRC32 mismatch");
    }
}

} // namespace

Archive::Archive() = default;
Archive::~Archive() {
    crypto::wipe(lastPassword_);
    crypto::wipe(broken_.password);
}

std::unique_ptr<Archive> Archive::open(std::shared_ptr<ByteSource> first, std::unique_ptr<VolumeProvider> more,
                                       Options opt) {
    return openIn(std::move(first), std::move(more), std::move(opt), false);
}

std::unique_ptr<Archive> Archive::openAppended(std::shared_ptr<ByteSource> program, uint64_t start,
                                               std::unique_ptr<VolumeProvider> more, Options opt) {
    const uint64_t table = certificateTableAt(*program, start);
    return openIn(makeOffsetSource(std::move(program), start, table ? table - start : UINT64_MAX), std::move(more),
                  std::move(opt), table != 0);
}

// tableAfter: first ends where a certificate table begins.
std::unique_ptr<Archive> Archive::openIn(std::shared_ptr<ByteSource> first, std::unique_ptr<VolumeProvider> more,
                                         Options opt, bool tableAfter) {
    std::unique_ptr<Archive> a(new Archive());
    a->opt_ = std::move(opt);
    uint64_t offset = 0;
    bool damagedStart = false;
    Signature sig = findSignature(*first, a->opt_.maxSfxScan, offset, &damagedStart);
    if (sig == Signature::None) {
        if (damagedStart) throwError(ErrorKind::Corrupt, "the archive's header is damaged");
        throwError(ErrorKind::NotArchive, "no RAR archive found");
    }
    // A signed self-extractor read whole: its archive stops where the signature starts.
    if (const uint64_t table = tableAfter ? 0 : certificateTableAt(*first, offset)) {
        first = makeOffsetSource(std::move(first), 0, table);
        tableAfter = true;
    }
    a->volumes_ = std::make_unique<VolumeSet>(std::move(first), std::move(more));
    if (sig == Signature::Rar4)
        a->backend_ = makeRar4Backend(*a->volumes_, offset, a->opt_, tableAfter);
    else if (sig == Signature::Rar14)
        a->backend_ = makeRar14Backend(*a->volumes_, offset, a->opt_, tableAfter);
    else
        a->backend_ = makeRar5Backend(*a->volumes_, offset, a->opt_);
    a->offset_ = offset;
    a->entries_ = a->backend_->readEntries(a->warnings_);
    a->runStarts_.resize(a->entries_.size());
    for (size_t i = 0, start = 0; i < a->entries_.size(); ++i) {
        if (passesThroughDecoder(a->entries_[i]) && !a->entries_[i].solid) start = i;
        a->runStarts_[i] = start;
    }
    for (size_t i = 0; i < a->entries_.size(); ++i) {
        a->entries_[i].index = i;
        // Hidden old versions stay in entries_: a solid run still decodes through them.
        if (a->entries_[i].fileVersion != 0 && !a->opt_.includeVersions) continue;
        a->shownToAll_.push_back(i);
        a->shown_.push_back(a->entries_[i]);
        a->shown_.back().index = a->shown_.size() - 1;
    }
    a->readComment();
    return a;
}

// A comment that cannot be read leaves a note, never an archive that cannot be opened.
void Archive::readComment() {
    const CommentSource& c = backend_->comment();
    if (!c.present) return;
    const Entry& e = c.packed;
    std::string raw;
    try {
        if (!c.problem.empty()) throwError(ErrorKind::Corrupt, c.problem);
        if (e.encrypted) throwError(ErrorKind::Unsupported, "it is encrypted");
        if (!e.unpackedSizeKnown || e.unpackedSize > kMaxComment)
            throwError(ErrorKind::Refused, "it is larger than ", sizeText(kMaxComment), "");
        std::unique_ptr<InputStream> in;
        if (e.segments.empty())
            in = std::make_unique<MemoryStream>(c.inHeader);
        else
            in = backend_->openPacked(e, nullptr).data;
        StringSink text;
        CheckingSink sink(text, e.unpackedSize, true, e.hasBlake2, nullptr);
        if (e.method == 0) {
            copyStored(*in, e.unpackedSize, sink, "it ends early");
        } else {
            // The text is small: a window of its own size, whatever the header asks for.
            const uint64_t window = e.dictionarySize ? std::min<uint64_t>(e.dictionarySize, 1 << 20) : 64 << 10;
            makeDecoderFor(e, window, opt_.maxDictionary)->decode(*in, e.unpackedSize, sink, false);
            if (sink.count() != e.unpackedSize) throwError(ErrorKind::Corrupt, "it is shorter than its header says");
        }
        const Digest d = sink.digest();
        const bool crcOk = c.crc16 ? (d.crc32 & 0xffff) == e.crc32 : !e.hasCrc32 || d.crc32 == e.crc32;
        if (!crcOk || (e.hasBlake2 && d.blake2sp != e.blake2sp))
            throwError(ErrorKind::Checksum, "its checksum does not match");
        raw = std::move(text.s);
    } catch (const Error& err) {
        commentError_ = *err.what() ? err.what() : "it cannot be read";
    } catch (const std::bad_alloc&) {
        commentError_ = "not enough memory";
    }
    if (!commentError_.empty()) {
        commentNote_ = "the archive comment is not shown: ";
        commentNote_ += commentError_;
        return;
    }
    std::string t = backend_->commentText(raw);
    // Line breaks as "\n", whichever system wrote them.
    comment_.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
        comment_ += t[i];
    }
}

int Archive::format() const {
    return backend_->format();
}
uint64_t Archive::archiveOffset() const {
    return offset_;
}
bool Archive::isSolid() const {
    return backend_->solidArchive();
}
bool Archive::isMultiVolume() const {
    return backend_->multiVolume();
}
bool Archive::headersEncrypted() const {
    return backend_->headersEncrypted();
}

void Archive::test(size_t index, const ProgressCallback& progress) {
    NullSink sink;
    extract(index, sink, progress);
}

void Archive::extract(size_t shownIndex, OutputSink& out, const ProgressCallback& progress) {
    if (shownIndex >= shown_.size()) throwError(ErrorKind::Refused, "no such entry");
    const size_t index = shownToAll_[shownIndex];
    const Entry& e = entries_[index];
    if (!e.encrypted) {
        decodeInto(index, out, &progress, lastPassword_);
        return;
    }
    // Try the password that worked last, then ask. A password is known to be
    // wrong only when the reader can check it before any data is produced.
    if (haveLastPassword_) {
        try {
            decodeInto(index, out, &progress, lastPassword_);
            return;
        } catch (const Error& err) {
            if (err.kind() != ErrorKind::BadPassword || !passwordRejectedEarly_) throw;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string pw;
        crypto::WipeOnExit wipePw(pw);
        if (!opt_.password || !opt_.password(e.name, attempt, pw)) {
            if (attempt == 0 && !haveLastPassword_)
                throwError(ErrorKind::NeedPassword, "encrypted: a password is needed");
            throwError(ErrorKind::BadPassword, "wrong password");
        }
        if (haveLastPassword_ && pw == lastPassword_) continue;
        try {
            decodeInto(index, out, &progress, pw);
            crypto::wipe(lastPassword_);
            lastPassword_ = pw;
            haveLastPassword_ = true;
            return;
        } catch (const Error& err) {
            if (err.kind() != ErrorKind::BadPassword || !passwordRejectedEarly_) throw;
        }
    }
    throwError(ErrorKind::BadPassword, "wrong password");
}

// The first entry of the solid run that entry index belongs to.
size_t Archive::runStart(size_t index) const {
    return runStarts_[index];
}

// A run that broke at an earlier entry (with this password) would break there
// again: later entries fail at once, naming the entry that broke it.
void Archive::failIfRunBroken(size_t index, size_t start, const std::string& password) {
    if (broken_.start != start || broken_.at >= index || (broken_.encrypted && broken_.password != password)) return;
    // A password the reader proved wrong stays one the caller may replace.
    passwordRejectedEarly_ = broken_.passwordRejectedEarly;
    throwError(broken_.kind,
               "the solid run broke at " + displayName(entries_[broken_.at].name) + " (" + broken_.what + ")");
}

void Archive::decodeInto(size_t index, OutputSink& out, const ProgressCallback* progress, const std::string& password) {
    try {
        decodeOne(index, out, progress, password);
    } catch (const Error& err) {
        const Entry& e = entries_[index];
        // Whether the decoder can still go on after this entry: then only
        // this entry failed (a checksum), not the run.
        const bool inStep = decoder_ && nextSolid_ != SIZE_MAX && nextSolid_ > index;
        if (!passesThroughDecoder(e) || inStep || outputFailed_ || err.kind() == ErrorKind::Cancelled) throw;
        const size_t start = runStart(index);
        const bool alreadyBroken =
            broken_.start == start && broken_.at < index && (!broken_.encrypted || broken_.password == password);
        if (!alreadyBroken) {
            crypto::wipe(broken_.password);
            broken_.start = start;
            broken_.at = index;
            broken_.kind = err.kind();
            broken_.what = err.what();
            broken_.passwordRejectedEarly = passwordRejectedEarly_;
            broken_.encrypted = false;
            for (size_t j = start; j <= index; ++j) broken_.encrypted = broken_.encrypted || entries_[j].encrypted;
            if (broken_.encrypted) broken_.password = password;
        }
        throw;
    }
    if (broken_.start != SIZE_MAX && broken_.start == runStart(index) && broken_.at <= index) broken_.start = SIZE_MAX;
}

void Archive::decodeOne(size_t index, OutputSink& out, const ProgressCallback* progress, const std::string& password) {
    const Entry& e = entries_[index];
    passwordRejectedEarly_ = false;
    outputFailed_ = false;
    if (e.kind == EntryKind::Directory || e.kind == EntryKind::HardLink || e.kind == EntryKind::FileCopy ||
        e.kind == EntryKind::Junction || (e.kind == EntryKind::Symlink && e.format != 4))
        return;
    if (e.cutShort) throwError(ErrorKind::Truncated, "the archive is cut short: the entry's data ends early");
    if (e.splitIncomplete) throwError(ErrorKind::Truncated, "part of the entry is in a missing volume");
    if (!e.unpackedSizeKnown) throwError(ErrorKind::Unsupported, "entry of unknown size");

    const std::string* pw = e.encrypted ? &password : nullptr;
    const bool useDecoder = passesThroughDecoder(e);
    // A solid entry with no compressed entry before it in its run starts a fresh decoder.
    const bool continueSolid = useDecoder && e.solid && catchUpSolidRun(index, password);

    PackedStream ps;
    try {
        ps = backend_->openPacked(e, pw);
    } catch (const Error& err) {
        if (err.kind() == ErrorKind::BadPassword) passwordRejectedEarly_ = true;
        throw;
    }
    outputFailed_ = false;
    CheckingSink sink(out, e.unpackedSize, e.hasCrc32, e.hasBlake2, progress, &outputFailed_, e.checksum14);
    try {
        if (!useDecoder) {
            if (e.method != 0) throwError(ErrorKind::Unsupported, "unsupported compression method");
            copyStored(*ps.data, e.unpackedSize, sink, "stored data ends early");
        } else {
            if (!continueSolid) startDecoder(index);
            nextSolid_ = SIZE_MAX;
            decoder_->decode(*ps.data, e.unpackedSize, sink, continueSolid);
            if (sink.count() != e.unpackedSize) throwError(ErrorKind::Corrupt, "decoder produced too little data");
            nextSolid_ = solidSuccessor(index);
        }
    } catch (const Error& err) {
        if (useDecoder) {
            decoder_.reset();
            nextSolid_ = SIZE_MAX;
        }
        if (e.encrypted && (err.kind() == ErrorKind::Corrupt || err.kind() == ErrorKind::Truncated))
            throwError(ErrorKind::BadPassword, "wrong password or damaged data (", err.what(), ")", true);
        throw;
    } catch (const std::bad_alloc&) {
        decoder_.reset();
        nextSolid_ = SIZE_MAX;
        throwError(ErrorKind::Refused, "not enough memory");
    }
    checkDigest(e, sink.digest(), ps);
}

bool Archive::catchUpSolidRun(size_t index, const std::string& password) {
    const size_t start = runStart(index);
    failIfRunBroken(index, start, password);
    if (decoder_ && nextSolid_ < index) {
        // Entries of this run were skipped since the last one decoded
        // (refused, kept, not wanted): decode them into nothing to keep
        // the decoder in step rather than replay the run from its start.
        bool sameRun = true;
        for (size_t j = nextSolid_ + 1; j <= index && sameRun; ++j)
            if (passesThroughDecoder(entries_[j]) && !entries_[j].solid) sameRun = false;
        for (size_t j = nextSolid_; sameRun && decoder_ && j < index; ++j) {
            if (!passesThroughDecoder(entries_[j])) continue;
            NullSink null;
            try {
                decodeInto(j, null, nullptr, password);
            } catch (const Error&) {
                // A checksum error leaves the decoder in step; anything
                // else has broken the run (failed below).
            }
        }
        failIfRunBroken(index, start, password);
    }
    if (!(decoder_ && nextSolid_ == index)) {
        // Replay the solid run from its start. An earlier entry's
        // checksum error is that entry's own: the decoder stays in step.
        decoder_.reset();
        nextSolid_ = SIZE_MAX;
        for (size_t j = start; j < index; ++j) {
            if (!passesThroughDecoder(entries_[j])) continue;
            NullSink null;
            try {
                decodeInto(j, null, nullptr, password);
            } catch (const Error&) {
                if (decoder_ && nextSolid_ != SIZE_MAX && nextSolid_ > j) continue;
                failIfRunBroken(index, start, password);
                throw;
            }
        }
    }
    return decoder_ && nextSolid_ == index;
}

void Archive::startDecoder(size_t index) {
    const Entry& e = entries_[index];
    decoder_.reset();
    nextSolid_ = SIZE_MAX;
    // A solid run shares one window: size it for the largest entry of the run.
    uint64_t dict = e.dictionarySize;
    for (size_t j = index + 1; j < entries_.size() && backend_->solidArchive(); ++j) {
        if (!passesThroughDecoder(entries_[j])) continue;
        if (!entries_[j].solid) break;
        dict = std::max(dict, entries_[j].dictionarySize);
    }
    if (!memory_) memory_ = std::make_unique<DecoderMemory>();
    decoder_ = makeDecoderFor(e, dict, opt_.maxDictionary, memory_.get());
}

size_t Archive::solidSuccessor(size_t index) const {
    for (size_t j = index + 1; j < entries_.size(); ++j) {
        if (!passesThroughDecoder(entries_[j])) continue;
        return entries_[j].solid ? j : SIZE_MAX;
    }
    return SIZE_MAX;
}

} // namespace rar
