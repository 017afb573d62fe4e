#pragma once
// Byte streams between the readers, the decoders and whoever takes the output.
#include <cstddef>
#include <cstdint>

namespace rar {

class InputStream {
  public:
    virtual ~InputStream() = default;
    // Returns 0 only at the end of the entry's packed data.
    virtual size_t read(uint8_t* dst, size_t n) = 0;
};

class OutputSink {
  public:
    virtual ~OutputSink() = default;
    virtual void write(const uint8_t* data, size_t n) = 0;
};

} // namespace rar
