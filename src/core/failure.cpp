/*
 * Puts the closing full stop on error-box text; an empty message stays empty.
 */
#include "core/failure.hpp"

namespace brevix {

std::wstring ErrorBoxText(const std::wstring& message) {
    if (!message.empty() && message.back() > L'.') return message + L'.';
    return message;
}

} // namespace brevix
