#ifndef QV_TESTS_PLATFORM_PTY_H
#define QV_TESTS_PLATFORM_PTY_H

// A pseudo-terminal pair for driving the terminal display in tests: the display opens the
// slave side; the test types into the master and reads what the display wrote.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

class Pty {
  public:
    Pty(int columns = 80, int rows = 25) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        resize(columns, rows);
    }
    ~Pty() {
        stop_drain();
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    bool ok() const { return master >= 0 && slave >= 0; }

    void resize(int columns, int rows) {
        struct winsize ws {};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        ioctl(master, TIOCSWINSZ, &ws);
    }
    void type(const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    // A thread keeps reading the master so that the display never blocks on a full pty.
    void start_drain() {
        running = true;
        reader = std::thread([this] {
            char buf[4096];
            while (running) {
                struct pollfd p {
                    master, POLLIN, 0
                };
                if (poll(&p, 1, 20) <= 0)
                    continue;
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0)
                    continue;
                std::lock_guard<std::mutex> lock(mutex);
                output.append(buf, static_cast<size_t>(n));
            }
        });
    }
    void stop_drain() {
        if (reader.joinable()) {
            running = false;
            reader.join();
        }
    }
    // Everything written since the last take, after the output has been quiet a moment.
    std::string take(int quiet_ms = 60) {
        size_t last = static_cast<size_t>(-1);
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms / 3 + 1));
            std::lock_guard<std::mutex> lock(mutex);
            if (output.size() == last)
                break;
            last = output.size();
        }
        std::lock_guard<std::mutex> lock(mutex);
        std::string s;
        s.swap(output);
        return s;
    }

    int master = -1;
    int slave = -1;

  private:
    std::atomic<bool> running{false};
    std::thread reader;
    std::mutex mutex;
    std::string output;
};

#endif
