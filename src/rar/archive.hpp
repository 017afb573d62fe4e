#pragma once
// Public API of the RAR reader: byte sources, volumes, the entry model and the
// Archive object that lists, tests and extracts entries.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rar/common/entry.hpp"
#include "rar/common/error.hpp"
#include "rar/common/options.hpp"
#include "rar/common/source.hpp"
#include "rar/common/stream.hpp"
#include "rar/common/text.hpp"
#include "rar/common/wipe.hpp"
#include "rar/io/sources.hpp"

namespace rar {

class Decoder;
struct DecoderMemory;
class FormatBackend;
class VolumeSet;

class Archive {
  public:
    // Finds the signature (also behind an SFX image), reads every header of
    // every volume and builds the entry list. Throws Error.
    static std::unique_ptr<Archive> open(std::shared_ptr<ByteSource> first, std::unique_ptr<VolumeProvider> more,
                                         Options opt);
    static std::unique_ptr<Archive> openFile(const std::string& path, Options opt);
    // The archive appended to a self-extractor: program is the whole file,
    // the signature is looked for from start (where its image ends), and
    // archiveOffset() counts from there. open() of a whole program reads it
    // the same way.
    static std::unique_ptr<Archive> openAppended(std::shared_ptr<ByteSource> program, uint64_t start,
                                                 std::unique_ptr<VolumeProvider> more, Options opt);
    ~Archive();

    int format() const;             // 4, 5, or 14 for RAR 1.4
    uint64_t archiveOffset() const; // where the signature was found in volume 0
    bool isSolid() const;
    bool isMultiVolume() const;
    bool headersEncrypted() const;
    const std::vector<Entry>& entries() const { return shown_; }
    // Non-fatal problems met while reading headers (a missing volume, a cut or
    // damaged archive): each means entries are missing or incomplete.
    const std::vector<Warning>& warnings() const { return warnings_; }
    // The archive comment as UTF-8 text with "\n" line breaks, empty when
    // there is none or it could not be read (checked against its checksum,
    // at most kMaxComment bytes). Not escaped: show it through displayText.
    const std::string& comment() const { return comment_; }
    // Why a comment the archive has is not shown (damaged, too large,
    // encrypted, an unsupported method); empty otherwise.
    const std::string& commentNote() const { return commentNote_; }
    // Whether the archive has a comment that could not be read: whatever it
    // held, a setup script too, is lost. commentError says why ("its
    // checksum does not match"), commentNote says it as a note.
    bool commentUnreadable() const { return !commentError_.empty(); }
    const std::string& commentError() const { return commentError_; }
    static constexpr uint64_t kMaxComment = 256 << 10;

    // Decodes entry i into out and verifies its checksum. For a solid archive
    // the preceding entries of the solid run are decoded first when needed
    // (extracting in order is the fast path). Directories and links produce
    // nothing. Throws Error; the archive stays usable for other entries.
    void extract(size_t index, OutputSink& out, const ProgressCallback& progress = {});
    // Same, discarding the data.
    void test(size_t index, const ProgressCallback& progress = {});

  private:
    Archive();
    static std::unique_ptr<Archive> openIn(std::shared_ptr<ByteSource> first, std::unique_ptr<VolumeProvider> more,
                                           Options opt, bool tableAfter);
    // password is used only when entry index is encrypted; progress may be null.
    void decodeInto(size_t index, OutputSink& out, const ProgressCallback* progress, const std::string& password);
    void decodeOne(size_t index, OutputSink& out, const ProgressCallback* progress, const std::string& password);
    // For solid entry index: decodes into nothing what the kept decoder lacks
    // of its run. True when the decoder then continues into index.
    bool catchUpSolidRun(size_t index, const std::string& password);
    // A fresh decoder for entry index, its window sized for the rest of its run.
    void startDecoder(size_t index);
    // The entry a decoder that finished index continues into; SIZE_MAX: none.
    size_t solidSuccessor(size_t index) const;
    size_t runStart(size_t index) const;
    void failIfRunBroken(size_t index, size_t start, const std::string& password);
    void readComment();
    std::unique_ptr<VolumeSet> volumes_;
    std::unique_ptr<FormatBackend> backend_;
    std::vector<Entry> entries_; // every entry, as the backend and solid runs see them
    std::vector<Entry> shown_;   // what entries() lists (no old versions unless asked)
    std::vector<size_t> shownToAll_;
    std::vector<size_t> runStarts_; // the first entry of each entry's solid run
    std::vector<Warning> warnings_;
    std::string comment_, commentNote_, commentError_;
    Options opt_;
    // The window and model memory decoders hand on (destroyed after decoder_).
    std::unique_ptr<DecoderMemory> memory_;
    std::unique_ptr<Decoder> decoder_; // kept between entries of a solid run
    size_t nextSolid_ = SIZE_MAX;      // entry the kept decoder can continue with
    // Where a solid run broke (a decoder error): its later entries fail at
    // once rather than replay the run to the same error.
    struct BrokenRun {
        size_t start = SIZE_MAX; // the run's first entry; SIZE_MAX: none
        size_t at = 0;           // the entry that failed
        bool encrypted = false;  // then it holds for this password only
        std::string password;
        ErrorKind kind = ErrorKind::Corrupt;
        std::string what;
        bool passwordRejectedEarly = false;
    } broken_;
    bool outputFailed_ = false; // the last entry's error came from its sink
    std::string lastPassword_;
    bool haveLastPassword_ = false;
    bool passwordRejectedEarly_ = false; // the last BadPassword came before any output
    uint64_t offset_ = 0;
};

// How far past a self-extractor's program image its archive may start: the
// modules look no farther, so a converter checks no farther either.
inline constexpr uint64_t kSfxArchiveReach = uint64_t(1) << 20;
// Whether a RAR signature starts within maxScan bytes of src's start: one
// that Archive::open accepts, or one whose first header is damaged (an archive
// to report on, not an absent one).
bool signatureWithin(ByteSource& src, uint64_t maxScan);
// Whether the bytes of a RAR 4 or RAR 5 signature start within maxScan bytes
// after from, whether or not a header that checks out follows them (where
// the reader found no archive, a damaged one rather than none).
bool signatureBytesWithin(ByteSource& src, uint64_t from, uint64_t maxScan);
// Where a signed program's Authenticode certificate table begins (the
// security entry of its PE optional header's data directories, a file
// offset): the end of the archive appended to it, which the signing tool
// followed with the table, aligned to eight bytes by fewer than eight zeros.
// 0 when src is no PE file or the table does not lie past archiveStart and
// within the file.
uint64_t certificateTableAt(ByteSource& src, uint64_t archiveStart);

// Human-readable name of a kind, for listings and messages.
const char* kindName(EntryKind k);
const char* errorKindName(ErrorKind k);

} // namespace rar
