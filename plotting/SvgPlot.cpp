// SPDX-License-Identifier: Apache-2.0
#include "SvgPlot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <map>
#include <sstream>

#include "AxisLabels.h"
#include "TerminalText.h"

namespace vornplot {
namespace {

// Draws an analysed capture as a standalone SVG string: a header with path and caption lines, then
// a row per channel with the waveform on the left and the spectrum on the right. RenderSvg first
// fixes the page height and the scales the channels share; DrawWaveform and DrawSpectrum then map
// data to page positions through a Panel and append elements to one SvgWriter. The order of the
// calls matters, since SVG paints later elements over earlier ones. DescribeLayout and
// DescribeCapture produce plain text for the caption, which SvgWriter escapes when it is drawn.
constexpr double kWidth = 1200.0;
constexpr double kCaptionLineHeight = 18.0;
// Within a row the panel ends at 34 + 190 = 224, the x tick labels sit at 239 and the axis title
// at 257, which leaves 33 units before the next row.
constexpr double kRowHeight = 290.0;
constexpr double kPanelTop = 34.0;  // within a row, below the panel titles
constexpr double kPanelHeight = 190.0;
constexpr double kWaveLeft = 80.0;
constexpr double kWaveWidth = 440.0;
// The waveform panel ends at 80 + 440 = 520. The gap up to 640 holds the spectrum's level labels
// and its rotated title, centred on 588.
constexpr double kSpectrumLeft = 640.0;
constexpr double kSpectrumWidth = 520.0;
constexpr int kTickCount = 6;

const char* const kFont = "DejaVu Sans, Arial, Helvetica, sans-serif";
const char* const kInColour = "#1f5fbf";
const char* const kQuadratureColour = "#d9730d";
const char* const kSpectrumColour = "#2a7f3f";
const char* const kPeakColour = "#c0182a";

// Text as XML character data. File names may hold any bytes (GBK ones, say); what is not valid
// UTF-8, and control characters XML forbids, become U+FFFD so that the document stays well-formed.
std::string EscapeXml(const std::string& text) {
    static const char* const replacement = "\xEF\xBF\xBD";
    std::string escaped;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // A length of 0 marks an invalid sequence. Just one byte is skipped then, so decoding
            // picks up again at the next byte and valid text after a bad byte survives.
            const std::size_t length = vorn_cli::Utf8SequenceLength(text, at);
            escaped += length == 0 ? std::string(replacement) : text.substr(at, length);
            at += length == 0 ? 1 : length;
            continue;
        }
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                // Tab is the one control character below 0x20 that is kept; a line feed in a file
                // name is replaced as well.
                escaped += byte < 0x20 && c != '\t' ? replacement : std::string(1, c);
        }
        ++at;
    }
    return escaped;
}

std::string Number(double value) { return FormatNumber(value, 2); }

// The vertical ranges all channels share, so that their panels compare at a glance.
struct Scales {
    double amplitude = 1.0;  // waveforms from -amplitude to +amplitude of full scale
    double levelTop = 0.0;   // spectra from levelBottom to levelTop dBFS
    double levelBottom = -40.0;
};

// Collects the extremes over all channels in one pass, then rounds them outwards to tidy limits.
Scales SharedScales(const CaptureAnalysis& analysis) {
    double largest = 0.0;
    // The infinities let the first level replace them. Without any levels, highest stays infinite
    // and the default range of Scales is kept.
    double highest = -std::numeric_limits<double>::infinity();
    double lowest = std::numeric_limits<double>::infinity();
    for (const ChannelAnalysis& channel : analysis.channels) {
        for (const auto& s : channel.waveform) {
            largest = std::max({largest, std::fabs(s.real()), std::fabs(s.imag())});
        }
        for (const double level : channel.spectrum.levels) {
            highest = std::max(highest, level);
            lowest = std::min(lowest, level);
        }
    }
    Scales scales;
    // A silent capture would give a range of zero height, and Panel::Y divides by that height.
    scales.amplitude = largest > 0.0 ? NiceCeiling(largest) : 1.0;
    if (std::isfinite(highest)) {
        // The top is never below 0 dBFS, and the range spans 40 to 200 dB. Levels from -87 to -12
        // give a top of 0 and a bottom of -100; a bin at the -300 silence floor is cut off at -200
        // instead of flattening the rest of the plot.
        scales.levelTop = std::max(0.0, std::ceil(highest / 10.0) * 10.0);
        scales.levelBottom =
            std::clamp(std::floor(lowest / 20.0) * 20.0, scales.levelTop - 200.0, scales.levelTop - 40.0);
    }
    return scales;
}

