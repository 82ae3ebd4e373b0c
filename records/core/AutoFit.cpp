#include "records/core/AutoFit.h"

#include "records/core/GridRules.h"

#include <QFontMetrics>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace morvane {

namespace {

// Runs work(0) .. work(count - 1), work(0) on this thread and each other on a
// thread of its own.
template <class Work>
void onThreads(int count, const Work& work) {
    std::vector<std::thread> pool;
    pool.reserve(size_t(std::max(count - 1, 0)));
    for (int t = 1; t < count; ++t) pool.emplace_back([&work, t] { work(t); });
    work(0);
    for (std::thread& t : pool) t.join();
}

// The distinct non-empty texts of one column, the longest in bytes first.
std::vector<QByteArrayView> distinctTexts(int rows, int col, const CellUtf8& cell) {
    std::vector<QByteArrayView> texts;
    QSet<QByteArrayView> seen;
    size_t longest = 0;
    for (int r = 0; r < rows; ++r) {
        const QByteArrayView text = cell(r, col);
        if (text.isEmpty()) continue;
        const qsizetype before = seen.size();
        seen.insert(text);
        if (seen.size() == before) continue;
        if (!texts.empty() && text.size() > texts[longest].size()) longest = texts.size();
        texts.push_back(text);
    }
    if (!texts.empty()) std::swap(texts[0], texts[longest]);
    return texts;
}

// Below this many rows one thread does it all.
constexpr int kRowsForThreads = 1000;

// Texts measured by one thread at a time: small enough to share the work out
// evenly, large enough that taking the next share costs nothing.
constexpr size_t kShare = 64;

}  // namespace

int OneLineWidth(const QFontMetrics& metrics, QString text) {
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    }
    return metrics.horizontalAdvance(text);
}

QFont IndependentFont(const QFont& font) {
    // A setter that changes a value gives the copy data of its own (without
    // the cached engines); setting the value back leaves it equal to font.
    QFont copy(font);
    const QFont::Weight weight = copy.weight();
    copy.setWeight(weight == QFont::Black ? QFont::Thin : QFont::Black);
    copy.setWeight(weight);
    return copy;
}

std::vector<int> WidestColumnTexts(const QFont& font, const std::vector<FitColumn>& columns, int rows,
                                   const CellUtf8& cell, int threads) {
    const size_t count = columns.size();
    std::vector<int> widest(count, 0);
    if (count == 0) return widest;
    rows = std::max(rows, 0);
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    if (rows < kRowsForThreads) threads = 1;

    std::vector<std::atomic<int>> wide(count);
    {
        const QFontMetrics metrics(font);
        for (size_t i = 0; i < count; ++i)
            wide[i].store(columns[i].header.isEmpty() ? 0 : OneLineWidth(metrics, columns[i].header));
    }
    auto widen = [&wide](size_t i, int found) {
        for (int seen = wide[i].load(); found > seen && !wide[i].compare_exchange_weak(seen, found);) {
        }
    };

    // Every thread first takes columns to find their distinct texts, then
    // measures them in shares of one column each, with a font of its own. A
    // column stops once one of its texts is past the limit.
    struct Share {
        size_t column;
        size_t begin;
        size_t end;
    };
    std::vector<std::vector<QByteArrayView>> texts(count);
    std::atomic<size_t> nextColumn{0};
    std::mutex lock;
    std::condition_variable more;
    std::vector<Share> shares;
    size_t taken = 0;
    size_t columnsDone = 0;

    std::vector<QFont> fonts{font};
    for (int t = 1; t < threads; ++t) fonts.push_back(IndependentFont(font));
    onThreads(threads, [&](int t) {
        const QFontMetrics metrics(fonts[size_t(t)]);
        auto measure = [&](size_t i, size_t begin, size_t end) {
            int found = wide[i].load(std::memory_order_relaxed);
            for (size_t j = begin; j < end && found <= kAutoFitLimit; ++j) {
                found = std::max(found, OneLineWidth(metrics, QString::fromUtf8(texts[i][j])));
                if ((j & 7) == 7) found = std::max(found, wide[i].load(std::memory_order_relaxed));
            }
            widen(i, found);
        };
        for (size_t i; (i = nextColumn++) < count;) {
            if (wide[i].load() <= kAutoFitLimit) {
                texts[i] = distinctTexts(rows, columns[i].column, cell);
                measure(i, 0, std::min<size_t>(1, texts[i].size()));  // the longest, which may end the column
            }
            {
                std::lock_guard guard(lock);
                if (wide[i].load() <= kAutoFitLimit)
                    for (size_t b = 1; b < texts[i].size(); b += kShare)
                        shares.push_back({i, b, std::min(b + kShare, texts[i].size())});
                ++columnsDone;
            }
            more.notify_all();
        }
        for (;;) {
            Share share;
            {
                std::unique_lock guard(lock);
                more.wait(guard, [&] { return taken < shares.size() || columnsDone == count; });
                if (taken == shares.size()) break;
                share = shares[taken++];
            }
            measure(share.column, share.begin, share.end);
        }
    });
    for (size_t i = 0; i < count; ++i) widest[i] = wide[i].load();
    return widest;
}

}  // namespace morvane
