// SPDX-License-Identifier: Apache-2.0
// The built tool on a terminal of a given width (a pseudo-terminal): the progress line shows the share
// done and the time left, never grows wider than the terminal, and is erased before the summary.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "WaitUntil.h"

namespace {

using tool_test::RunConditions;
using tool_test::ScratchDirectory;

struct TerminalRun {
    int exitCode = -1;
    std::string screen;  // all the terminal received, standard output and error together
};

// Called with the terminal's master side and all the terminal received so far, after each read, until it
// answers true.
using Watcher = std::function<bool(int master, const std::string& screen)>;

// Runs the tool with a pseudo-terminal of `columns` columns as its standard input, output and error, in
// the locale `locale` (LC_ALL=...).
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const ScratchDirectory& directory,
                          unsigned short columns, const RunConditions& conditions,
                          const std::string& locale = "C", Watcher watch = {}) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pty");
    const std::string slaveName = ptsname(master);
    const struct winsize size = {24, columns, 0, 0};
    if (ioctl(master, TIOCSWINSZ, &size) != 0) throw std::runtime_error("TIOCSWINSZ failed");

    std::vector<std::string> argvStrings{VORN_ACQUIRE_PATH};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvStrings) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = tool_test::ToolEnvironment(conditions);
    // In a C locale the console stays as the plug-in prints it.
    envStrings.emplace_back("LC_ALL=" + locale);
    std::vector<char*> envp;
    for (std::string& entry : envStrings) envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0 || dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0 ||
            chdir(directory.Path().c_str()) != 0) {
            _exit(127);
        }
        // No "\n" to "\r\n" on output: the screen is what the tool wrote.
        struct termios mode {};
        tcgetattr(slave, &mode);
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(slave, TCSANOW, &mode);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    TerminalRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO once the tool and its terminal are gone
        run.screen.append(buffer, static_cast<std::size_t>(got));
        if (watch && watch(master, run.screen)) watch = nullptr;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    close(master);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

const std::string kErase = "\033[K";

TEST(Terminal, TheProgressLineFitsTheTerminalAndIsErasedBeforeTheSummary) {
    RunConditions realTime;
    realTime.realTime = true;
    for (const unsigned short columns : std::vector<unsigned short>{40, 132}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        const ScratchDirectory directory;
        const TerminalRun run = RunOnTerminal({"--sample-rate", "1M", "--channels", "1", "--length", "2"},
                                              directory, columns, realTime);
        ASSERT_EQ(run.exitCode, 0) << run.screen;

        // Each drawing of the line: "\r", the line, the erase to the end of the line, "\r".
        std::vector<std::string> drawn;
        for (std::size_t at = run.screen.find(kErase); at != std::string::npos;
             at = run.screen.find(kErase, at + 1)) {
            const std::size_t start = run.screen.rfind('\r', at);
            ASSERT_NE(start, std::string::npos);
            drawn.push_back(run.screen.substr(start + 1, at - start - 1));
        }
        ASSERT_GE(drawn.size(), 4u) << "about four drawings a second\n" << run.screen;
        bool sawTimeLeft = false;
        for (const std::string& line : drawn) {
            EXPECT_LT(line.size(), columns) << line;
            sawTimeLeft = sawTimeLeft || line.find("s left") != std::string::npos;
        }
        EXPECT_TRUE(sawTimeLeft) << run.screen;
        EXPECT_NE(run.screen.find("100%"), std::string::npos)
            << "the last drawing shows the capture complete";
        // The last erase leaves the cursor at the start of a clean line: the driver's end line, which
        // may come after it, and the summary start at the first column, and no drawing follows.
        const std::size_t summary = run.screen.find("Run summary");
        ASSERT_NE(summary, std::string::npos) << run.screen;
        const std::size_t lastErase = run.screen.rfind("\r" + kErase, summary);
        ASSERT_NE(lastErase, std::string::npos) << run.screen;
        const std::size_t cleanFrom = lastErase + 1 + kErase.size();
        const std::string between = run.screen.substr(cleanFrom, summary - cleanFrom);
        EXPECT_EQ(between.find('\r'), std::string::npos) << run.screen;
        EXPECT_TRUE(between.empty() || between.back() == '\n') << run.screen;
    }
}

// A terminal that stops reading (Ctrl-S) while the card records in real time does not hold the run:
// the run ends, settles its file and description and judges itself while the terminal is still
// stopped (the plug-in's lines wait in the tool's console pipe), and once the terminal reads again the
// verdict is the run's own, not the time the terminal stood still.
TEST(Terminal, AStoppedTerminalCostsProgressUpdatesNotTheVerdict) {
    RunConditions realTime;
    realTime.realTime = true;
    const ScratchDirectory directory;
    bool settledWhileStopped = false;
    const auto stopUntilSettled = [&](int master, const std::string& screen) {
        // The progress line is being drawn: the run is under way.
        if (screen.find(kErase) == std::string::npos) return false;
        const char stop = '\x13';    // Ctrl-S
        const char resume = '\x11';  // Ctrl-Q
        EXPECT_EQ(write(master, &stop, 1), 1);
        // The last description carries the digest; it is written once the data are whole.
        settledWhileStopped = WaitUntil([&] {
            const nlohmann::json meta =
                nlohmann::json::parse(tool_test::ReadFile(directory.File("run.sigmf-meta")), nullptr, false);
            return meta.is_object() && meta["global"].contains("core:sha512");
        });
        EXPECT_EQ(write(master, &resume, 1), 1);
        return true;
    };
    const TerminalRun run = RunOnTerminal(
        {"--sample-rate", "1M", "--channels", "1", "--length", "2", "--file", "run.dat", "--sha512"},
        directory, 80, realTime, "C.UTF-8", stopUntilSettled);
    EXPECT_TRUE(settledWhileStopped) << run.screen;
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    EXPECT_NE(run.screen.find("Run summary (capture size reached)"), std::string::npos) << run.screen;
    EXPECT_EQ(tool_test::FileSize(directory.File("run.dat")), 4000000);
}

}  // namespace