// A plotting area and the data range it shows.
struct Panel {
    double left, top, width, height;
    double xMin, xMax, yMin, yMax;

    // Needs xMax > xMin. Values outside the range are not clamped, unlike in Y.
    double X(double value) const { return left + (value - xMin) / (xMax - xMin) * width; }
    // SVG's y grows downwards, so the value is measured up from the bottom edge. With top 100,
    // height 190 and a range of -1 to 1, the value 0 lands at 195 and both 1 and 5 at 100, on the
    // frame.
    double Y(double value) const {
        const double clamped = std::clamp(value, yMin, yMax);
        return top + height - (clamped - yMin) / (yMax - yMin) * height;
    }
};

// Collects the document as text. Elements appear in call order, and nothing is closed
// automatically: the caller writes the opening and closing svg tags through Out().
class SvgWriter {
public:
    // Numbers streamed directly, such as the font size, must not pick up digit grouping or a
    // decimal comma from a global locale.
    SvgWriter() { out_.imbue(std::locale::classic()); }

    std::ostringstream& Out() { return out_; }

    // y is the text's baseline. Only content is escaped; anchor and extra go into the tag as they
    // are, so extra must be well-formed attributes with a leading space.
    void Text(double x, double y, const std::string& content, const char* anchor = "start", int size = 12,
              const char* extra = "") {
        out_ << "<text x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" font-size=\"" << size
             << "\" text-anchor=\"" << anchor << "\"" << extra << ">" << EscapeXml(content) << "</text>\n";
    }

    void Line(double x1, double y1, double x2, double y2, const char* stroke, double width = 1.0) {
        out_ << "<line x1=\"" << Number(x1) << "\" y1=\"" << Number(y1) << "\" x2=\"" << Number(x2)
             << "\" y2=\"" << Number(y2) << "\" stroke=\"" << stroke << "\" stroke-width=\"" << Number(width)
             << "\"/>\n";
    }

    void Polyline(const std::vector<std::pair<double, double>>& points, const char* stroke) {
        out_ << "<polyline fill=\"none\" stroke=\"" << stroke << "\" stroke-width=\"1.2\" points=\"";
        for (const auto& [px, py] : points) out_ << Number(px) << "," << Number(py) << " ";
        out_ << "\"/>\n";
    }

    // Frame, grid and tick labels; x ticks in the given unit.
    void Axes(const Panel& panel, const UnitScale& xUnit, const std::string& xTitle,
              const std::string& yTitle) {
        // The filled frame goes first, or it would cover the grid lines. Traces are drawn after
        // Axes for the same reason.
        out_ << "<rect x=\"" << Number(panel.left) << "\" y=\"" << Number(panel.top) << "\" width=\""
             << Number(panel.width) << "\" height=\"" << Number(panel.height)
             << "\" fill=\"#ffffff\" stroke=\"#444444\"/>\n";
        const std::vector<double> xTicks = NiceTicks(panel.xMin, panel.xMax, kTickCount);
        // Decimals follow the tick step in the unit shown: ticks 200000 Hz apart with a divisor of
        // 1e6 have a step of 0.2. A lone tick has no step, so it gets 3 decimals.
        const int xDecimals = xTicks.size() > 1 ? StepDecimals((xTicks[1] - xTicks[0]) / xUnit.divisor) : 3;
        for (const double tick : xTicks) {
            const double px = panel.X(tick);
            Line(px, panel.top, px, panel.top + panel.height, "#e3e3e3");
            Text(px, panel.top + panel.height + 15, FormatNumber(tick / xUnit.divisor, xDecimals), "middle");
        }
        for (const double tick : NiceTicks(panel.yMin, panel.yMax, kTickCount)) {
            const double py = panel.Y(tick);
            Line(panel.left, py, panel.left + panel.width, py, "#e3e3e3");
            // Lowering the baseline by 4 centres the digits roughly on their grid line.
            Text(panel.left - 6, py + 4, FormatNumber(tick, 3), "end");
        }
        Text(panel.left + panel.width / 2, panel.top + panel.height + 33, xTitle, "middle");
        const double yTitleX = panel.left - 52;
        const double yTitleY = panel.top + panel.height / 2;
        std::ostringstream rotate;
        // The title turns about its own anchor point, so it reads upwards and stays centred on the
        // panel's height.
        rotate << " transform=\"rotate(-90 " << Number(yTitleX) << " " << Number(yTitleY) << ")\"";
        Text(yTitleX, yTitleY, yTitle, "middle", 12, rotate.str().c_str());
    }

