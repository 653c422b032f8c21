/*
 * Builds the run's report as one HTML page, with its style and SVG charts inline. While calls run,
 * timing_profile::add gathers their cycles; render_html later joins the verdicts, the stale and
 * failure sections, the summary with its timing chart, and the coverage tables. A failure goes
 * either to broken_section, which shows the rule, or to difference_section, which picks elements
 * with charted_bins and draws them with bin_chart. The helpers return strings that their callers
 * append, so the order of the calls is the order on the page.
 */
#include "cosim/report/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

#include "calls/junit.h"
#include "calls/text.h"

// Rows past LISTED_FAILURES are dropped here without touching `failing`; failures_section compares
// the two counts to say how many more there were.
void report_circuit::list(failing_transaction row) {
    if (listed.size() < LISTED_FAILURES) listed.push_back(std::move(row));
}

// Folds one call into the run's totals, the figures per sample and the span of its n. A call of n
// = 4 with 10 cycles, 2 of them waited, has 8 of its own: 2.5 cycles per sample, 2.0 of its own.
void timing_profile::add(std::int32_t n, std::uint64_t cycles, std::uint64_t waited) {
    // Keeps the unsigned subtraction below from wrapping when more waiting than cycles is
    // reported.
    waited = std::min(waited, cycles);
    const std::uint64_t own = cycles - waited;
    // The first call sets the minimum outright, because a starting 0 would stay the minimum for
    // good. That is why calls_ is incremented after both minimums.
    min_cycles_ = calls_ == 0 ? cycles : std::min(min_cycles_, cycles);
    max_cycles_ = std::max(max_cycles_, cycles);
    all_cycles_ += cycles;
    min_waited_ = calls_ == 0 ? waited : std::min(min_waited_, waited);
    max_waited_ = std::max(max_waited_, waited);
    all_waited_ += waited;
    ++calls_;
    // A negative n counts as 0, which keeps the index into by_n_ valid.
    const std::int32_t at = std::max(n, 0);
    // A call without samples has no ratio, so it stays out of these figures though it counts in
    // the totals above. sampled_ seeds the minimums as calls_ does, and cycles_ and
    // sampled_waited_ sum the same calls as samples_, which the means below depend on.
    if (at > 0) {
        const double per_sample = static_cast<double>(cycles) / at;
        const double own_per_sample = static_cast<double>(own) / at;
        min_per_sample_ = sampled_ ? std::min(min_per_sample_, per_sample) : per_sample;
        max_per_sample_ = std::max(max_per_sample_, per_sample);
        min_own_per_sample_ = sampled_ ? std::min(min_own_per_sample_, own_per_sample) : own_per_sample;
        max_own_per_sample_ = std::max(max_own_per_sample_, own_per_sample);
        ++sampled_;
        cycles_ += cycles;
        sampled_waited_ += waited;
        samples_ += static_cast<std::uint64_t>(at);
    }
    // The slot's index is n itself, so the vector grows to the largest n seen plus one, and an
    // empty slot means that no call had that n.
    if (static_cast<std::size_t>(at) >= by_n_.size()) by_n_.resize(static_cast<std::size_t>(at) + 1);
    std::optional<span>& s = by_n_[static_cast<std::size_t>(at)];
    if (!s) {
        s = span{at, cycles, cycles, own, own};
    } else {
        s->fewest = std::min(s->fewest, cycles);
        s->most = std::max(s->most, cycles);
        s->fewest_own = std::min(s->fewest_own, own);
        s->most_own = std::max(s->most_own, own);
    }
}

double timing_profile::mean_cycles() const {
    return calls_ ? static_cast<double>(all_cycles_) / static_cast<double>(calls_) : 0;
}

// Weighted by samples, not a mean of the calls' ratios: 10 cycles for n = 1 and 10 for n = 9 give
// 20 / 10 = 2, where the ratios 10 and 1.11 would average about 5.6.
double timing_profile::mean_per_sample() const {
    return samples_ ? static_cast<double>(cycles_) / static_cast<double>(samples_) : 0;
}

// Averages over the calls of n = 0 too, unlike the figures per sample.
double timing_profile::mean_waited() const {
    return calls_ ? static_cast<double>(all_waited_) / static_cast<double>(calls_) : 0;
}

// The difference cannot wrap, because add limits each call's waited cycles to its cycles before
// summing either.
double timing_profile::mean_own_per_sample() const {
    return samples_ ? static_cast<double>(cycles_ - sampled_waited_) / static_cast<double>(samples_) : 0;
}

// The spans come out in ascending n, as the slots are indexed by it, with the unused ones left
// out.
std::vector<timing_profile::span> timing_profile::spans() const {
    std::vector<span> out;
    for (const std::optional<span>& s : by_n_) {
        if (s) out.push_back(*s);
    }
    return out;
}

