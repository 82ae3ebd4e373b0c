#include "exchange/core/Inflate.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace morvane {

namespace {
constexpr size_t kInputChunk = size_t(1) << 20;
}

InflateFault inflateEntry(const InflateIo& io, quint64 size, quint32 crc) {
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = IGZIP_GZIP_NO_HDR;  // state->crc is the CRC-32 of the output, no wrapper read
    std::vector<char> input(kInputChunk);
    bool inputEnded = false;
    quint64 written = 0;

    auto refill = [&] {
        const size_t n = io.read(input.data(), input.size());
        if (n == 0) inputEnded = true;
        state->next_in = reinterpret_cast<uint8_t*>(input.data());
        state->avail_in = quint32(n);
    };

    while (state->block_state != ISAL_BLOCK_FINISH) {
        auto [buffer, capacity] = io.take();
        size_t filled = 0;
        while (filled < capacity && state->block_state != ISAL_BLOCK_FINISH) {
            if (state->avail_in == 0 && !inputEnded) refill();
            // Room for one byte past the stored size, so that a stream
            // inflating further shows itself without being written.
            const quint64 remaining = size - written - filled;
            const size_t room = remaining >= capacity - filled ? capacity - filled : size_t(remaining) + 1;
            state->next_out = reinterpret_cast<uint8_t*>(buffer + filled);
            state->avail_out = quint32(std::min<size_t>(room, 0xFFFFFFFFu));
            const quint32 given = state->avail_out;
            const quint32 inputBefore = state->avail_in;
            const int bitsBefore = state->read_in_length;
            const int blockBefore = state->block_state;
            const int rc = isal_inflate(state.get());
            const size_t produced = given - state->avail_out;
            filled += produced;
            if (rc != ISAL_DECOMP_OK && rc != ISAL_END_INPUT && rc != ISAL_OUT_OVERFLOW) return InflateFault::Damaged;
            if (written + filled > size) return InflateFault::TooLong;
            if (state->block_state == ISAL_BLOCK_FINISH) break;
            // Nothing more to come and nothing moved: the stream was cut short.
            if (inputEnded && inputBefore == 0 && produced == 0 && state->read_in_length == bitsBefore &&
                int(state->block_state) == blockBefore) {
                if (filled > 0) io.put(buffer, filled);
                return InflateFault::Unfinished;
            }
        }
        io.put(buffer, filled);
        written += filled;
    }

    // Whole bytes ISA-L read ahead but did not use are left over as well.
    if (state->avail_in > 0 || state->read_in_length >= 8) return InflateFault::Trailing;
    while (!inputEnded) {
        refill();
        if (state->avail_in > 0) return InflateFault::Trailing;
    }
    if (written != size) return InflateFault::TooShort;
    if (state->crc != crc) return InflateFault::Crc;
    return InflateFault::None;
}

}  // namespace morvane
