/*
 * A byte stream delivered in pieces to code that reads a stream socket:
 * a writer thread writes each piece only once the reader has taken every byte
 * before it, so each read returns at most what is left of one piece, and
 * it ends the stream after the last piece.  It takes what the reader writes
 * back as it comes.
 */
#ifndef TESTS_FUZZ_PIECE_FEED_H
#define TESTS_FUZZ_PIECE_FEED_H

#include <cerrno>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/*
 * Cut the input into a stream and its pieces: the first byte of every
 * piece is its length code (1 to 32 bytes follow); pieces beyond
 * `max_pieces` run to the end of the input.
 */
inline void piece_cut(const uint8_t *data, size_t size, size_t max_pieces, std::string &stream,
                      std::vector<size_t> &pieces)
{
    size_t at = 0;
    while (at < size) {
        size_t n = pieces.size() + 1 >= max_pieces ? size - at - 1 : 1 + data[at] % 32;
        at++;
        if (n > size - at)
            n = size - at;
        if (n == 0)
            break;
        stream.append(reinterpret_cast<const char *>(data + at), n);
        pieces.push_back(n);
        at += n;
    }
}

/* The input piece_cut reads back: a flag byte, then the stream in pieces of `step` bytes. */
inline std::string piece_input(char flag, const std::string &stream, size_t step)
{
    std::string in(1, flag);
    for (size_t at = 0; at < stream.size(); at += step) {
        std::string piece = stream.substr(at, step);
        in += static_cast<char>(piece.size() - 1);
        in += piece;
    }
    return in;
}

class piece_feed;

/* The one writer thread of the process: it feeds one stream at a time. */
struct piece_writer {
    std::mutex lock;
    std::condition_variable changed;
    piece_feed *job = nullptr;

    static piece_writer &get()
    {
        /* Made once and kept: the thread lives as long as the process. */
        static piece_writer *w = [] {
            auto *p = new piece_writer;
            std::thread([p] { p->serve(); }).detach();
            return p;
        }();
        return *w;
    }

    void start(piece_feed *f)
    {
        std::lock_guard<std::mutex> hold(lock);
        job = f;
        changed.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return job == nullptr; });
    }

    inline void serve();
};

class piece_feed {
    friend struct piece_writer;

public:
    /* The reader's end; the code under test may close it. */
    int reader = -1;

    piece_feed(const std::string &stream, const std::vector<size_t> &pieces)
        : stream_(stream), pieces_(pieces)
    {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            abort();
        reader = sv[0];
        writer_ = sv[1];
        watch_ = dup(reader);
        if (watch_ < 0)
            abort();
        piece_writer::get().start(this);
        started_ = true;
    }

    ~piece_feed()
    {
        finish();
        close(writer_);
        close(watch_);
    }

    /* Bytes the reader has taken so far. */
    size_t taken()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return written_ - queued();
    }

    /* Stop feeding (the reader is done) and wait for the writer. */
    void finish()
    {
        done_ = true;
        if (started_)
            piece_writer::get().wait();
        started_ = false;
    }

    /* What the reader wrote back on its end, once finish has run. */
    std::string written_back()
    {
        drain();
        return back_;
    }

private:
    std::string stream_;
    std::vector<size_t> pieces_;
    int writer_ = -1;
    int watch_ = -1; /* the reader's socket, open whatever the reader closes */
    bool started_ = false;
    std::mutex lock_;
    size_t written_ = 0;
    std::atomic<bool> done_{false};
    std::string back_;

    /* Take what the reader wrote back, as a peer that reads its answers does. */
    void drain()
    {
        char buf[512];
        for (;;) {
            ssize_t n = recv(writer_, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            back_.append(buf, static_cast<size_t>(n));
        }
    }

    void pause(int spins)
    {
        if (spins < 64)
            sched_yield();
        else
            usleep(20);
    }

    size_t queued()
    {
        int n = 0;
        if (ioctl(watch_, FIONREAD, &n) != 0 || n < 0)
            abort();
        return static_cast<size_t>(n);
    }

    void run()
    {
        size_t at = 0;
        for (size_t n : pieces_) {
            if (done_)
                break;
            {
                std::lock_guard<std::mutex> hold(lock_);
                size_t left = n;
                while (left > 0) {
                    ssize_t w = write(writer_, stream_.data() + at, left);
                    if (w < 0 && errno == EINTR) /* libFuzzer's own alarm */
                        continue;
                    if (w <= 0)
                        abort();
                    at += static_cast<size_t>(w);
                    left -= static_cast<size_t>(w);
                }
                written_ = at;
            }
            for (int spins = 0; !done_ && queued() > 0; spins++) {
                drain();
                pause(spins);
            }
        }
        shutdown(writer_, SHUT_WR);
        for (int spins = 0; !done_; spins++) {
            drain();
            pause(spins);
        }
    }
};

void piece_writer::serve()
{
    for (;;) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return job != nullptr; });
        piece_feed *f = job;
        hold.unlock();
        f->run();
        hold.lock();
        job = nullptr;
        changed.notify_all();
    }
}

#endif
