// Standard output of the command line, handed to the console in large pieces, and the
// rows of a listing made into text on several threads.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/threads.h"

class ConsoleOutput {
  public:
    ~ConsoleOutput() { flush(); }
    ConsoleOutput& operator<<(const std::string& text) { return append(text.data(), text.size()); }
    ConsoleOutput& operator<<(const char* text) {
        return append(text, std::char_traits<char>::length(text));
    }
    void flush() {
        if (buffer_.empty()) return;
        writeConsole(ConsoleStream::output, buffer_);
        buffer_.clear();
    }

  private:
    static constexpr std::size_t kFlushSize = 1 << 20;
    ConsoleOutput& append(const char* text, std::size_t length) {
        buffer_.append(text, length);
        if (buffer_.size() >= kFlushSize) flush();
        return *this;
    }
    std::string buffer_;
};

// How a listing of so many rows is cut into waves: up to eight threads, each with a
// piece of the wave. Pieces are a few thousand rows at most, so that the text in hand
// never grows with the listing; a small listing is one piece on the calling thread.
struct WavePlan {
    unsigned threads = 1;
    std::size_t pieceRows = 1;
    std::size_t waveRows() const { return threads * pieceRows; }
};

inline WavePlan planWaves(std::size_t rows) {
    constexpr std::size_t kFewestPieceRows = 256;
    constexpr std::size_t kMostPieceRows = 4096;
    WavePlan plan;
    plan.threads = std::clamp(usableProcessors(), 1u, 8u);
    // Four waves at least where the rows allow it, so that writing one wave and
    // making the next take turns often.
    plan.pieceRows =
        std::clamp(rows / (std::size_t(plan.threads) * 4), kFewestPieceRows, kMostPieceRows);
    // No thread waits for a piece that no wave has.
    const std::size_t pieces = (rows + plan.pieceRows - 1) / plan.pieceRows;
    plan.threads = unsigned(std::clamp<std::size_t>(pieces, 1, plan.threads));
    return plan;
}

// Runs the rows through in waves. gather(&wave, most) puts up to `most` more rows in
// the wave, on the calling thread (where the container answers), and none when the
// rows are done. format(piece, first, last) makes one piece of the wave on a thread of
// its own; it may touch only its own piece's state. deliver(pieces) runs on the
// calling thread once the wave's pieces are made, to write them in order. The threads
// last the whole run, so that what they keep for themselves (a zone's offsets by day)
// is made once, not once a wave.
template <typename Row, typename Gather, typename Format, typename Deliver>
void runInWaves(const WavePlan& plan, Gather&& gather, Format&& format, Deliver&& deliver) {
    std::vector<Row> wave;
    wave.reserve(plan.waveRows());
    std::size_t pieces = 0;
    const auto makePiece = [&](std::size_t p) {
        if (p >= pieces) return;
        const Row* first = wave.data() + p * plan.pieceRows;
        format(p, first, std::min<const Row*>(first + plan.pieceRows, wave.data() + wave.size()));
    };
    const auto nextWave = [&] {
        wave.clear();
        gather(&wave, plan.waveRows());
        pieces = (wave.size() + plan.pieceRows - 1) / plan.pieceRows;
        return pieces != 0;
    };
    if (plan.threads == 1) {
        while (nextWave()) {
            makePiece(0);
            deliver(pieces);
        }
        return;
    }
    std::mutex lock;
    std::condition_variable started, finished;
    std::size_t generation = 0, done = 0;
    bool over = false;
    std::vector<std::thread> workers;
    for (std::size_t p = 0; p < plan.threads; ++p)
        workers.emplace_back([&, p] {
            for (std::size_t seen = 0;;) {
                {
                    std::unique_lock<std::mutex> hold(lock);
                    started.wait(hold, [&] { return over || generation != seen; });
                    if (over) return;
                    seen = generation;
                }
                makePiece(p);
                const std::lock_guard<std::mutex> hold(lock);
                if (++done == plan.threads) finished.notify_one();
            }
        });
    while (nextWave()) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            done = 0;
            ++generation;
        }
        started.notify_all();
        {
            std::unique_lock<std::mutex> hold(lock);
            finished.wait(hold, [&] { return done == plan.threads; });
        }
        deliver(pieces);
    }
    {
        const std::lock_guard<std::mutex> hold(lock);
        over = true;
    }
    started.notify_all();
    for (std::thread& worker : workers) worker.join();
}

// The rows' text made in waves and written to out in order. newRowWriter() gives each
// piece a writer of one row's text, writer(row, &piece), which may keep state of its
// own. The pieces keep their room from wave to wave, so that the text of a wave never
// adds to the process's peak.
template <typename Row, typename Gather, typename NewRowWriter>
void writeInWaves(const WavePlan& plan, Gather&& gather, NewRowWriter&& newRowWriter,
                  ConsoleOutput& out) {
    constexpr std::size_t kRowBytes = 160;
    std::vector<std::string> pieces(plan.threads);
    for (std::string& piece : pieces) piece.reserve(plan.pieceRows * kRowBytes);
    runInWaves<Row>(
        plan, gather,
        [&](std::size_t p, const Row* first, const Row* last) {
            auto write = newRowWriter();
            pieces[p].clear();
            for (; first != last; ++first) write(**first, &pieces[p]);
        },
        [&](std::size_t count) {
            out.flush();
            for (std::size_t p = 0; p < count; ++p) writeConsole(ConsoleStream::output, pieces[p]);
        });
}