    std::string Str() const { return out_.str(); }

private:
    std::ostringstream out_;
};

void DrawWaveform(SvgWriter& svg, const CaptureAnalysis& analysis, const ChannelAnalysis& channel,
                  const Scales& scales, double rowTop, std::size_t index) {
    const bool complex = analysis.layout.format == SampleFormat::Ddc;
    const double rate = analysis.layout.OutputRate();
    const std::vector<std::complex<double>>& samples = channel.waveform;
    const double limit = scales.amplitude;
    // N samples span N - 1 intervals: 1000 samples at 1 MHz last 999 us, which puts the last one
    // on the right edge. Counting at least 2 keeps the subtraction from wrapping on an empty
    // waveform and the duration above zero, as Panel::X divides by it.
    const double duration = static_cast<double>(std::max<std::size_t>(samples.size(), 2) - 1) / rate;
    const Panel panel{kWaveLeft, rowTop + kPanelTop, kWaveWidth, kPanelHeight, 0.0, duration, -limit, limit};
    const UnitScale timeUnit = ChooseUnit(duration, "s");

    svg.Text(kWaveLeft, rowTop + 20,
             "Channel " + std::to_string(index) + ": first " + std::to_string(samples.size()) + " samples",
             "start", 14, " font-weight=\"bold\"");
    svg.Axes(panel, timeUnit, "Time (" + timeUnit.symbol + ")", "Amplitude (full scale)");
    const auto trace = [&](bool quadrature) {
        std::vector<std::pair<double, double>> points;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double value = quadrature ? samples[i].imag() : samples[i].real();
            points.emplace_back(panel.X(static_cast<double>(i) / rate), panel.Y(value));
        }
        return points;
    };
    svg.Polyline(trace(false), kInColour);
    // Raw samples have a zero imaginary part, so a second trace would be just a flat line.
    if (complex) {
        svg.Polyline(trace(true), kQuadratureColour);
        const double legendY = rowTop + 20;
        svg.Line(kWaveLeft + kWaveWidth - 110, legendY - 4, kWaveLeft + kWaveWidth - 90, legendY - 4,
                 kInColour, 2);
        svg.Text(kWaveLeft + kWaveWidth - 86, legendY, "I");
        svg.Line(kWaveLeft + kWaveWidth - 60, legendY - 4, kWaveLeft + kWaveWidth - 40, legendY - 4,
                 kQuadratureColour, 2);
        svg.Text(kWaveLeft + kWaveWidth - 36, legendY, "Q");
    }
}

// A generous estimate of the width of a line of bold text: the fonts asked for (DejaVu Sans first)
// average under 0.68 em per character over the digits, letters and signs of a peak's label.
double BoldTextWidth(const std::string& text, int size) {
    std::size_t characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // UTF-8 leads
    return 0.68 * size * static_cast<double>(characters);
}

