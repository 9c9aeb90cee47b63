// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PluginFixture.h"
#include "StdoutCapture.h"

namespace {

// Checks that what the plugin prints, driver messages and settings summaries alike, reaches
// standard output as whole lines. The tests take the log function that opening the card gave to
// the driver, call it as the driver would, and read the captured text back.
class ConsoleTest : public PluginTest {};

TEST_F(ConsoleTest, EveryDriverMessageIsOneLineWhateverItsLevel) {
    OpenedCard();
    const RMidLogFunc log = recording::LogFunction();
    ASSERT_NE(log, nullptr);
    StdoutCapture output;
    log(0, "card ready");
    log(3, "");
    log(-1, "tab\tand \xB4\xA5 bytes");
    // A null message gives an empty line, just as the empty string does.
    log(2, nullptr);
    EXPECT_EQ(output.Finish(), "card ready\n\ntab\tand \xB4\xA5 bytes\n\n");
}

// Driver threads log while the host prints summaries: every line arrives whole.
TEST_F(ConsoleTest, LinesFromSeveralThreadsNeverSplitOrJoin) {
    CardInterface* card = OpenedCard();
    const RMidLogFunc log = recording::LogFunction();
    const std::string longName(3000, 'f');
    std::set<std::string> logged;
    for (int t = 0; t < 4; ++t)
        logged.insert("driver thread " + std::to_string(t) + " " + std::string(700, 'x'));

    StdoutCapture output;
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop changes it while the threads run.
        loggers.emplace_back([&log, t] {
            const std::string message = "driver thread " + std::to_string(t) + " " + std::string(700, 'x');
            for (int i = 0; i < 300; ++i) log(1, message.c_str());
        });
    }
    Settings settings;
    settings.fileName = longName;
    for (int i = 0; i < 50; ++i) settings.ApplyTo(*card);
    // All loggers must end before Finish reads the text, or lines would be missing from the
    // counts.
    for (std::thread& logger : loggers) logger.join();
    std::istringstream lines(output.Finish());

    int driverLines = 0;
    int summaryLines = 0;
    for (std::string line; std::getline(lines, line);) {
        // Only an intact driver line equals one of the four logged texts; a split or joined one
        // falls through to the summary checks.
        if (logged.count(line) != 0) {
            ++driverLines;
        } else {
            ++summaryLines;
            EXPECT_EQ(line.find("driver thread"), std::string::npos) << "joined: " << line.substr(0, 80);
            // The limit is 3020 characters, so two summary lines with the long name run together,
            // over 6000, would fail.
            EXPECT_LT(line.size(), longName.size() + 20);
        }
    }
    EXPECT_EQ(driverLines, 4 * 300);
    // Each of the 50 ApplyTo calls prints ten lines, 500 in all.
    EXPECT_EQ(summaryLines, 50 * 10);
}

}  // namespace
