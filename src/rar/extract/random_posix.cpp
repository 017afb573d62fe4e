/*
 * Fills a buffer from the kernel's random source, with getrandom on Linux and getentropy
 * elsewhere.
 */
#include <errno.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include "rar/extract/random.hpp"

namespace rar {

bool systemRandom(uint8_t* out, size_t n) {
#if defined(__linux__)
    size_t done = 0;
    while (done < n) {
        const ssize_t got = getrandom(out + done, n - done, 0);
        // A signal came before any byte did: ask again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
#else
    // getentropy refuses more than 256 bytes a call.
    for (size_t done = 0; done < n; done += 256)
        if (getentropy(out + done, n - done < 256 ? n - done : 256) != 0) return false;
    return true;
#endif
}

} // namespace rar
