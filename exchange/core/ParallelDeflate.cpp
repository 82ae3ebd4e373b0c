/*
 * The caller's thread reads the input into jobs of one block each, hands each job the tail of the
 * block before it, and queues it. The workers take jobs from pending_, deflate and checksum them,
 * and mark them done. The caller writes finished jobs strictly in the order they were queued and
 * combines their CRCs, then keeps the jobs in spare_ for reuse. mutex_ guards pending_, spare_ and
 * every job's done and failed flags; queued_ wakes the workers and finished_ wakes the caller.
 */
#include "exchange/core/ParallelDeflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace morvane {

namespace {

constexpr size_t kWindow = 32 * 1024;      // what a block may refer back to
constexpr size_t kStoredMax = 65535;        // the most one stored block holds

// Size of data written as stored blocks.
size_t storedSize(size_t size) { return size + 5 * std::max<size_t>(1, (size + kStoredMax - 1) / kStoredMax); }

}  // namespace

// Each piece gets a 5-byte header: a first byte with BFINAL in its low bit and block type 00, then
// LEN and its complement NLEN, both low byte first. The do-while writes one empty block for size
// 0.
void appendStoredBlocks(std::vector<char>& out, const char* data, size_t size, bool final) {
    size_t at = 0;
    do {
        const size_t n = std::min(size - at, kStoredMax);
        const bool last = final && at + n == size;
        // For n = 4465 (0x1171) the bytes after the first are 71 11 8E EE.
        const char head[5] = {char(last ? 1 : 0), char(n & 0xFF), char(n >> 8), char(~n & 0xFF), char((~n >> 8) & 0xFF)};
        out.insert(out.end(), head, head + 5);
        out.insert(out.end(), data + at, data + at + n);
        at += n;
    } while (at < size);
}

// A job holds one block, input[0, length), with the previous block's tail as its dictionary. A
// worker fills in output and crc; done, failed and outOfMemory are set and read under mutex_.
struct ParallelDeflate::Job {
    std::vector<char> input;
    size_t length = 0;
    std::vector<char> dictionary;
    bool last = false;
    std::vector<char> output;
    quint32 crc = 0;
    bool done = false;
    bool failed = false;
    bool outOfMemory = false;  // failed for want of memory
};

ParallelDeflate::ParallelDeflate(int level, size_t blockSize, int threads)
    : level_(level), blockSize_(std::max<size_t>(blockSize, 2 * kWindow)) {
    // hardware_concurrency may report 0, so at least one worker is started.
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    try {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
        // A thread the system would not start: those started end again.
        stop();
        throw;
    }
}

ParallelDeflate::~ParallelDeflate() { stop(); }

// stopping_ is set under the lock so that a worker cannot miss it between its check and its wait.
// A worker that sees it leaves, even with jobs still pending.
void ParallelDeflate::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

namespace {

// ISA-L's levels 1 to 3 stand for the usual 1 to 9.
int isalLevel(int level) { return level <= 1 ? 1 : level <= 5 ? 2 : 3; }

quint32 levelBufferSize(int isal) {
    return isal == 1 ? ISAL_DEF_LVL1_DEFAULT : isal == 2 ? ISAL_DEF_LVL2_DEFAULT : ISAL_DEF_LVL3_DEFAULT;
}

}  // namespace

