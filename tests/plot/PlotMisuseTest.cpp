// SPDX-License-Identifier: Apache-2.0
// vorn-plot given what a user gets wrong or an attacker plants: an output that is one of the recording's
// files (directly, through a link, a hard link or ".."), an output of another format, a copied pair, a
// data file without any description, a FIFO, a directory, a description used as data and one whose
// names drive the terminal. Each case runs in a directory of real files and checks the exit status, the
// message, that nothing printed holds a control byte, and everything on disk afterwards. A full disk
// keeps the earlier plot.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "SyntheticCapture.h"
#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ScratchDirectory;
using vornplot::CaptureLayout;
using vornplot::SampleFormat;

// What lies in a directory: per name, its kind and for a file its size and a hash of its bytes, for a
// link its target.
using DirectoryState = std::map<std::string, std::string>;

DirectoryState StateOf(const std::string& directory) {
    DirectoryState state;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        const std::string name = fs::relative(entry.path(), directory).string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            state[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            state[name] = "directory";
        } else if (fs::is_fifo(status)) {
            state[name] = "FIFO";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            state[name] = "file of " + std::to_string(bytes.str().size()) + " bytes, hash " +
                          std::to_string(std::hash<std::string>{}(bytes.str()));
        }
    }
    return state;
}

// A conforming pair, base.sigmf-data and base.sigmf-meta: two DDC channels of 100 MHz decimated by 40 at
// 20 MHz, with the simulated card's tones at 1/16 and 2/16 of the output rate.
class PlotMisuseTest : public ::testing::Test {
protected:
    void WriteRecording() const {
        WriteCapture(dir_.File("base.sigmf-data"), layout_, {{156250.0, 0.5}, {312500.0, 0.25}}, 8192);
        WriteDescription("base.sigmf-meta", "");
    }

    // A description of the recording, with core:dataset when dataset is not empty.
    void WriteDescription(const std::string& name, const std::string& dataset) const {
        std::ofstream(dir_.File(name))
            << R"({"global": {"core:datatype": "ci16_le", "core:version": "1.2.0",
            "core:sample_rate": 2500000.0, "core:num_channels": 2, "vorn:adc_sample_rate": 100e6,
            "vorn:decimation": 40)"
            << (dataset.empty() ? "" : R"(, "core:dataset": ")" + dataset + "\"")
            << R"(}, "captures": [{"core:sample_start": 0, "core:frequency": 20e6}],
            "annotations": []})";
    }

    void Copy(const std::string& from, const std::string& to) const {
        fs::copy_file(dir_.File(from), dir_.File(to));
    }

    const ScratchDirectory dir_;
    const CaptureLayout layout_{SampleFormat::Ddc, 2, 100e6, 40, 20e6};
};

