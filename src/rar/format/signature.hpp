#pragma once
// Where a RAR archive starts.
#include <cstddef>
#include <cstdint>

#include "rar/common/source.hpp"

namespace rar {

enum class Signature { None, Rar4, Rar5, Rar14 };
// Which signature starts at p, given n readable bytes there: RAR 4 takes 7
// bytes ("Rar!" 1A 07 00), RAR 5 takes 8 ("Rar!" 1A 07 01 00). RAR 1.4 ("RE~^")
// is told by rar14SignatureAt.
Signature signatureAt(const uint8_t* p, size_t n);
// Scans src from 0 up to maxScan for the first RAR signature; sets offset.
// startRejected, when given, tells whether src starts with a signature whose
// first header did not check out (a damaged archive rather than none).
Signature findSignature(ByteSource& src, uint64_t maxScan, uint64_t& offset, bool* startRejected = nullptr);
// Whether a RAR 1.4 archive (its own, older signature) starts at p.
bool rar14SignatureAt(const uint8_t* p, size_t n);
// The checksum of a RAR 1.5-4.x block header of n bytes (n >= 7). RAR 1.5-2.0
// embed a comment in a main or file header, and the checksum then covers only
// the fields before it: accepted where the header's comment flag is set and a
// comment block fills the rest of the header.
bool rar4HeaderChecksumOk(const uint8_t* head, size_t n);

} // namespace rar