// Each worker keeps its own isal_zstream, reset for each job, and its own level buffer, allocated
// at its first job.
void ParallelDeflate::work() {
    const int level = isalLevel(level_);
    std::vector<uint8_t> levelBuffer;
    isal_zstream z;
    isal_deflate_init(&z);
    auto deflateBlock = [&](Job* job) {
        if (levelBuffer.empty()) levelBuffer.resize(levelBufferSize(level));
        auto* in = reinterpret_cast<uint8_t*>(job->input.data());
        job->crc = crc32_gzip_refl(0, in, job->length);
        // This is a first guess, doubled whenever it fills: a 1 MiB block starts with 1048576 +
        // 131072 + 65536 = 1245184 bytes.
        job->output.resize(job->length + job->length / 8 + 65536);
        isal_deflate_reset(&z);
        z.level = quint32(level);
        z.level_buf = levelBuffer.data();
        z.level_buf_size = quint32(levelBuffer.size());
        z.gzip_flag = IGZIP_DEFLATE;
        z.hist_bits = 0;
        z.end_of_stream = job->last ? 1 : 0;
        // SYNC_FLUSH ends a block's output on a byte boundary, so the pieces can be joined as they
        // are. Only the last job sets end_of_stream.
        z.flush = job->last ? NO_FLUSH : SYNC_FLUSH;
        bool ok = job->dictionary.empty() ||
                  isal_deflate_set_dict(&z, reinterpret_cast<uint8_t*>(job->dictionary.data()),
                                        quint32(job->dictionary.size())) == COMP_OK;
        z.next_in = in;
        z.avail_in = quint32(job->length);
        size_t produced = 0;
        while (ok) {
            z.next_out = reinterpret_cast<uint8_t*>(job->output.data() + produced);
            z.avail_out = quint32(job->output.size() - produced);
            ok = isal_deflate(&z) == COMP_OK;
            produced = job->output.size() - z.avail_out;
            // A flushed block is complete only when all input is taken and room is left. With
            // avail_out at 0 the flush may still be pending, so the buffer grows and deflating
            // goes on.
            const bool done = job->last ? z.internal_state.state == ZSTATE_END : z.avail_in == 0 && z.avail_out != 0;
            if (done) break;
            if (z.avail_out == 0) job->output.resize(job->output.size() * 2);
        }
        job->output.resize(produced);
        // Deflating did not pay: the block goes in as it is.
        if (ok && job->output.size() >= storedSize(job->length)) {
            job->output.clear();
            appendStoredBlocks(job->output, job->input.data(), job->length, job->last);
        }
        return ok;
    };
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            if (stopping_) break;
            job = pending_.front();
            pending_.pop_front();
        }
        // Memory that runs out here fails the block, not the program.
        bool ok = false;
        try {
            ok = deflateBlock(job.get());
        } catch (const std::bad_alloc&) {
            job->outOfMemory = true;
        } catch (const std::length_error&) {
            job->outOfMemory = true;
        }
        {
            std::lock_guard lock(mutex_);
            // Both flags change under the lock that the caller's wait predicate reads them with.
            job->failed = !ok;
            job->done = true;
        }
        finished_.notify_all();
    }
}

// Reusing a spare job keeps the capacity of its vectors.
std::shared_ptr<ParallelDeflate::Job> ParallelDeflate::takeFreeJob() {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            job = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!job) job = std::make_shared<Job>();
    job->input.resize(blockSize_);
    job->length = 0;
    job->dictionary.clear();
    job->last = false;
    job->done = job->failed = job->outOfMemory = false;
    return job;
}

ParallelDeflate::Result ParallelDeflate::deflate(const Reader& read, const Writer& write, const Consumed& consumed) {
    Result result;
    std::deque<std::shared_ptr<Job>> inFlight;
    // With 8 workers, 18 jobs may be in flight. Past that the oldest is written first, which
    // bounds the memory used.
    const size_t most = 2 * threads_.size() + 2;

    // read may return fewer bytes than asked, so filling goes on until the block is full or read
    // returns 0.
    auto fill = [&](Job& job) {
        while (job.length < job.input.size()) {
            const size_t n = read(job.input.data() + job.length, job.input.size() - job.length);
            if (n == 0) break;
            job.length += n;
        }
    };
    // Blocks are written in input order, whichever worker finishes first. crc32_combine with an
    // initial 0 yields the first block's own CRC.
    auto writeFirst = [&] {
        std::shared_ptr<Job> job = inFlight.front();
        {
            std::unique_lock lock(mutex_);
            finished_.wait(lock, [&] { return job->done; });
        }
        if (job->outOfMemory) throw std::bad_alloc();
        if (job->failed) throw std::runtime_error("deflate failed");
        write(job->output.data(), job->output.size());
        result.compressedSize += job->output.size();
        result.crc = quint32(crc32_combine(result.crc, job->crc, z_off_t(job->length)));
        result.size += job->length;
        inFlight.pop_front();
        {
            std::lock_guard lock(mutex_);
            spare_.push_back(std::move(job));
        }
        if (consumed) consumed(result.size);
    };

    std::shared_ptr<Job> current = takeFreeJob();
    fill(*current);
    std::vector<char> tail;  // the last bytes of the block before
    for (;;) {
        // Only a full block can have a successor; reading ahead tells
        // whether this one ends the stream.
        std::shared_ptr<Job> next;
        if (current->length == current->input.size()) {
            next = takeFreeJob();
            fill(*next);
            // Input that ends exactly on a block boundary makes the full block the last one. The
            // empty read-ahead job goes back to spare_.
            if (next->length == 0) {
                std::lock_guard lock(mutex_);
                spare_.push_back(std::move(next));
            }
        }
        current->last = !next;
        // An empty tail leaves the first block without a dictionary. The tail then becomes the
        // last min(32 KiB, length) bytes of this block.
        current->dictionary = tail;
        const size_t keep = std::min(kWindow, current->length);
        tail.assign(current->input.data() + current->length - keep, current->input.data() + current->length);
        while (inFlight.size() >= most) writeFirst();
        inFlight.push_back(current);
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(current);
        }
        queued_.notify_one();
        if (!next) break;
        current = std::move(next);
    }
    while (!inFlight.empty()) writeFirst();
    return result;
}

}  // namespace morvane