TEST_F(PlotMisuseTest, RefusesWhatWouldLoseDataOrHangAndSaysWhy) {
    const std::string ddcLayout =
        "--format ddc --channels 2 --sample-rate 100M --ddc-factor 40 --ddc-freq 20M ";
    const struct {
        const char* name;
        std::function<void()> setUp;
        std::string arguments;
        int exitCode;
        std::vector<std::string> messages;
        std::vector<std::string> written;  // files the run adds; everything else stays as it was
    } cases[] = {
        // A name that is not an SVG's is refused as such, the recording's files' names too.
        {"the plot over the data file",
         [] {},
         "base.sigmf-meta --output base.sigmf-data",
         2,
         {"--output 'base.sigmf-data': writes an SVG document: give a file name ending in .svg"},
         {}},
        {"the plot over the description given",
         [] {},
         "base.sigmf-meta --output base.sigmf-meta",
         2,
         {"--output 'base.sigmf-meta': writes an SVG document: give a file name ending in .svg"},
         {}},
        {"an output of another format",
         [] {},
         "base.sigmf-meta --output x.png",
         2,
         {"--output 'x.png': writes an SVG document: give a file name ending in .svg"},
         {}},
        {"the plot over the description beside the data file given",
         [] {},
         "base.sigmf-data --output base.sigmf-meta",
         2,
         {"--output 'base.sigmf-meta': writes an SVG document: give a file name ending in .svg"},
         {}},
        {"the plot over the description beside, which --no-metadata ignores, through a link",
         [this] { fs::create_symlink("base.sigmf-meta", dir_.File("plot.svg")); },
         "--no-metadata " + ddcLayout + "base.sigmf-data --output plot.svg",
         2,
         {"would replace the SigMF description beside the data file base.sigmf-meta"},
         {}},
        {"the plot through a symbolic link to the data file",
         [this] { fs::create_symlink("base.sigmf-data", dir_.File("plot.svg")); },
         "base.sigmf-meta --output plot.svg",
         2,
         {"the plot plot.svg would replace the data file base.sigmf-data"},
         {}},
        {"the plot through a symbolic link to the description",
         [this] { fs::create_symlink(dir_.File("base.sigmf-meta"), dir_.File("plot.svg")); },
         "base.sigmf-data --output plot.svg",
         2,
         {"the plot plot.svg would replace the SigMF description base.sigmf-meta"},
         {}},
        {"the plot on a hard link of the data file",
         [this] { fs::create_hard_link(dir_.File("base.sigmf-data"), dir_.File("plot.svg")); },
         "base.sigmf-meta --output plot.svg",
         2,
         {"the plot plot.svg would replace the data file base.sigmf-data"},
         {}},
        {"the plot over the data file by another way there",
         [this] {
             fs::create_directory(dir_.File("sub"));
             fs::create_hard_link(dir_.File("base.sigmf-data"), dir_.File("copy.svg"));
         },
         "base.sigmf-meta --output sub/../copy.svg",
         2,
         {"the plot sub/../copy.svg would replace the data file base.sigmf-data"},
         {}},
        {"a description whose core:dataset drives the terminal (ESC, BEL)",
         [this] {
             Copy("base.sigmf-data", "evil.dat");
             WriteDescription("evil.sigmf-meta", R"(\u001b]0;owned\u0007\u001b[2J.dat)");
         },
         "evil.sigmf-meta",
         0,
         {"note: evil.sigmf-meta names \\x1b]0;owned\\x07\\x1b[2J.dat in core:dataset, which is not there; "
          "evil.dat"},
         {"evil.svg"}},
        {"the plot's default name is the data file's own",
         [this] { Copy("base.sigmf-data", "capture.svg"); },
         ddcLayout + "capture.svg",
         2,
         {"the plot capture.svg would replace the data file capture.svg", "--output"},
         {}},
        {"a copied pair: its core:dataset names the original",
         [this] {
             Copy("base.sigmf-data", "c2.dat");
             WriteDescription("c2.sigmf-meta", "c1.dat");
         },
         "c2.dat --output c2.svg",
         0,
         {"note: c2.sigmf-meta names c1.dat in core:dataset, not c2.dat; its layout is used for c2.dat",
          "peak channel=0 frequency_hz=156250.0 level_dbfs=-6.02 absolute_hz=20156250.0",
          "peak channel=1 frequency_hz=312500.0 level_dbfs=-12.04 absolute_hz=20312500.0"},
         {"c2.svg"}},
        {"a data file without any description nor layout options",
         [this] { Copy("base.sigmf-data", "bare.dat"); },
         "bare.dat",
         2,
         {"no SigMF description of bare.dat (bare.sigmf-meta): give its layout with --format, --channels and "
          "--sample-rate"},
         {}},
        {"--no-metadata without layout options",
         [] {},
         "--no-metadata base.sigmf-data --output plot.svg",
         2,
         {"--no-metadata: give its layout with --format, --channels and --sample-rate"},
         {}},
        {"a FIFO as the data file",
         [this] { ASSERT_EQ(mkfifo(dir_.File("fifo.dat").c_str(), 0600), 0); },
         ddcLayout + "fifo.dat",
         1,
         {"fifo.dat is a FIFO, not a regular file"},
         {}},
        {"a symbolic link to a FIFO as the data file",
         [this] {
             ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
             fs::create_symlink("fifo", dir_.File("link.dat"));
         },
         ddcLayout + "link.dat",
         1,
         {"link.dat is a FIFO, not a regular file"},
         {}},
        {"a FIFO as the description given",
         [this] { ASSERT_EQ(mkfifo(dir_.File("fifo.sigmf-meta").c_str(), 0600), 0); },
         "fifo.sigmf-meta --output plot.svg",
         1,
         {"fifo.sigmf-meta is a FIFO, not a SigMF description"},
         {}},
        {"a directory as the data file",
         [this] { fs::create_directory(dir_.File("run.dat")); },
         ddcLayout + "run.dat",
         1,
         {"run.dat is a directory, not a regular file"},
         {}},
        {"a description whose core:dataset names itself, given",
         [this] { WriteDescription("self.sigmf-meta", "self.sigmf-meta"); },
         "self.sigmf-meta --force --output plot.svg",
         1,
         {"self.sigmf-meta: core:dataset names the description itself, not its data file"},
         {}},
        {"a description whose core:dataset names itself, beside the data file",
         [this] {
             Copy("base.sigmf-data", "self.dat");
             WriteDescription("self.sigmf-meta", "self.sigmf-meta");
         },
         "self.dat",
         1,
         {"self.sigmf-meta: core:dataset names the description itself", "--no-metadata plots self.dat"},
         {}},
        {"the description with the data file's stem describes another recording there",
         [this] {
             Copy("base.sigmf-data", "k.dat");
             Copy("base.sigmf-data", "k.bin");
             WriteDescription("k.sigmf-meta", "k.dat");
         },
         "k.bin --output k.svg",
         1,
         {"vorn-plot: k.sigmf-meta describes k.dat, another recording, and no description beside k.bin names "
          "it: give its layout with --no-metadata"},
         {}},
        {"the description that names the data file, not the one with its stem",
         [this] {
             Copy("base.sigmf-data", "k.dat");
             Copy("base.sigmf-data", "k.bin");
             std::ofstream(dir_.File("k.sigmf-meta")) << R"({"global": {"core:datatype": "ri16_le",
                 "core:version": "1.2.0", "core:sample_rate": 1e6, "core:num_channels": 1,
                 "core:dataset": "k.dat"}, "captures": [], "annotations": []})";
             WriteDescription("k-bin.sigmf-meta", "k.bin");
         },
         "k.bin --output k.svg",
         0,
         {"peak channel=1 frequency_hz=312500.0", "absolute_hz=20312500.0"},
         {"k.svg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_.Path()))
            fs::remove_all(entry.path());
        WriteRecording();
        c.setUp();
        const DirectoryState before = StateOf(dir_.Path());
        // timeout: a guard against a run that waits for a FIFO's writer, not a verdict.
        const CommandResult result = RunCommand("cd " + ShellQuote(dir_.Path()) + " && timeout 60 " +
                                                ShellQuote(VORN_PLOT) + " " + c.arguments + " 2>&1");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        for (const std::string& message : c.messages)
            EXPECT_NE(result.output.find(message), std::string::npos) << message << "\n" << result.output;
        for (const char byte : result.output)
            EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F))
                << "control byte " << static_cast<int>(byte) << " printed";

        DirectoryState after = StateOf(dir_.Path());
        for (const std::string& name : c.written) {
            EXPECT_EQ(after[name].rfind("file of ", 0), 0U) << name << " written";
            after.erase(name);
        }
        EXPECT_EQ(after, before);
    }
}