namespace {

std::string escaped(const std::string& text) {
    std::string out;
    append_xml_text(out, text, false);
    return out;
}

// The text is cut at 47 characters, so very large values need another format; tick_text sends just
// magnitudes below 1e15 here. The decimal point follows the C locale, and SVG coordinates need a
// period.
std::string fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A coordinate in an SVG.
std::string number(double value) {
    return fixed(value, 1);
}

// The class names here are the ones that the sections below write into their markup, so a class
// renamed in one place must be renamed in the other. The svg rule lets a chart shrink with the
// window, which works because svg_open gives it a viewBox.
constexpr const char* STYLE = R"(body { font-family: sans-serif; margin: 2em; color: #222; background: #fff; }
h1 { font-size: 1.5em; } h2 { font-size: 1.25em; margin-top: 2em; } h3 { font-size: 1.1em; }
table { border-collapse: collapse; margin: 0.5em 0; max-width: 100%; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; vertical-align: top; overflow-wrap: anywhere; }
td.number { text-align: right; font-family: monospace; white-space: nowrap; overflow-wrap: normal; }
th { white-space: nowrap; }
.equal { color: #1a7f37; font-weight: bold; } .different, .missed { color: #c00000; font-weight: bold; }
pre { background: #f4f4f4; padding: 0.6em; white-space: pre-wrap; overflow-wrap: anywhere; }
svg { display: block; max-width: 100%; height: auto; }
section.failure { border-top: 1px solid #ccc; margin-top: 1.5em; }
.legend span { display: inline-block; width: 1em; height: 1em; vertical-align: middle; margin: 0 0.3em 0 1em; }
)";

// Marks the kernel's values in the element chart and a call's whole cycles in the timing chart.
constexpr const char* EXPECTED_COLOUR = "#3b6fc4";
// Marks the circuit's values, and its own cycles in the timing chart. The timing paragraph in
// summary_section calls this colour orange in words, so the two must change together.
constexpr const char* ACTUAL_COLOUR = "#f0a030";
constexpr const char* DIFFERING_FILL = "#ffd0d0";
// Frames a differing element and also colours the held cycles in the stall strips.
constexpr const char* DIFFERING_STROKE = "#e00000";

// A scale from lo to hi in round steps, wide enough for both and for 0; for integers (integral)
// steps of at least 1.
struct scale {
    // As round_scale builds it, lo is at most 0, hi at least 0 and lo below hi, with both ends
    // multiples of step, so an axis has a tick at 0.
    double lo, hi, step;
    bool integral = true;
};

// Aims at about six steps and rounds the step up to 1, 2, 5 or 10 times a power of ten. For 0 to
// 35005 the raw step is 5834, the magnitude 1000 and the step 10000, so the scale runs from 0 to
// 40000.
scale round_scale(double lo, double hi, bool integral = true) {
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
    // An empty range, as when the values are all 0, is widened to 1; otherwise log10 would get 0
    // here and the charts would divide by a height of 0.
    if (integral ? hi - lo < 1 : hi == lo) hi = lo + 1;
    const double raw = (hi - lo) / 6;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    // The magnitude is at most the raw step and more than a tenth of it, so the multiplier 10 is
    // enough to end the search.
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * magnitude;
        if (step >= raw) break;
    }
    // Integers need no ticks between them: for 0 to 1 the search gives 0.2, which becomes 1.
    if (integral) step = std::max(step, 1.0);
    return {std::floor(lo / step) * step, std::ceil(hi / step) * step, step, integral};
}

// A tick's label: an integer as it is, other values in at most six significant digits.
std::string tick_text(const scale& s, double v) {
    if (s.integral && std::fabs(v) < 1e15) return fixed(v, 0);
    char text[32];
    // Ticks are reached by repeated addition, so the one at 0 can carry a tiny rounding residue
    // that %.6g would print in exponent form. Rounding to a multiple of step removes it.
    std::snprintf(text, sizeof text, "%.6g", std::round(v / s.step) * s.step);
    return text;
}

// The ticks and labels of a vertical scale at x, from y_top (hi) to y_bottom (lo).
std::string vertical_axis(const scale& s, double x, double y_top, double y_bottom, const std::string& title) {
    // SVG's y grows downwards, so the value is subtracted from the bottom: lo lands on y_bottom
    // and hi on y_top. A caller that draws bars beside this axis has to use the same mapping.
    const auto y_of = [&](double v) { return y_bottom - (v - s.lo) / (s.hi - s.lo) * (y_bottom - y_top); };
    std::string svg = "<g class=\"axis\"><line x1=\"" + number(x) + "\" y1=\"" + number(y_top) + "\" x2=\"" +
                      number(x) + "\" y2=\"" + number(y_bottom) + "\" stroke=\"#222\"/>\n";
    // The half step of slack keeps the tick at hi when the additions overshoot it slightly, and is
    // too small to let in another one.
    for (double v = s.lo; v <= s.hi + s.step / 2; v += s.step) {
        const double y = y_of(v);
        svg += "<line x1=\"" + number(x - 4) + "\" y1=\"" + number(y) + "\" x2=\"" + number(x) + "\" y2=\"" +
               number(y) + "\" stroke=\"#222\"/><text class=\"tick\" x=\"" + number(x - 6) + "\" y=\"" +
               number(y + 4) + "\" text-anchor=\"end\" font-size=\"11\" fill=\"#222\">" + tick_text(s, v) +
               "</text>\n";
    }
    svg += "<text class=\"axis-title\" x=\"" + number(x - 6) + "\" y=\"" + number(y_top - 10) +
           "\" text-anchor=\"end\" font-size=\"12\" fill=\"#222\">" + escaped(title) + "</text></g>\n";
    return svg;
}

// Leaves the element open: the caller adds the shapes and the closing tag. The viewBox equals the
// size, so the callers' coordinates are plain pixels at full width.
std::string svg_open(const char* cls, double width, double height) {
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"") + cls + "\" width=\"" +
           number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " +
           number(height) + "\">\n";
}

// The charted array of a failure's kernel: its declaration and position.
struct charted_array {
    // A reference into the kernel's declaration, which must outlive this struct.
    const kernel_port& port;
    std::size_t index;
};

// None when the terms chart no port or the kernel has no port of that name. bin_chart and
// difference_section dereference the result without asking, which holds because they do so just
// for a non-empty result of charted_bins.
std::optional<charted_array> charted_of(const report_failure& f, const kernel_terms& terms) {
    if (terms.chart_port.empty()) return std::nullopt;
    const kernel_declaration& kernel = f.expected.kernel();
    const kernel_port* port = kernel.port_named(terms.chart_port);
    if (port == nullptr) return std::nullopt;
    return charted_array{*port, kernel.index_of(terms.chart_port)};
}

// The count of the charted array's elements.
std::size_t element_count(const report_failure& f, const charted_array& c) {
    // The smaller of the two sizes, so that an index below it is valid in both views.
    return std::min(f.expected.view(c.index).size, f.actual.view(c.index).size);
}

// Whether the circuit's value of an element differs from the kernel's, under the port's rule.
bool element_differs(const report_failure& f, const charted_array& c, std::size_t b) {
    // Choosing, counting and marking the elements go through this one test, so the chart and the
    // sentence above it agree on what differs.
    return !values_match(c.port.type, c.port.compare, f.expected.view(c.index).word(b), f.actual.view(c.index).word(b));
}

// Draws a pair of bars per element of bins, which must be in ascending order, as charted_bins
// returns them. A first pass finds the range of the values and the longest label, since the scale
// and the widths must be known before anything is placed; the second pass draws from left to
// right.
std::string bin_chart(const report_failure& f, const kernel_terms& terms, const std::vector<std::int32_t>& bins) {
    const charted_array c = *charted_of(f, terms);
    const element_type type = c.port.type;
    const bool indexed = dimension_count(c.port.dimensions) > 1;
    // An element by its index, or by its indices in an array of several dimensions: "prod(3, 17)".
    const std::string word(terms.chart_item);
    const auto name_of = [&](std::int32_t b) {
        return indexed ? std::string(c.port.name) + indices_text(c.port.dimensions, static_cast<std::size_t>(b))
                       : word + " " + std::to_string(b);
    };
    const auto word_of = [&](const kernel_values& o, std::int32_t b) {
        return o.view(c.index).word(static_cast<std::size_t>(b));
    };
    const auto value = [&](const kernel_values& o, std::int32_t b) {
        const std::uint64_t w = word_of(o, b);
        // The word holds the element's bits, so its type decides how to read it. The signed case
        // reads all 64 bits, which needs a narrower element to arrive sign-extended. An integer
        // beyond 2^53 may lose its last digits as a double, which affects the bar's height but not
        // its label, made from the word itself.
        switch (type) {
            case element_type::float32:
                return static_cast<double>(value_of<float>(w));
            case element_type::float64:
                return value_of<double>(w);
            default:
                return is_signed_integer(type) ? static_cast<double>(static_cast<std::int64_t>(w))
                                               : static_cast<double>(w);
        }
    };
    const auto shown = [&](const kernel_values& o, std::int32_t b) { return show_element(type, word_of(o, b)); };
    // The scale spans the finite values; an infinity's bar reaches the end of the plot, a NaN's
    // has none, and both are named by their labels.
    double lo = 0, hi = 0;
    // Counts the labels of differing elements alone, as other elements have no values written
    // under them. Twelve characters make a group 6.5 * 12 + 10 = 88 wide; eight or fewer leave it
    // at the minimum of 64.
    std::size_t longest = 0;
    for (const std::int32_t b : bins) {
        for (const kernel_values* o : {&f.expected, &f.actual}) {
            const double v = value(*o, b);
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            if (element_differs(f, c, static_cast<std::size_t>(b))) longest = std::max(longest, shown(*o, b).size());
        }
    }
    // Floating types may have fractional steps, so that values between 0 and 1 still spread over
    // the plot.
    const scale s = round_scale(lo, hi, !is_floating(type));
    // A group is wide enough for the values written under it (font size 11).
    const double group = std::max(64.0, 6.5 * static_cast<double>(longest) + 10), bar = 20, gap = 18, left = 90,
                 top = 30, plot = 200;
    const double bottom = top + plot;
    const auto y_of = [&](double v) {
        // A NaN fails both comparisons in clamp and would reach the SVG as a coordinate; an
        // infinity is cut to the top or bottom of the plot.
        if (std::isnan(v)) v = 0;
        return std::clamp(bottom - (v - s.lo) / (s.hi - s.lo) * plot, top, bottom);
    };
    double width = left;
    // Must add a gap under the same condition as the drawing loop, or the picture is cut off or
    // padded. Elements 3, 4 and 9 in groups of 64 take 90 + 3 * 64 + 18 + 10 = 310, with the gap
    // before 9.
    for (std::size_t k = 0; k < bins.size(); ++k) {
        width += group + (k && bins[k] > bins[k - 1] + 1 ? gap : 0);
    }
    width += 10;
    // The 70 below the plot hold the element's name at 20 and, for a differing one, the two values
    // at 36 and 52.
    const double height = bottom + 70;
    std::string svg = svg_open("bins", width, height) + vertical_axis(s, left - 4, top, bottom, word + " value");
    double x = left;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const std::int32_t b = bins[k];
        if (k && b > bins[k - 1] + 1) {
            svg += "<text class=\"gap\" x=\"" + number(x + gap / 2) + "\" y=\"" + number(bottom + 24) +
                   "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#555\">&#8230;</text>\n";
            x += gap;
        }
        const bool differs = element_differs(f, c, static_cast<std::size_t>(b));
        // The frame is written before the bars because SVG paints in document order, and its fill
        // would otherwise cover them.
        if (differs) {
            svg += "<rect class=\"differing\" data-bin=\"" + std::to_string(b) + "\" x=\"" + number(x + 2) +
                   "\" y=\"" + number(top - 6) + "\" width=\"" + number(group - 4) + "\" height=\"" +
                   number(plot + 12) + "\" fill=\"" + DIFFERING_FILL + "\" stroke=\"" + DIFFERING_STROKE +
                   "\" stroke-width=\"2\"/>\n";
        }
        // Bars 20 wide at offsets 10 and 34 leave 4 between them and end at 54, inside the
        // narrowest group of 64.
        for (const auto& [cls, colour, offset, outputs] :
             {std::tuple{"expected", EXPECTED_COLOUR, 10.0, &f.expected},
              std::tuple{"actual", ACTUAL_COLOUR, 34.0, &f.actual}}) {
            const double v = value(*outputs, b);
            // A bar runs between the zero line and its value, so a negative one hangs below the
            // line; the smaller y is the top edge that a rect needs.
            const double y0 = y_of(0), y1 = y_of(v);
            // A value of 0 still gets a bar 1 high, so it can be seen and hovered for its title.
            const double h = std::max(std::abs(y1 - y0), 1.0);
            svg += "<rect class=\"" + std::string(cls) + "\" data-bin=\"" + std::to_string(b) + "\" x=\"" +
                   number(x + offset) + "\" y=\"" + number(std::min(y0, y1)) + "\" width=\"" + number(bar) +
                   "\" height=\"" + number(h) + "\" fill=\"" + colour + "\"><title>" + escaped(name_of(b)) + ", " +
                   cls + " " + shown(*outputs, b) + "</title></rect>\n";
        }
        svg += std::string("<text class=\"") + (differs ? "differing-label" : "label") + "\" x=\"" +
               number(x + group / 2) + "\" y=\"" + number(bottom + 20) +
               "\" text-anchor=\"middle\" font-size=\"12\" fill=\"" + (differs ? DIFFERING_STROKE : "#555") +
               "\"" + (differs ? " font-weight=\"bold\"" : "") + ">" + escaped(name_of(b)) + "</text>\n";
        if (differs) {
            // Both values under the label: a person reads the difference without hovering.
            for (const auto& [cls, colour, line, outputs] :
                 {std::tuple{"expected-value", EXPECTED_COLOUR, 36.0, &f.expected},
                  std::tuple{"actual-value", ACTUAL_COLOUR, 52.0, &f.actual}}) {
                svg += std::string("<text class=\"") + cls + "\" x=\"" + number(x + group / 2) + "\" y=\"" +
                       number(bottom + line) + "\" text-anchor=\"middle\" font-size=\"11\" fill=\"" + colour +
                       "\">" + shown(*outputs, b) + "</text>\n";
            }
        }
        x += group;
    }
    svg += "<line x1=\"" + number(left - 4) + "\" y1=\"" + number(y_of(0)) + "\" x2=\"" + number(width - 10) +
           "\" y2=\"" + number(y_of(0)) + "\" stroke=\"#222\"/>\n</svg>\n";
    return svg;
}

