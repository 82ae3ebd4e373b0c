#pragma once
// Inflating one raw deflate stream (a ZIP entry's compressed bytes) with
// ISA-L's inflate, which runs much faster than zlib's, checked the way a
// ZIP reader checks an entry: the stream must end, inflate to exactly the
// stored size with the stored CRC-32, and have nothing after its end.

#include <QtGlobal>

#include <cstddef>
#include <functional>

namespace morvane {

enum class InflateFault {
    None,
    Damaged,     // not a valid deflate stream
    TooLong,     // inflates past the stored size
    TooShort,    // ends before the stored size
    Unfinished,  // the compressed bytes run out before the stream ends
    Trailing,    // bytes follow the end of the stream
    Crc,         // the content's CRC-32 differs from the stored one
};

struct InflateIo {
    // Reads compressed bytes into a buffer up to its size; 0 at the end.
    // Raises on failure.
    std::function<size_t(char* data, size_t size)> read;
    // A buffer for the next output; its size is at least 1.
    std::function<std::pair<char*, size_t>()> take;
    // The buffer taken last holds size bytes of output. Raises to stop.
    std::function<void(char* data, size_t size)> put;
};

// Inflates a raw deflate stream whose content should be size bytes with
// the CRC-32 crc. Never puts more than size bytes.
InflateFault inflateEntry(const InflateIo& io, quint64 size, quint32 crc);

}  // namespace morvane
