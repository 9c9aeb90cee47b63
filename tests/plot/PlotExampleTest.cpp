// SPDX-License-Identifier: Apache-2.0
// The README's example plot, made by the README's own commands: the block of its Plots section that
// renders the picture (the vorn-acquire line with --plot, then the rsvg-convert line) runs against the
// build and the simulated card in a scratch directory, and the rendering must match the committed
// docs/plot-example.png, with every peak label inside its spectrum panel.
//
// The comparison allows a few stray pixels (a renderer's rounding), not another axis, label or layout:
// each of those changes thousands. The test never writes into the source tree on its own; the
// `plot-example` target runs it with VORN_PLOT_EXAMPLE_UPDATE set to the committed picture's path,
// and then it copies its rendering there before comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "PlotGeometry.h"
#include "PngImage.h"
#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ScratchDirectory;

// A command line's words, its comment left out (the README's example lines need no quoting).
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The README's commands that make the picture: in the fenced block that runs rsvg-convert, its
// vorn-acquire line and its rsvg-convert line, as words. Empty when the README has no such block.
std::vector<std::vector<std::string>> ExampleCommands(const std::string& readme) {
    std::istringstream in(readme);
    std::vector<std::string> block;
    bool inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("```", 0) == 0) {
            if (inBlock) {
                std::vector<std::vector<std::string>> commands;
                for (const std::string& text : block) {
                    const std::vector<std::string> words = Words(text);
                    if (words.empty()) continue;
                    if (fs::path(words[0]).filename() == "vorn-acquire" || words[0] == "rsvg-convert")
                        commands.push_back(words);
                }
                if (commands.size() == 2 && commands[1][0] == "rsvg-convert") return commands;
                block.clear();
            }
            inBlock = !inBlock;
        } else if (inBlock) {
            block.push_back(line);
        }
    }
    return {};
}

// The value after `option` in words, or empty.
std::string ValueOf(const std::vector<std::string>& words, const std::string& option) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == option) return words[i + 1];
    return {};
}

bool Differ(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 48)
            return true;
    }
    return false;
}

TEST(PlotExample, TheReadmePictureIsWhatItsCommandsMake) {
    const std::string readme = tool_test::ReadFile(README_PATH);
    ASSERT_NE(readme.find("](docs/plot-example.png)"), std::string::npos) << "the README shows the picture";
    const std::vector<std::vector<std::string>> commands = ExampleCommands(readme);
    ASSERT_EQ(commands.size(), 2U) << "the README's block with vorn-acquire --plot and rsvg-convert";
    const std::vector<std::string>& acquire = commands[0];
    const std::vector<std::string>& render = commands[1];
    const std::string svgName = ValueOf(acquire, "--plot");
    ASSERT_FALSE(svgName.empty()) << "the vorn-acquire line plots";
    ASSERT_NE(std::find(render.begin(), render.end(), svgName), render.end())
        << "rsvg-convert renders the plot vorn-acquire made";
    const std::string pngName = ValueOf(render, "-o");
    ASSERT_FALSE(pngName.empty()) << "rsvg-convert writes a file";

    const ScratchDirectory directory;
    const tool_test::ToolRun run =
        tool_test::RunTool(std::vector<std::string>(acquire.begin() + 1, acquire.end()), directory);
    ASSERT_TRUE(tool_test::Succeeded(run)) << run.out << run.err;
    std::string renderLine = "cd " + ShellQuote(directory.Path()) + " && " + ShellQuote(RSVG_CONVERT);
    for (auto word = render.begin() + 1; word != render.end(); ++word) renderLine += " " + ShellQuote(*word);
    const CommandResult rendered = RunCommand(renderLine + " 2>&1");
    ASSERT_EQ(rendered.exitCode, 0) << rendered.output;

    const std::string committed = std::string(SOURCE_DIR) + "/docs/plot-example.png";
    if (const char* update = std::getenv("VORN_PLOT_EXAMPLE_UPDATE"); update != nullptr && *update != '\0') {
        fs::copy_file(directory.File(pngName), update, fs::copy_options::overwrite_existing);
    }

    PngImage made;
    PngImage shown;
    std::string error;
    ASSERT_TRUE(ReadPng(directory.File(pngName), made, error)) << error;
    ASSERT_TRUE(ReadPng(committed, shown, error)) << committed << ": " << error;

    // Every peak label and marker lies within its spectrum panel, so none is cut at the picture's edge.
    const ColumnSpan peaks = ColumnsOfColour(made, kPeakColour);
    ASSERT_LE(peaks.first, peaks.last) << "the peaks are marked";
    EXPECT_GE(peaks.first + kMarkerReach, kSpectrumLeft);
    EXPECT_LE(peaks.last, kSpectrumRight + kMarkerReach);

    ASSERT_EQ(shown.width, made.width) << committed << " is not the picture the README's commands make "
                                       << "(cmake --build <build> --target plot-example makes it)";
    ASSERT_EQ(shown.height, made.height) << committed;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < made.pixels.size(); ++i) differing += Differ(made.pixels[i], shown.pixels[i]);
    EXPECT_LE(differing, made.pixels.size() / 1000)
        << committed << " differs from the picture the README's commands make in " << differing
        << " pixels (cmake --build <build> --target plot-example makes it)";
}

}  // namespace