// The peak's label beside its marker at (px, py), on the side with more room first, and always inside
// the panel: a label too wide for either side goes above the marker (below it where the peak touches
// the panel's top), shifted to fit.
void PlacePeakLabel(SvgWriter& svg, const Panel& panel, double px, double py, const std::string& label) {
    constexpr int kSize = 12;
    constexpr double kGap = 8.0;         // from the marker's centre
    constexpr double kInset = 4.0;       // from the panel's frame
    constexpr double kCapHeight = 10.0;  // of the font at kSize, rounded up
    const char* const style = " fill=\"#c0182a\" font-weight=\"bold\"";
    const double width = BoldTextWidth(label, kSize);
    const double left = panel.left + kInset;
    const double right = panel.left + panel.width - kInset;
    // Level with the marker, but at least 14 below the panel's top, so that the label of a peak on
    // the top edge stays inside the frame.
    const double besideY = std::max(py + 4, panel.top + 14);
    const bool fitsRight = px + kGap + width <= right;
    const bool fitsLeft = px - kGap - width >= left;
    // Right of 60 % of the width, the left side has more room.
    const bool preferLeft = px > panel.left + panel.width * 0.6;
    // In the spectrum panel, 640 to 1160, a 20-character label is estimated at 163.2 wide. At px =
    // 950 it ends at 1121.2, within the limit of 1156, and goes right; at px = 1000 it would reach
    // 1171.2, so it goes left.
    if (fitsLeft && (preferLeft || !fitsRight)) {
        svg.Text(px - kGap, besideY, label, "end", kSize, style);
    } else if (fitsRight) {
        svg.Text(px + kGap, besideY, label, "start", kSize, style);
    } else {
        // Centred on the peak, then shifted inside. std::clamp needs its lower bound not above its
        // upper one, which the inner max ensures for a label wider than the panel; such a label
        // starts at the left inset.
        const double x = std::clamp(px - width / 2, left, std::max(left, right - width));
        const double aboveY = py - kGap;
        // Above the marker if the capitals clear the panel's top, which takes py at least 18 below
        // it; otherwise the baseline goes 20 below the marker's centre.
        const double y = aboveY - kCapHeight >= panel.top ? aboveY : py + kGap + kCapHeight + 2;
        svg.Text(x, y, label, "start", kSize, style);
    }
}

// The frequency axis is the card's input: for DDC data the DDC frequency plus the file's frequencies.
void DrawSpectrum(SvgWriter& svg, const CaptureAnalysis& analysis, const ChannelAnalysis& channel,
                  const Scales& scales, double rowTop) {
    const Spectrum& spectrum = channel.spectrum;
    const double rate = analysis.layout.OutputRate();
    const bool complex = analysis.layout.format == SampleFormat::Ddc;
    const double offset = analysis.layout.AbsoluteOffset();
    // DDC data cover the full output rate around the mixing frequency: 10 MHz with a rate of 2 MHz
    // shows 9 to 11 MHz. Real samples cover just 0 to half the rate.
    const Panel panel{kSpectrumLeft,
                      rowTop + kPanelTop,
                      kSpectrumWidth,
                      kPanelHeight,
                      offset + (complex ? -rate / 2 : 0.0),
                      offset + rate / 2,
                      scales.levelBottom,
                      scales.levelTop};
    // Uses the larger magnitude of the two ends, as the left end may be negative and further from
    // zero than the right.
    const UnitScale frequencyUnit = ChooseUnit(std::max(std::fabs(panel.xMin), std::fabs(panel.xMax)), "Hz");

    svg.Text(kSpectrumLeft, rowTop + 20,
             "Power spectrum (" + std::to_string(analysis.fftSize) + "-point FFT, " +
                 std::to_string(analysis.averages) + " averages)",
             "start", 14, " font-weight=\"bold\"");
    svg.Axes(panel, frequencyUnit, "Frequency (" + frequencyUnit.symbol + ")", "Level (dBFS)");

    // The highest level per pixel column keeps every peak visible however many bins there are.
    std::map<long, double> columns;
    for (std::size_t i = 0; i < spectrum.levels.size(); ++i) {
        // The panel is 520 units wide, so at most 521 columns remain. A 65536-point FFT of raw
        // data has 32769 bins, about 63 to a column.
        const long column = std::lround(panel.X(offset + spectrum.frequencies[i]));
        const auto [it, inserted] = columns.emplace(column, spectrum.levels[i]);
        if (!inserted) it->second = std::max(it->second, spectrum.levels[i]);
    }
    std::vector<std::pair<double, double>> points;
    // The map iterates in ascending column order, so the line runs from left to right.
    for (const auto& [column, level] : columns)
        points.emplace_back(static_cast<double>(column), panel.Y(level));
    svg.Polyline(points, kSpectrumColour);

    const Peak& peak = channel.peak;
    // The peak's frequency is relative to the file's spectrum like the bins, so it needs the same
    // offset. Its level is refined between bins and can exceed the highest bin; Panel::Y keeps the
    // marker on the frame if that passes the top.
    const double px = panel.X(offset + peak.frequency);
    const double py = panel.Y(peak.level);
    svg.Out() << "<circle cx=\"" << Number(px) << "\" cy=\"" << Number(py)
              << "\" r=\"4\" fill=\"none\" stroke=\"" << kPeakColour << "\" stroke-width=\"2\"/>\n";
    PlacePeakLabel(svg, panel, px, py, FormatPeakLabel(peak, spectrum.binWidth, analysis.layout));
}

}  // namespace

