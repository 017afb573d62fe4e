#include "rar/format/backend.hpp"

namespace rar {

// Out of line: resetting an Entry in place is long, and both readers do it.
void CommentSource::clear() {
    *this = CommentSource{};
}

} // namespace rar