// Draws a mark per n, from the fewest to the most cycles of its calls. For a largest n of 16 the
// horizontal scale ends at 20, so that mark sits at x = 80 + 16 / 20 * 400 = 400.
std::string timing_chart(const timing_profile& timing, const std::string& item) {
    const std::vector<timing_profile::span> spans = timing.spans();
    // Starting both at 1 gives the axes a length even when the calls all had n = 0.
    std::uint64_t most = 1;
    std::int32_t largest_n = 1;
    for (const auto& s : spans) {
        most = std::max(most, s.most);
        largest_n = std::max(largest_n, s.n);
    }
    // Both scales start at 0, which is why x_of and y_of below divide by hi alone.
    const scale cycles = round_scale(0, static_cast<double>(most));
    const scale samples = round_scale(0, largest_n);
    const double left = 80, top = 24, plot_w = 400, plot_h = 150, bottom = top + plot_h;
    const double width = left + plot_w + 20, height = bottom + 46;
    const auto x_of = [&](double n) { return left + n / samples.hi * plot_w; };
    const auto y_of = [&](double c) { return bottom - c / cycles.hi * plot_h; };
    std::string svg =
        svg_open("timing-chart", width, height) + vertical_axis(cycles, left, top, bottom, "cycles");
    svg += "<g class=\"axis\"><line x1=\"" + number(left) + "\" y1=\"" + number(bottom) + "\" x2=\"" +
           number(left + plot_w) + "\" y2=\"" + number(bottom) + "\" stroke=\"#222\"/>\n";
    for (double v = 0; v <= samples.hi + samples.step / 2; v += samples.step) {
        svg += "<line x1=\"" + number(x_of(v)) + "\" y1=\"" + number(bottom) + "\" x2=\"" + number(x_of(v)) +
               "\" y2=\"" + number(bottom + 4) + "\" stroke=\"#222\"/><text class=\"tick\" x=\"" +
               number(x_of(v)) + "\" y=\"" + number(bottom + 17) +
               "\" text-anchor=\"middle\" font-size=\"11\" fill=\"#222\">" + fixed(v, 0) + "</text>\n";
    }
    svg += "<text class=\"axis-title\" x=\"" + number(left + plot_w / 2) + "\" y=\"" + number(bottom + 36) +
           "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#222\">n (" + item + "s of the call)</text></g>\n";
    // Cycles = n, for reference: a circuit at one item per cycle lies just above it.
    const double reach = std::min(samples.hi, cycles.hi);
    svg += "<line class=\"one-per-cycle\" x1=\"" + number(x_of(0)) + "\" y1=\"" + number(y_of(0)) +
           "\" x2=\"" + number(x_of(reach)) + "\" y2=\"" + number(y_of(reach)) +
           "\" stroke=\"#999\" stroke-dasharray=\"4 3\"/>\n";
    for (const auto& s : spans) {
        const double y_most = y_of(static_cast<double>(s.most)),
                     y_fewest = y_of(static_cast<double>(s.fewest));
        // The extra 1.5 at both ends makes a mark 3 high, centred on its value, when fewest and
        // most are equal.
        svg += "<rect class=\"call-cycles\" x=\"" + number(x_of(s.n) - 1.5) + "\" y=\"" +
               number(y_most - 1.5) + "\" width=\"3\" height=\"" + number(y_fewest - y_most + 3) +
               "\" fill=\"" + EXPECTED_COLOUR + "\"><title>n = " + std::to_string(s.n) + ": " +
               std::to_string(s.fewest) + (s.fewest == s.most ? "" : " to " + std::to_string(s.most)) +
               " cycles</title></rect>\n";
        if (!timing.waited()) continue;
        // The circuit's own cycles beside them, where the harness's stalls held calls up.
        const double own_most = y_of(static_cast<double>(s.most_own)),
                     own_fewest = y_of(static_cast<double>(s.fewest_own));
        // The first mark reaches 1.5 to the right of n, so starting at 2 keeps the two apart.
        svg += "<rect class=\"own-cycles\" x=\"" + number(x_of(s.n) + 2) + "\" y=\"" + number(own_most - 1.5) +
               "\" width=\"3\" height=\"" + number(own_fewest - own_most + 3) + "\" fill=\"" + ACTUAL_COLOUR +
               "\"><title>n = " + std::to_string(s.n) + ": " + std::to_string(s.fewest_own) +
               (s.fewest_own == s.most_own ? "" : " to " + std::to_string(s.most_own)) +
               " cycles of its own</title></rect>\n";
    }
    return svg + "</svg>\n";
}

