#include "rar/common/error.hpp"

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

void throwError(ErrorKind kind, const char* what) {
    throw Error(kind, what);
}

void throwError(ErrorKind kind, const std::string& what) {
    throw Error(kind, what);
}

} // namespace rar
