// Ctrl-C (and a polite kill) raise a flag that long library work polls, instead of ending the
// process half way through.
#pragma once

#include <atomic>
#include <csignal>

namespace Tarnwick::Cli {

class InterruptFlag {
public:
    InterruptFlag() {
        raised().store(false);
        struct sigaction action {};
        action.sa_handler = [](int) { raised().store(true); };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~InterruptFlag() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    InterruptFlag(const InterruptFlag&) = delete;
    InterruptFlag& operator=(const InterruptFlag&) = delete;

    const std::atomic<bool>* flag() const { return &raised(); }
    bool isRaised() const { return raised().load(); }

private:
    // Lock-free, so setting it in a signal handler is safe.
    static std::atomic<bool>& raised() {
        static std::atomic<bool> value{false};
        static_assert(std::atomic<bool>::is_always_lock_free);
        return value;
    }
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

} // namespace Tarnwick::Cli