// Whether this process may mount a tmpfs of its own in a user namespace.
bool CanMountTmpfs() {
    return RunCommand("unshare -Urm sh -c 'mount -t tmpfs -o size=64k none /mnt' 2>/dev/null").exitCode == 0;
}

// A plot that does not fit on the disk (a tmpfs with room for the earlier plot and a page) fails, and
// leaves the earlier plot whole and no temporary file.
TEST_F(PlotMisuseTest, AFullDiskKeepsTheEarlierPlot) {
    if (!CanMountTmpfs()) GTEST_SKIP() << "no tmpfs can be mounted in a user namespace here";
    WriteRecording();
    const std::string in = "cd " + ShellQuote(dir_.Path()) + " && ";
    ASSERT_EQ(RunCommand(in + ShellQuote(VORN_PLOT) + " base.sigmf-meta --output probe.svg").exitCode, 0);
    const std::uintmax_t size = fs::file_size(dir_.File("probe.svg"));
    const std::uintmax_t room = (size + 4095) / 4096 * 4096 + 4096;
    fs::create_directory(dir_.File("disk"));
    // The tmpfs goes with the namespace: the shell copies what is on it out before it ends. The second
    // plot, with ten times the waveform samples, is the larger.
    const CommandResult result = RunCommand(
        in + "unshare -Urm sh -c 'mount -t tmpfs -o size=" + std::to_string(room) +
        " none disk || exit 99; \"$0\" base.sigmf-meta --output disk/plot.svg || exit 98; "
        "cp disk/plot.svg earlier.svg; \"$0\" base.sigmf-meta --waveform-samples 2000 --output disk/plot.svg "
        "2>&1; echo \"exit $?\"; cp disk/plot.svg after.svg; ls -A disk' " +
        ShellQuote(VORN_PLOT) + " 2>&1");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("vorn-plot: the plot disk/plot.svg was not written"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("No space left on device"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("exit 1\nplot.svg\n"), std::string::npos) << result.output;
    const DirectoryState state = StateOf(dir_.Path());
    EXPECT_EQ(state.at("after.svg"), state.at("earlier.svg"));
    EXPECT_EQ(state.at("earlier.svg"), state.at("probe.svg"));
}

}  // namespace