// Shows the first elements of the stimulus, a column per entry of terms.columns. The rows are the
// least of n, SHOWN and the longest column: n = 40 with arrays of 40 elements gives 16 rows and a
// note of 24 more.
std::string samples_table(const report_failure& f, const kernel_terms& terms) {
    constexpr std::int32_t SHOWN = 16;
    const std::string item(terms.item);
    std::string html = "<table class=\"samples\">\n<tr><th>" + item + "</th>";
    for (const stimulus_column& column : terms.columns) html += "<th>" + std::string(column.heading) + "</th>";
    html += "</tr>\n";
    std::size_t longest = 0;
    const kernel_declaration& kernel = f.call.values.kernel();
    for (const stimulus_column& column : terms.columns) {
        longest = std::max(longest, f.call.values.view(kernel.index_of(column.port)).size);
    }
    const auto rows = std::min<std::int64_t>({f.n, SHOWN, static_cast<std::int64_t>(longest)});
    // The elements of an array of several dimensions are named by their indices, "(0, 3)".
    const kernel_port* first =
        terms.columns.empty() ? nullptr : f.call.values.kernel().port_named(terms.columns.front().port);
    // The first column's dimensions name the rows for the whole table; the other columns are read
    // by the same flat index. A true value also implies that first is not null, which the row loop
    // relies on.
    const bool indexed = first != nullptr && dimension_count(first->dimensions) > 1;
    for (std::int32_t i = 0; i < rows; ++i) {
        const auto at = static_cast<std::size_t>(i);
        html += "<tr><td class=\"number\">" + (indexed ? indices_text(first->dimensions, at) : std::to_string(i)) +
                "</td>";
        for (const stimulus_column& column : terms.columns) {
            // A column of an array shorter than the rows stops at its last element.
            const std::size_t k = kernel.index_of(column.port);
            const port_view values = f.call.values.view(k);
            html += at < values.size
                        ? "<td class=\"number\">" + show_element(kernel.ports[k].type, values.word(at)) + "</td>"
                        : std::string("<td></td>");
        }
        html += "</tr>\n";
    }
    html += "</table>\n";
    if (f.n > SHOWN)
        html += "<p>(" + plural(static_cast<std::uint64_t>(f.n - SHOWN), "more " + item) + ")</p>\n";
    return html;
}

