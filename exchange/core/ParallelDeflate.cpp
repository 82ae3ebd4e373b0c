#include "exchange/core/ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace morvane {

namespace {

constexpr size_t kWindow = 32 * 1024;      // what a block may refer back to
constexpr size_t kStoredMax = 65535;        // the most one stored block holds

// Size of data written as stored blocks.
size_t storedSize(size_t size) { return size + 5 * std::max<size_t>(1, (size + kStoredMax - 1) / kStoredMax); }

}  // namespace

void appendStoredBlocks(std::vector<char>& out, const char* data, size_t size, bool final) {
    size_t at = 0;
    do {
        const size_t n = std::min(size - at, kStoredMax);
        const bool last = final && at + n == size;
        const char head[5] = {char(last ? 1 : 0), char(n & 0xFF), char(n >> 8), char(~n & 0xFF), char((~n >> 8) & 0xFF)};
        out.insert(out.end(), head, head + 5);
        out.insert(out.end(), data + at, data + at + n);
        at += n;
    } while (at < size);
}

struct ParallelDeflate::Job {
    std::vector<char> input;
    size_t length = 0;
    std::vector<char> dictionary;
    bool last = false;
    std::vector<char> output;
    quint32 crc = 0;
    bool done = false;
    bool failed = false;
};

ParallelDeflate::ParallelDeflate(int level, size_t blockSize, int threads)
    : level_(level), blockSize_(std::max<size_t>(blockSize, 2 * kWindow)) {
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ParallelDeflate::~ParallelDeflate() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void ParallelDeflate::work() {
    z_stream z{};
    const bool ready = deflateInit2(&z, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            if (stopping_) break;
            job = pending_.front();
            pending_.pop_front();
        }
        const auto* in = reinterpret_cast<const Bytef*>(job->input.data());
        job->crc = quint32(crc32(0, in, uInt(job->length)));
        job->output.clear();
        bool ok = ready && deflateReset(&z) == Z_OK;
        if (ok && !job->dictionary.empty())
            ok = deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(job->dictionary.data()),
                                      uInt(job->dictionary.size())) == Z_OK;
        if (ok) {
            job->output.resize(deflateBound(&z, uLong(job->length)) + 16);
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = uInt(job->length);
            size_t produced = 0;
            const int flush = job->last ? Z_FINISH : Z_SYNC_FLUSH;
            for (;;) {
                z.next_out = reinterpret_cast<Bytef*>(job->output.data() + produced);
                z.avail_out = uInt(job->output.size() - produced);
                const int rc = ::deflate(&z, flush);
                produced = job->output.size() - z.avail_out;
                if (rc == Z_STREAM_ERROR) {
                    ok = false;
                    break;
                }
                if (z.avail_out != 0 && (rc == Z_STREAM_END || (!job->last && z.avail_in == 0))) break;
                job->output.resize(job->output.size() * 2 + 64);
            }
            job->output.resize(produced);
        }
        // Deflating did not pay: the block goes in as it is.
        if (ok && job->output.size() >= storedSize(job->length)) {
            job->output.clear();
            appendStoredBlocks(job->output, job->input.data(), job->length, job->last);
        }
        {
            std::lock_guard lock(mutex_);
            job->failed = !ok;
            job->done = true;
        }
        finished_.notify_all();
    }
    if (ready) deflateEnd(&z);
}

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
    job->done = job->failed = false;
    return job;
}

ParallelDeflate::Result ParallelDeflate::deflate(const Reader& read, const Writer& write, const Consumed& consumed) {
    Result result;
    std::deque<std::shared_ptr<Job>> inFlight;
    const size_t most = 2 * threads_.size() + 2;

    auto fill = [&](Job& job) {
        while (job.length < job.input.size()) {
            const size_t n = read(job.input.data() + job.length, job.input.size() - job.length);
            if (n == 0) break;
            job.length += n;
        }
    };
    auto writeFirst = [&] {
        std::shared_ptr<Job> job = inFlight.front();
        {
            std::unique_lock lock(mutex_);
            finished_.wait(lock, [&] { return job->done; });
        }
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
            if (next->length == 0) {
                std::lock_guard lock(mutex_);
                spare_.push_back(std::move(next));
            }
        }
        current->last = !next;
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
