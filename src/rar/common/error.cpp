#include "rar/common/error.hpp"

#include <algorithm>
#include <cstring>

namespace rar {

// Out of line, and without a std::string for literals: a throw site is then a
// few calls, which matters in the self-extractor, where there are hundreds.
static void keep(char (&to)[256], const char* what, size_t n) {
    if (n > sizeof to - 1) n = sizeof to - 1;
    std::memcpy(to, what, n);
    to[n] = 0;
}

Error::Error(ErrorKind kind, const char* what, bool mayBeDamage) : kind_(kind), mayBeDamage_(mayBeDamage) {
    keep(what_, what, std::strlen(what));
}

Error::Error(ErrorKind kind, const std::string& what, bool mayBeDamage) : kind_(kind), mayBeDamage_(mayBeDamage) {
    keep(what_, what.data(), what.size());
}

Error::Error(ErrorKind kind, const char* before, std::string_view middle, const char* after, bool mayBeDamage)
    : kind_(kind), mayBeDamage_(mayBeDamage) {
    size_t n = 0;
    const auto add = [&](const char* p, size_t len) {
        len = std::min(len, sizeof what_ - 1 - n);
        if (len) std::memcpy(what_ + n, p, len);
        n += len;
    };
    add(before, std::strlen(before));
    add(middle.data(), middle.size());
    add(after, std::strlen(after));
    what_[n] = 0;
}

void throwError(ErrorKind kind, const char* what) {
    throw Error(kind, what);
}

void throwError(ErrorKind kind, const std::string& what) {
    throw Error(kind, what);
}

void throwError(ErrorKind kind, const char* before, std::string_view middle, const char* after, bool mayBeDamage) {
    throw Error(kind, before, middle, after, mayBeDamage);
}

} // namespace rar