// A row per port of the cycles in which the harness held its ready or valid low, each a mark on a
// strip of the call's cycles (class "stall", data-cycle its cycle) beside the list; nothing for
// a call on memory ports alone.
std::string stalls_table(const report_failure& f) {
    if (f.stalls.empty()) return "";
    std::string html = "<p>The harness's stalls in it, in its cycles from its start (cycle 0) to its end (cycle " +
                       std::to_string(f.cycles == 0 ? 0 : f.cycles - 1) +
                       "):</p>\n<table class=\"stalls\">\n<tr><th>port</th><th>held low</th>"
                       "<th>in cycles</th><th></th></tr>\n";
    const double width = 400, height = 14;
    // Taken as at least 1, since a call of 0 cycles would make the positions divide by zero.
    const double span = static_cast<double>(std::max<std::uint64_t>(f.cycles, 1));
    // At 100 cycles a mark is 4 wide and cycle 25 starts at 1 + 100 = 101. Beyond 400 cycles a
    // mark would be thinner than a pixel, so it keeps a width of 1 and neighbours may overlap.
    const double cell = std::max(width / span, 1.0);
    for (const stall_row& row : f.stalls) {
        // The strip's svg stays open while the marks are added and is closed where the row is put
        // together.
        std::string strip = svg_open("stall-row", width + 2, height + 2) + "<rect x=\"1\" y=\"1\" width=\"" +
                            number(width) + "\" height=\"" + number(height) +
                            "\" fill=\"#f4f4f4\" stroke=\"#bbb\"/>\n";
        for (const std::uint64_t c : row.cycles) {
            strip += "<rect class=\"stall\" data-cycle=\"" + std::to_string(c) + "\" x=\"" +
                     number(1 + static_cast<double>(c) / span * width) + "\" y=\"1\" width=\"" + number(cell) +
                     "\" height=\"" + number(height) + "\" fill=\"" + DIFFERING_STROKE + "\"><title>cycle " +
                     std::to_string(c) + "</title></rect>\n";
        }
        // The first LISTED runs of cycles in words; the strip shows every one.
        constexpr std::size_t LISTED = 40;
        // Walks whole runs, so the list does not stop in the middle of one; the cycles must be in
        // ascending order. Cycles 5, 6, 7 and 9 are two runs and leave shown at 4, while 41
        // separate cycles leave it at 40 and add "1 more cycle".
        std::size_t runs = 0, shown = 0;
        while (shown < row.cycles.size() && runs < LISTED) {
            ++runs;
            ++shown;
            while (shown < row.cycles.size() && row.cycles[shown] == row.cycles[shown - 1] + 1) ++shown;
        }
        std::string listed = runs_text({row.cycles.begin(), row.cycles.begin() + static_cast<std::ptrdiff_t>(shown)});
        if (shown < row.cycles.size()) listed += " and " + plural(row.cycles.size() - shown, "more cycle");
        if (!row.latencies.empty()) {
            listed += "; its reads' latencies:";
            for (std::size_t k = 0; k < row.latencies.size() && k < LISTED; ++k) {
                listed += " " + std::to_string(row.latencies[k]);
            }
            if (row.latencies.size() > LISTED) listed += " and " + plural(row.latencies.size() - LISTED, "more");
        }
        html += "<tr><td>" + escaped(row.port) + "</td><td><code>" + escaped(row.signal) + "</code></td><td>" +
                escaped(listed) + "</td><td>" + strip + "</svg></td></tr>\n";
    }
    return html + "</table>\n";
}

std::string rerun(const report_failure& f) {
    return "<p>To rerun it:</p>\n<pre class=\"rerun\">" + escaped(f.rerun_command) + "</pre>\n";
}

