#pragma once
// The error the core raises: a message for the user, naming the file and the
// system's reason.
#include <stdexcept>
#include <string>

namespace brevix {

class Failure : public std::runtime_error {
  public:
    explicit Failure(std::wstring message) : std::runtime_error("brevix::Failure"), message_(std::move(message)) {}
    const std::wstring& message() const noexcept { return message_; }

  private:
    std::wstring message_;
};

// Raised when the user stopped a job; nothing is left behind.
class Cancelled : public std::runtime_error {
  public:
    Cancelled() : std::runtime_error("cancelled") {}
};

// The system's text for an error code of the last failed call.
std::wstring SystemReason(int code);

// An error box shows the message with a full stop added when its last
// character sorts after '.'.
std::wstring ErrorBoxText(const std::wstring& message);

} // namespace brevix
