// Runs a function in a child process whose standard input, output and error are a
// fresh pseudo-terminal (its controlling terminal, 24 rows by 80 columns), and lets the
// test type into it, watch its output and its terminal mode, and reap it. The child
// is killed and reaped when the session ends, so no process outlives a test.
#pragma once

#include <pty.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

class PtySession
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kPatience{5000};

    // child runs in the new process; its result is the process's exit status. Line
    // feeds are not turned into CR LF on the way out, so output reads as printed.
    explicit PtySession(const std::function<int()>& child)
    {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        m_pid = forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0)
        {
            termios mode{};
            tcgetattr(STDIN_FILENO, &mode);
            mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
            tcsetattr(STDIN_FILENO, TCSANOW, &mode);
            const int status = child();
            std::fflush(nullptr);
            _exit(status);
        }
        if (m_pid > 0)
            m_slave = open(ptsname(m_master), O_RDWR | O_NOCTTY);
    }

    ~PtySession()
    {
        if (m_pid > 0 && !m_bReaped)
        {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_slave >= 0)
            close(m_slave);
        if (m_master >= 0)
            close(m_master);
    }

    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    bool Started() const { return m_pid > 0 && m_slave >= 0; }
    pid_t Pid() const { return m_pid; }
    const std::string& Output() const { return m_output; }

    void Send(std::string_view bytes) const
    {
        if (write(m_master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::perror("PtySession::Send");
    }

    // The terminal's current mode, as the child set it.
    termios Mode() const
    {
        termios mode{};
        tcgetattr(m_slave, &mode);
        return mode;
    }

    // Waits until the child turned echo and line editing off (it waits for a key).
    bool WaitForKeyWait()
    {
        return WaitUntil(
            [this]
            {
                Drain(0);
                return (Mode().c_lflag & (ECHO | ICANON)) == 0;
            });
    }

    // Waits until the output, from byte `from` on, holds text.
    bool WaitForOutput(std::string_view text, std::size_t from = 0)
    {
        return WaitUntil(
            [&]
            {
                Drain(10);
                return m_output.size() >= from && m_output.find(text, from) != std::string::npos;
            });
    }

    // Waits for the child to end, reading its output to the last byte; the wait status,
    // or -1 when it did not end in time.
    int WaitForExit()
    {
        int status = -1;
        const bool ended = WaitUntil(
            [&]
            {
                Drain(10);
                const pid_t done = waitpid(m_pid, &status, WNOHANG);
                return done == m_pid;
            });
        if (!ended)
            return -1;
        m_bReaped = true;
        Drain(0);
        return status;
    }

private:
    template <typename Condition> bool WaitUntil(Condition condition)
    {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }

    void Drain(int timeoutMs)
    {
        pollfd waiting{m_master, POLLIN, 0};
        while (poll(&waiting, 1, timeoutMs) > 0 && (waiting.revents & POLLIN) != 0)
        {
            char chunk[512];
            const ssize_t got = read(m_master, chunk, sizeof chunk);
            if (got <= 0)
                return;
            m_output.append(chunk, static_cast<std::size_t>(got));
            timeoutMs = 0;
        }
    }

    pid_t m_pid = -1;
    int m_master = -1;
    int m_slave = -1;
    bool m_bReaped = false;
    std::string m_output;
};