// The section for a call that broke a rule, which has no outputs to compare, so it gives the rule,
// the stimulus, the stalls and the command.
std::string broken_section(const report_failure& f, const kernel_terms& terms, const rule_break& rule,
                           std::uint32_t seed) {
    std::string html = "<section class=\"failure broken\" data-transaction=\"" +
                       std::to_string(f.call.number) + "\">\n<h3>Transaction " +
                       std::to_string(f.call.number) + ": the circuit broke the kernel interface</h3>\n";
    // After shrinking, the rule table still describes the break in the original call, with its
    // cycle and original_n, while the stimulus below is the smaller one with n. Both sentences
    // name which is meant, so a reader does not look for the cycle in the wrong call.
    if (!f.shrink_note.empty()) {
        html += "<p>" + escaped(f.shrink_note) +
                ". The rule as the run broke it, with n = " + std::to_string(f.original_n) + ":</p>\n";
    }
    html += "<table class=\"rule\">\n<tr><th>kind</th><td>" + escaped(rule.kind) + "</td></tr>\n" +
            (rule.rule.empty() ? std::string() : "<tr><th>rule</th><td>" + escaped(rule.rule) + "</td></tr>\n") +
            "<tr><th>message</th><td>" + escaped(rule.message) +
            "</td></tr>\n<tr><th>port</th><td>" + (rule.port.empty() ? "none named" : escaped(rule.port)) +
            "</td></tr>\n<tr><th>cycle</th><td>" + std::to_string(rule.cycle) +
            "</td></tr>\n<tr><th>last " + std::string(terms.item) + " read</th><td>" +
            (rule.progress ? std::to_string(*rule.progress) : std::string("none yet")) +
            "</td></tr>\n<tr><th>seed</th><td>" + std::to_string(seed) + "</td></tr>\n</table>\n";
    html += "<p>" +
            std::string(f.shrink_note.empty() ? "Its stimulus" : "The stimulus that the repro set holds") +
            " (n = " + std::to_string(f.n) + "):</p>\n" + samples_table(f, terms) + stalls_table(f) + rerun(f);
    return html + "</section>\n";
}

// The section for a call that ran by the rules but gave other values. The chart appears if a
// charted element differs, the result's line if the return value does, and the samples,
// explanations and command follow in either case.
std::string difference_section(const report_failure& f, const kernel_terms& terms) {
    const std::string word(terms.chart_item);
    std::string html = "<section class=\"failure\" data-transaction=\"" + std::to_string(f.call.number) +
                       "\">\n<h3>Transaction " + std::to_string(f.call.number) + "</h3>\n";
    if (!f.shrink_note.empty()) html += "<p>" + escaped(f.shrink_note) + ".</p>\n";
    const std::vector<std::int32_t> bins = charted_bins(f, terms);
    // A non-empty list implies that charted_of finds an array, so the dereference below and the
    // one in bin_chart are valid.
    if (!bins.empty()) {
        const charted_array c = *charted_of(f, terms);
        // Two counts, as charted_bins may leave differing elements out: differing covers the whole
        // array, charted just the bins drawn. With a limit of 24 and 30 differing elements, the
        // text says that 24 of the 30 are charted.
        std::size_t differing = 0, charted = 0;
        for (std::size_t b = 0; b < element_count(f, c); ++b) {
            differing += element_differs(f, c, b);
        }
        for (const std::int32_t b : bins) {
            charted += element_differs(f, c, static_cast<std::size_t>(b));
        }
        html +=
            "<p>The " + word + "s that differ and their neighbours, for the stimulus shown (n = " +
            std::to_string(f.n) + ", recorded with n = " + std::to_string(f.original_n) +
            "): the C++ kernel's value and the circuit's" +
            (charted < differing ? "; " + std::to_string(charted) + " of the " + std::to_string(differing) +
                                       " differing " + word + "s charted, every one listed below"
                                 : std::string()) +
            ".</p>\n<p class=\"legend\"><span style=\"background:" + EXPECTED_COLOUR +
            "\"></span>expected (C++ kernel)<span style=\"background:" + ACTUAL_COLOUR +
            "\"></span>actual (circuit)<span style=\"background:" + DIFFERING_FILL + ";border:2px solid " +
            DIFFERING_STROKE + "\"></span>differs</p>\n" + bin_chart(f, terms, bins);
    }
    const kernel_declaration& kernel = f.call.values.kernel();
    const std::uint64_t expected_result = f.expected.result_view().word(0);
    const std::uint64_t actual_result = f.actual.result_view().word(0);
    // The return value belongs to no port, so it is matched under a default rule instead of a
    // port's. The words read above are used just when the kernel returns a value.
    if (kernel.returns_value() && !values_match(kernel.result.type, {}, expected_result, actual_result)) {
        html += "<p class=\"different end\">" + std::string(kernel.result) + ": expected " +
                show_element(kernel.result.type, expected_result) + ", actual " +
                show_element(kernel.result.type, actual_result) + " (n = " + std::to_string(f.n) + ")</p>\n";
    }
    html += samples_table(f, terms) +
            "<p>What differs, in the kernel's terms:</p>\n<pre class=\"explanation\">";
    // The lines arrive already worded; inside the pre element their spacing and line ends are
    // kept.
    for (const std::string& line : f.explanations) html += escaped(line) + "\n";
    return html + "</pre>\n" + stalls_table(f) + rerun(f) + "</section>\n";
}

