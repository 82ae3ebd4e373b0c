#pragma once
// Deflate on all cores: the input is cut into blocks that are deflated at the
// same time (with ISA-L's deflate, several times faster than zlib's at a
// like size), each primed with the last 32 KiB of the block before it, and
// joined into one raw deflate stream (every block but the last ends on a byte
// boundary with a sync flush; the last one ends the stream). A block that
// deflating does not make smaller goes in as stored blocks. The CRC-32 of
// each block is taken on its worker and the pieces combined in order.

#include <QtGlobal>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane {

class ParallelDeflate {
public:
    static constexpr size_t kDefaultBlockSize = size_t(1) << 20;

    // Reads into a buffer up to its size; 0 at the end. Raises on failure.
    using Reader = std::function<size_t(char* data, size_t size)>;
    // Takes the next bytes of the output. Raises on failure.
    using Writer = std::function<void(const char* data, size_t size)>;
    // The input bytes whose output has been written so far.
    using Consumed = std::function<void(quint64 inputBytes)>;

    struct Result {
        quint64 size = 0;            // input bytes
        quint64 compressedSize = 0;  // output bytes
        quint32 crc = 0;             // CRC-32 of the input
    };

    // level 1 to 9 as zlib counts them (ISA-L's levels 1, 2 and 3 stand for
    // 1, 2 to 5 and 6 to 9). threads 0: one per core. blockSize is at least
    // 64 KiB.
    explicit ParallelDeflate(int level, size_t blockSize = kDefaultBlockSize, int threads = 0);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // One whole stream: reads until the reader gives 0, writes the stream in
    // order. The workers stay for the next call.
    Result deflate(const Reader& read, const Writer& write, const Consumed& consumed = {});

    int level() const { return level_; }

private:
    struct Job;
    void work();
    void stop();  // ends and joins the workers
    std::shared_ptr<Job> takeFreeJob();

    int level_;
    size_t blockSize_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Job>> pending_;
    std::vector<std::shared_ptr<Job>> spare_;
    bool stopping_ = false;
};

// The raw deflate bytes of data as stored blocks; final marks the last one as
// the end of the stream. An empty final piece is one empty stored block.
void appendStoredBlocks(std::vector<char>& out, const char* data, size_t size, bool final);

}  // namespace morvane
