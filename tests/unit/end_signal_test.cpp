// The end a signal asks for: the first noted signal is the one the process
// dies of, after its exit handlers, whatever its disposition and mask were.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "base/end_signal.h"

namespace {

// Runs `body` in a child that then exits with 7; returns its wait status.
template <class F>
int in_child(F body)
{
    pid_t pid = fork();
    if (pid == 0) {
        body();
        std::exit(7);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(EndSignal, TheFirstNotedSignalEndsTheProcessAfterItsExitHandlers)
{
    struct Case {
        const char* what;
        int noted[2];
        bool forget;
        bool blocked_and_ignored;
        int dies_of;  // 0: it exits with 7
    };
    const Case cases[] = {
        {"nothing noted", {0, 0}, false, false, 0},
        {"SIGTERM", {SIGTERM, 0}, false, false, SIGTERM},
        {"SIGINT, then SIGHUP", {SIGINT, SIGHUP}, false, false, SIGINT},
        {"SIGHUP while blocked and ignored", {SIGHUP, 0}, false, true, SIGHUP},
        {"SIGTERM, forgotten", {SIGTERM, 0}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int pipe_fd[2];
        ASSERT_EQ(pipe(pipe_fd), 0);
        int status = in_child([&] {
            close(pipe_fd[0]);
            static int out;
            out = pipe_fd[1];
            // Registered first, as the entry point does: it runs last.
            std::atexit(base::die_of_ending_signal);
            std::atexit([] {
                char done = 'x';
                ssize_t n = write(out, &done, 1);
                (void)n;
            });
            for (int s : c.noted) {
                if (!s)
                    continue;
                if (c.blocked_and_ignored) {
                    signal(s, SIG_IGN);
                    sigset_t set;
                    sigemptyset(&set);
                    sigaddset(&set, s);
                    sigprocmask(SIG_BLOCK, &set, nullptr);
                }
                base::note_ending_signal(s);
            }
            if (c.forget)
                base::forget_ending_signal();
        });
        close(pipe_fd[1]);
        char got = 0;
        EXPECT_EQ(read(pipe_fd[0], &got, 1), 1) << "the other exit handlers ran first";
        close(pipe_fd[0]);
        if (c.dies_of) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.dies_of);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 7);
        }
    }
}

TEST(EndSignal, IgnoredFromTheStartIsWhatTheDispositionSays)
{
    signal(SIGHUP, SIG_IGN);
    EXPECT_TRUE(base::ignored_from_start(SIGHUP));
    signal(SIGHUP, SIG_DFL);
    EXPECT_FALSE(base::ignored_from_start(SIGHUP));
}

}  // namespace