// Works with three counts: failing for the whole run, listed for the rows of the table and
// failures for the calls described in full. A shorter list is announced in words, so a reader does
// not take it for the complete one.
std::string failures_section(const report_circuit& c, const kernel_terms& terms, std::uint32_t seed) {
    std::string html = "<section class=\"failures\" data-circuit=\"" + escaped(c.name) + "\">\n<h2>" +
                       escaped(c.name) + ": " + plural(c.failing, "failing transaction") +
                       "</h2>\n"
                       "<table class=\"failing\">\n<tr><th>transaction</th><th>n</th><th>first difference, "
                       "or the rule broken</th>"
                       "<th>differences</th></tr>\n";
    for (const failing_transaction& row : c.listed) {
        html += "<tr class=\"failing-row\"><td class=\"number\">" + std::to_string(row.number) +
                "</td><td class=\"number\">" + std::to_string(row.n) + "</td><td>" + escaped(row.first) +
                "</td><td" +
                (row.broke_rule ? std::string(" class=\"different\">broke the interface")
                                : " class=\"number\">" + std::to_string(row.differences)) +
                "</td></tr>\n";
    }
    html += "</table>\n";
    // With 120 failing and 50 rows listed, this says that 70 more follow.
    if (c.failing > c.listed.size()) {
        html += "<p class=\"more\">And " + plural(c.failing - c.listed.size(), "more failing transaction") +
                ": the table lists the first " + std::to_string(c.listed.size()) + ".</p>\n";
    }
    // Three described out of ten give "The first 3 in full"; when none is left out, it is "It" for
    // one and "Each" for several.
    if (!c.failures.empty()) {
        html += "<p>" +
                (c.failures.size() < c.failing
                     ? "The first " + std::to_string(c.failures.size()) + " in full"
                     : std::string(c.failures.size() == 1 ? "It" : "Each") + " in full") +
                ":</p>\n";
    }
    for (const report_failure& f : c.failures) {
        // A broken rule takes precedence: its section reads the outputs for nothing, whereas
        // difference_section compares them.
        html += f.broken ? broken_section(f, terms, *f.broken, seed) : difference_section(f, terms);
    }
    return html + "</section>\n";
}

// The transactions whose expected outputs are not what the C++ kernel computes, a line each.
std::string stale_section(const report_circuit& c) {
    std::string html = "<section class=\"stale\" data-circuit=\"" + escaped(c.name) + "\">\n<h2>" +
                       escaped(c.name) + ": " + plural(c.stale, "transaction") +
                       " whose expected outputs the C++ kernel does not compute</h2>\n"
                       "<p>The recorded outputs are stale or edited; the circuit is judged against the C++ "
                       "kernel's outputs for " + (c.stale == 1 ? "it" : "them") + ".</p>\n<pre class=\"stale\">";
    for (const std::string& line : c.stale_lines) html += escaped(line) + "\n";
    html += "</pre>\n";
    // stale counts the transactions and stale_lines holds the lines kept for them, so the
    // difference is what the page leaves out.
    if (c.stale > c.stale_lines.size()) {
        html += "<p class=\"more\">And " + plural(c.stale - c.stale_lines.size(), "more transaction") +
                ".</p>\n";
    }
    return html + "</section>\n";
}

// A failure outranks a stale recording, so a circuit with both reads "different" and its staleness
// shows in the sections above. The table cell is coloured by the same two counts, which leaves
// "equal" as the one verdict in green.
std::string verdict_of(const report_circuit& c) {
    if (c.failing == 0) return c.stale ? "recording disagrees" : "equal";
    return c.stopped_on_rule ? "broke the interface" : "different";
}

std::string summary_section(const html_report& report) {
    const report_run& run = report.run;
    const std::string item(report.terms->item);
    std::string html = "<section class=\"summary\">\n<h2>Summary</h2>\n<table class=\"facts\">\n";
    // The first pair spells out the type that the brace lists after it take. Numbers are turned
    // into text here, so the loop can escape the values alike.
    for (const auto& [name, value] :
         {std::pair<const char*, std::string>{"date", run.date},
          {"version", run.version},
          {"inputs", run.inputs},
          {"expected", run.expected},
          {"seed", std::to_string(run.seed)},
          {"read latency", plural(static_cast<std::uint64_t>(run.read_latency), "cycle")}}) {
        html += "<tr><th>" + std::string(name) + "</th><td>" + escaped(value) + "</td></tr>\n";
    }
    if (!run.waived.empty()) {
        html += "<tr><th>rules waived</th><td>" + escaped(run.waived) + "</td></tr>\n";
    }
    html +=
        "</table>\n<table class=\"circuits\">\n<tr><th>circuit</th><th>transactions</th><th>failing</th>"
        "<th>differences</th><th>verdict</th></tr>\n";
    for (const report_circuit& c : report.circuits) {
        html += "<tr><td>" + escaped(c.name) + "</td><td class=\"number\">" + std::to_string(c.transactions) +
                "</td><td class=\"number\">" + std::to_string(c.failing) + "</td><td class=\"number\">" +
                std::to_string(c.differences) + "</td><td class=\"" + (c.failing || c.stale ? "different" : "equal") +
                "\">" + verdict_of(c) + "</td></tr>\n";
    }
    html += "</table>\n<h3>Timing</h3>\n";
    const timing_profile& t = run.timing;
    // Without a finished call the means would be 0 and read as measurements, so the section closes
    // here, before the paragraph and the chart.
    if (t.calls() == 0) {
        return html + "<p class=\"timing\">No call ran to its done.</p>\n</section>\n";
    }
    // The figures per item are left out when no call had samples, and the waiting figures when the
    // profile has none. The sentence on the marks has to match what timing_chart draws, including
    // the second mark, which depends on the same waited() test.
    html += "<p class=\"timing\">Cycles from start to done of " + plural(t.calls(), "call") + ": at least " +
            std::to_string(t.min_cycles()) + ", " + fixed(t.mean_cycles(), 1) + " on average, at most " +
            std::to_string(t.max_cycles()) +
            (t.sampled() ? "; per " + item + ": at least " + fixed(t.min_per_sample(), 3) + ", " +
                               fixed(t.mean_per_sample(), 3) + " over the run, at most " +
                               fixed(t.max_per_sample(), 3)
                         : std::string()) +
            "." +
            (t.waited() ? " Of them spent waiting on the harness's stalls, per call: at least " +
                              std::to_string(t.min_waited()) + ", " + fixed(t.mean_waited(), 1) +
                              " on average, at most " + std::to_string(t.max_waited()) +
                              (t.sampled() ? "; the circuit's own cycles per " + item + ": at least " +
                                                 fixed(t.min_own_per_sample(), 3) + ", " +
                                                 fixed(t.mean_own_per_sample(), 3) + " over the run, at most " +
                                                 fixed(t.max_own_per_sample(), 3)
                                           : std::string()) +
                              "."
                        : std::string()) +
            " Each mark spans the fewest to the most cycles of the calls of that n" +
            (t.waited() ? std::string(" (beside it in orange, of their own)") : std::string()) +
            "; the dashed line is one cycle per " + item + ".</p>\n";
    return html + timing_chart(t, item) + "</section>\n";
}