std::string DescribeLayout(const CaptureLayout& layout) {
    std::string format = layout.format == SampleFormat::Ddc ? "DDC complex 16-bit I/Q" : "raw 16-bit";
    std::string settings = format + ", " + std::to_string(layout.channels) +
                           (layout.channels == 1 ? " channel" : " channels") + ", sample rate " +
                           FormatQuantity(layout.sampleRate, "Hz", 6);
    // The mixing frequency and decimation have no meaning for raw data, whose decimation is 0.
    if (layout.format == SampleFormat::Ddc) {
        settings += ", DDC frequency " + FormatQuantity(layout.ddcFreq, "Hz", 6) + ", decimation " +
                    std::to_string(layout.decimation) + " (" + FormatQuantity(layout.OutputRate(), "Hz", 6) +
                    " per channel)";
    }
    return settings;
}

// Returns two lines, the acquisition settings and then what was analysed. Durations and bin width
// use the output rate, since frames are counted after decimation.
std::vector<std::string> DescribeCapture(const CaptureAnalysis& analysis) {
    const CaptureLayout& layout = analysis.layout;
    const std::string settings = DescribeLayout(layout);
    // The file's own length, and the length asked for when the file holds another.
    std::string length = FormatQuantity(static_cast<double>(analysis.frames) / layout.OutputRate(), "s", 3);
    // Compared in whole frames, so that rounding noise in seconds times rate does not report a
    // difference. At 1 MHz, 1 s asked for is 1000000 frames; a file of 400000 gets the addition.
    const double askedFrames = std::round(layout.askedSeconds * layout.OutputRate());
    if (layout.askedSeconds > 0.0 && askedFrames != static_cast<double>(analysis.frames)) {
        length += " of the " + FormatQuantity(layout.askedSeconds, "s", 3) + " asked for";
    }
    const std::string analysed =
        std::to_string(analysis.frames) + " samples per channel (" + length + "), Hann window, " +
        std::to_string(analysis.fftSize) + "-point FFT, " + std::to_string(analysis.averages) +
        " averages, bin width " +
        FormatQuantity(layout.OutputRate() / static_cast<double>(analysis.fftSize), "Hz", 3);
    return {settings, analysed};
}

std::string RenderSvg(const CaptureAnalysis& analysis, const std::vector<std::string>& captionLines) {
    // Two caption lines make a header of 40 + 36 = 76, and two channels a page of 76 + 580 = 656.
    const double headerHeight = 40.0 + kCaptionLineHeight * static_cast<double>(captionLines.size());
    const double height = headerHeight + kRowHeight * static_cast<double>(analysis.channels.size());
    SvgWriter svg;
    svg.Out() << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(kWidth) << "\" height=\""
              << Number(height) << "\" viewBox=\"0 0 " << Number(kWidth) << " " << Number(height)
              << "\" font-family=\"" << kFont << "\">\n"
              << "<rect width=\"100%\" height=\"100%\" fill=\"#fafafa\"/>\n";
    svg.Text(20, 26, analysis.path, "start", 16, " font-weight=\"bold\"");
    for (std::size_t i = 0; i < captionLines.size(); ++i) {
        // Caption baselines follow the path's at 26: 44, 62 and so on, 18 apart.
        svg.Text(20, 26 + kCaptionLineHeight * static_cast<double>(i + 1), captionLines[i], "start", 12,
                 " fill=\"#333333\"");
    }
    // Computed once before the rows are drawn, because the limits depend on all channels together.
    const Scales scales = SharedScales(analysis);
    for (std::size_t c = 0; c < analysis.channels.size(); ++c) {
        const double rowTop = headerHeight + kRowHeight * static_cast<double>(c);
        DrawWaveform(svg, analysis, analysis.channels[c], scales, rowTop, c);
        DrawSpectrum(svg, analysis, analysis.channels[c], scales, rowTop);
    }
    svg.Out() << "</svg>\n";
    return svg.Str();
}

}  // namespace vornplot
