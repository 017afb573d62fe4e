// Build aid: while a part of the reader is not in the tree yet, the library
// still links and reports that part as unsupported. The build list compiles
// this file only when some part is missing.
#include "backend.hpp"

namespace rar {

#ifdef BREVIX_RAR_NO_RAR5_READER
std::unique_ptr<FormatBackend> makeRar5Backend(VolumeSet&, uint64_t, const Options&) {
    throw Error(ErrorKind::Unsupported, "RAR 5 archives are not supported in this build");
}
#endif
#ifdef BREVIX_RAR_NO_RAR5_DECODER
std::unique_ptr<Decoder> makeRar5Decoder(uint64_t, uint64_t) {
    throw Error(ErrorKind::Unsupported, "RAR 5 compression is not supported in this build");
}
#endif
#ifdef BREVIX_RAR_NO_BLAKE2SP
std::unique_ptr<Hasher> makeBlake2sp() {
    throw Error(ErrorKind::Unsupported, "BLAKE2sp is not supported in this build");
}
#endif
#ifdef BREVIX_RAR_NO_RAR3_DECODER
std::unique_ptr<Decoder> makeRar3Decoder(int, uint64_t, uint64_t) {
    throw Error(ErrorKind::Unsupported, "RAR 1.5-4.x compression is not supported in this build");
}
#endif

} // namespace rar