std::string coverage_section(const html_report& report) {
    // The heading's count and the yes or no of each row both come from covered(), so they cannot
    // disagree.
    const std::size_t met = static_cast<std::size_t>(std::count_if(
        report.coverage.begin(), report.coverage.end(), [](const coverage_point& p) { return p.covered(); }));
    // A details element stays folded until it is opened, so the summary line has to make sense
    // alone.
    std::string html = "<section class=\"coverage\">\n<h2>Coverage of the inputs</h2>\n<details>\n<summary>" +
                       std::to_string(met) + " of " + plural(report.coverage.size(), "goal") + " met over " +
                       plural(report.coverage_calls, "call") +
                       ", as <code>vectors coverage</code> counts them</summary>\n"
                       "<table>\n<tr><th>point</th><th>hits</th><th>goal</th><th>met</th></tr>\n";
    for (const coverage_point& p : report.coverage) {
        html += "<tr><td>" + std::string(p.name) + "</td><td class=\"number\">" + std::to_string(p.hits) +
                "</td><td class=\"number\">" + std::to_string(p.goal) + "</td><td class=\"" +
                (p.covered() ? "equal\">yes" : "missed\">no") + "</td></tr>\n";
    }
    return html + "</table>\n</details>\n</section>\n";
}

std::string code_coverage_section(const report_code_coverage& c) {
    std::string html = "<section class=\"code-coverage\">\n<h2>Coverage of the circuit</h2>\n<details>\n<summary>" +
                       escaped(c.summary) + ", as <code>verilator_coverage</code> counts them</summary>\n";
    // The table is dropped when there is nothing to list, while the summary line stays; more
    // counts the lines beyond the ones listed.
    if (!c.never_reached.empty()) {
        html += "<table>\n<tr><th>never reached</th><th>source</th></tr>\n";
        for (const report_code_coverage::line& l : c.never_reached) {
            html += "<tr><td>" + escaped(l.file) + ":" + std::to_string(l.number) + "</td><td><code>" +
                    escaped(l.text) + "</code></td></tr>\n";
        }
        html += "</table>\n";
    }
    if (c.more != 0) html += "<p>and " + plural(c.more, "line") + " more.</p>\n";
    return html + "</details>\n</section>\n";
}

}  // namespace

// Picks the elements to chart, differing ones first and their neighbours with the room left. If 3
// and 9 differ and the limit is 5, the set grows from 3 and 9 by 2, 4 and 8, and 10 no longer
// fits.
std::vector<std::int32_t> charted_bins(const report_failure& f, const kernel_terms& terms, std::size_t limit) {
    const std::optional<charted_array> c = charted_of(f, terms);
    if (!c) return {};
    std::vector<std::int32_t> differing;
    for (std::size_t b = 0; b < element_count(f, *c); ++b) {
        if (element_differs(f, *c, b)) differing.push_back(static_cast<std::int32_t>(b));
    }
    // A set merges a neighbour shared by two elements, such as 4 between 3 and 5, and keeps the
    // ascending order by which bin_chart finds its gaps.
    std::set<std::int32_t> bins;
    for (const std::int32_t b : differing) {
        if (bins.size() == limit) break;
        bins.insert(b);
    }
    // A copy, because the loop below inserts into bins: walking the set itself would reach the
    // neighbours just added and go on to theirs.
    const std::vector<std::int32_t> charted(bins.begin(), bins.end());
    // This is -1 for an empty array, but then nothing differs and the loop below does not run.
    const auto last = static_cast<std::int32_t>(element_count(f, *c)) - 1;
    for (const std::int32_t b : charted) {
        for (const std::int32_t neighbour : {b - 1, b + 1}) {
            if (bins.size() < limit && neighbour >= 0 && neighbour <= last) bins.insert(neighbour);
        }
    }
    return {bins.begin(), bins.end()};
}

// Puts the page together from top to bottom. report.terms is dereferenced, so it must be set
// before the call.
std::string render_html(const html_report& report) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       escaped(report.title) + "</title>\n<style>\n" + STYLE +
                       "</style>\n</head>\n<body>\n<h1>" + escaped(report.title) + "</h1>\n";
    // One line per circuit. With no failure but stale transactions the word "equal" is withheld
    // and the stale count stands alone; with both, the two parts are joined by a semicolon.
    for (const report_circuit& c : report.circuits) {
        html +=
            "<p class=\"verdict\">" + escaped(c.name) + ": " + plural(c.transactions, "transaction") + ", " +
            (c.failing == 0 && c.stale != 0 ? std::string()
             : c.failing == 0
                 ? std::string("<span class=\"equal\">equal</span>")
                 : "<span class=\"different\">" + std::to_string(c.failing) + " failing</span>" +
                       (c.stopped_on_rule ? ": the run stopped where the circuit broke the kernel interface"
                                          : " (" + plural(c.differences, "difference") + ")")) +
            (c.stale == 0 ? std::string()
                          : std::string(c.failing ? "; " : "") + "<span class=\"different\">" +
                                plural(c.stale, "transaction") +
                                " whose expected outputs the C++ kernel does not compute</span>") +
            ".</p>\n";
    }
    // A second loop, so that the verdicts of the circuits stand together above the details of the
    // first one.
    for (const report_circuit& c : report.circuits) {
        if (c.stale) html += stale_section(c);
        if (c.failing) html += failures_section(c, *report.terms, report.run.seed);
    }
    html += summary_section(report);
    // Input coverage without points and code coverage that was not gathered leave no empty section
    // behind.
    if (!report.coverage.empty()) html += coverage_section(report);
    if (report.code_coverage) html += code_coverage_section(*report.code_coverage);
    return html + "</body>\n</html>\n";
}
