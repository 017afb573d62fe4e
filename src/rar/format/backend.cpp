#include "rar/format/backend.hpp"

#include <cstring>

#include "rar/common/text.hpp"

namespace rar {

// Out of line: resetting an Entry in place is long, and both readers do it.
void CommentSource::clear() {
    *this = CommentSource{};
}

void addWarning(std::vector<Warning>& warnings, Warning::Kind kind, unsigned volume, const char* text,
                std::string_view arg, bool named) {
    Warning w{kind, {}, volume, {}};
    if (named) w.name = arg;
    for (;;) {
        const size_t n = std::strcspn(text, "#@");
        w.text.append(text, n);
        text += n;
        if (*text == '#')
            w.text += decimalText(volume);
        else if (*text == '@')
            w.text += arg;
        else
            break;
        ++text;
    }
    warnings.push_back(std::move(w));
}

} // namespace rar
