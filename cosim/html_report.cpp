/*
 * Builds the report page as one string, front to back. render_html() writes the summary and
 * coverage tables, then a section for each failure a circuit kept; a section asks chart() for the
 * SVG, and chart() draws the bins that charted_bins() picks. Nothing is shared between calls, so
 * the page depends on the report alone. Free text such as titles, notes and commands is escaped on
 * its way in, while numbers go in directly.
 */
#include "cosim/html_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "calls/junit.h"
#include "calls/text.h"

namespace {

std::string xml_escaped(const std::string& text) {
    std::string out;
    append_xml_text(out, text, false);
    return out;
}

// A length for the SVG, rounded to one decimal: 84 gives "84.0".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

constexpr const char* STYLE = R"(body { font-family: sans-serif; margin: 2em; color: #222; background: #fff; }
h1 { font-size: 1.5em; } h2 { font-size: 1.25em; margin-top: 2em; } h3 { font-size: 1.1em; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; }
td.number { text-align: right; font-family: monospace; }
.equal { color: #1a7f37; font-weight: bold; } .different, .missed { color: #c00000; font-weight: bold; }
pre { background: #f4f4f4; padding: 0.6em; white-space: pre-wrap; }
.legend span { display: inline-block; width: 1em; height: 1em; vertical-align: middle; margin: 0 0.3em 0 1em; }
)";

constexpr const char* EXPECTED_COLOUR = "#3b6fc4";
constexpr const char* ACTUAL_COLOUR = "#f0a030";
constexpr const char* DIFFERING_FILL = "#ffd0d0";
constexpr const char* DIFFERING_STROKE = "#e00000";

// Draws two bars for each charted bin around a shared zero line, all on one scale, so heights
// compare across bins. Elements are appended back to front, since SVG paints later ones over
// earlier ones.
std::string chart(const report_failure& f) {
    const std::vector<std::int32_t> bins = charted_bins(f);
    const auto value = [](const kernel_outputs& o, std::int32_t b) {
        return static_cast<double>(o.hist[static_cast<std::size_t>(b)]);
    };
    // Starts at 1 so that bins that are all 0 don't divide by 0 below. Taken as doubles, the
    // magnitudes can't overflow, not even for INT32_MIN.
    double largest = 1;
    for (const std::int32_t b : bins) {
        largest = std::max({largest, std::abs(value(f.expected, b)), std::abs(value(f.actual, b))});
    }
    // Each bin gets a slot 64 wide with bars at 10 to 30 and 34 to 54. Bars reach at most 110
    // above or below the zero line at y = 130, which leaves 60 under them for labels: 300 in
    // height. Three bins make 212 in width; no bins still count as one, for 84.
    const double group = 64, bar = 20, half = 110, top = 20, left = 10;
    const double zero = top + half;
    const double width = left * 2 + group * static_cast<double>(std::max<std::size_t>(bins.size(), 1));
    const double height = zero + half + 60;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"bins\" width=\"" + number(width) +
                      "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " +
                      number(height) + "\">\n";
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const std::int32_t b = bins[k];
        const double x = left + group * static_cast<double>(k);
        const bool differs =
            f.expected.hist[static_cast<std::size_t>(b)] != f.actual.hist[static_cast<std::size_t>(b)];
        // Goes in before the bars so as to lie behind them; it spans y = 10 to 250, 10 past the
        // longest bar either way.
        if (differs) {
            svg += "<rect class=\"differing\" data-bin=\"" + std::to_string(b) + "\" x=\"" + number(x + 2) +
                   "\" y=\"" + number(top - 10) + "\" width=\"" + number(group - 4) + "\" height=\"" +
                   number(2 * half + 20) + "\" fill=\"" + DIFFERING_FILL + "\" stroke=\"" + DIFFERING_STROKE +
                   "\" stroke-width=\"3\"/>\n";
        }
        for (const auto& [cls, colour, offset, outputs] :
             {std::tuple{"expected", EXPECTED_COLOUR, 10.0, &f.expected},
              std::tuple{"actual", ACTUAL_COLOUR, 34.0, &f.actual}}) {
            const double v = value(*outputs, b);
            // With a largest of 100, 50 makes a bar of 55 and -100 one of 110. A bar is at least 1
            // high, so that a 0 or a tiny value still shows and its title can be hovered.
            const double h = std::max(std::abs(v) / largest * half, 1.0);
            // y is the rect's top edge, so a positive bar starts h above zero and a negative one
            // hangs from it.
            svg += "<rect class=\"" + std::string(cls) + "\" data-bin=\"" + std::to_string(b) + "\" x=\"" +
                   number(x + offset) + "\" y=\"" + number(v >= 0 ? zero - h : zero) + "\" width=\"" +
                   number(bar) + "\" height=\"" + number(h) + "\" fill=\"" + colour + "\"><title>bin " +
                   std::to_string(b) + ", " + cls + " " + std::to_string(static_cast<std::int64_t>(v)) +
                   "</title></rect>\n";
        }
        // Baseline at y = 264, clear of the longest negative bar; the two values of a differing
        // bin come below it, at 278 and 290.
        svg += std::string("<text class=\"") + (differs ? "differing-label" : "label") + "\" x=\"" +
               number(x + group / 2) + "\" y=\"" + number(zero + half + 24) +
               "\" text-anchor=\"middle\" font-size=\"11\" fill=\"" + (differs ? DIFFERING_STROKE : "#555") +
               "\"" + (differs ? " font-weight=\"bold\"" : "") + ">bin " + std::to_string(b) + "</text>\n";
        if (differs) {
            // Both values under the label: a person reads the difference without hovering.
            for (const auto& [colour, line, outputs] : {std::tuple{EXPECTED_COLOUR, 38.0, &f.expected},
                                                        std::tuple{ACTUAL_COLOUR, 50.0, &f.actual}}) {
                svg += "<text class=\"value\" x=\"" + number(x + group / 2) + "\" y=\"" +
                       number(zero + half + line) + "\" text-anchor=\"middle\" font-size=\"9\" fill=\"" +
                       colour + "\">" + std::to_string(outputs->hist[static_cast<std::size_t>(b)]) +
                       "</text>\n";
            }
        }
    }
    // Last, so that the zero line runs over the bars.
    svg += "<line x1=\"" + number(left) + "\" y1=\"" + number(zero) + "\" x2=\"" + number(width - left) +
           "\" y2=\"" + number(zero) + "\" stroke=\"#222\" stroke-width=\"1\"/>\n</svg>\n";
    return svg;
}

std::string failure_section(const report_failure& f) {
    std::string html = "<h3>Transaction " + std::to_string(f.call.number) + "</h3>\n";
    if (!f.shrink_note.empty()) html += "<p>" + xml_escaped(f.shrink_note) + ".</p>\n";
    html += "<p>Bins of the stimulus shown (n = " + std::to_string(f.call.n) +
            ", recorded with n = " + std::to_string(f.original_n) +
            "): the C++ kernel's result and the circuit's; the bins that differ are marked.</p>\n"
            "<p class=\"legend\"><span style=\"background:" +
            std::string(EXPECTED_COLOUR) +
            "\"></span>expected (C++ kernel)<span style=\"background:" + ACTUAL_COLOUR +
            "\"></span>actual (circuit)<span style=\"background:" + DIFFERING_FILL + ";border:2px solid " +
            DIFFERING_STROKE + "\"></span>differs</p>\n";
    html += chart(f);
    // The chart covers hist alone, so a difference in end gets its own line.
    if (f.expected.end != f.actual.end) {
        html += "<p class=\"different\">end: expected " + std::to_string(f.expected.end) + ", actual " +
                std::to_string(f.actual.end) + "</p>\n";
    }
    html += "<table>\n<tr><th>sample</th><th>feature (bin)</th><th>weight</th></tr>\n";
    // Shows 16 samples at most, the rest as a count: n = 20 gives 16 rows and "(4 more samples)".
    // An n of 0 or less gives no rows.
    for (std::int32_t i = 0; i < std::min(f.call.n, 16); ++i) {
        const auto at = static_cast<std::size_t>(i);
        html += "<tr><td class=\"number\">" + std::to_string(i) + "</td><td class=\"number\">" +
                std::to_string(f.call.feature[at]) + "</td><td class=\"number\">" +
                std::to_string(f.call.weight[at]) + "</td></tr>\n";
    }
    html += "</table>\n";
    if (f.call.n > 16) html += "<p>(" + std::to_string(f.call.n - 16) + " more samples)</p>\n";
    html += "<p>What differs, in the kernel's terms:</p>\n<pre>";
    for (const std::string& line : f.explanations) html += xml_escaped(line) + "\n";
    html += "</pre>\n<p>To rerun it:</p>\n<pre>" + xml_escaped(f.rerun_command) + "</pre>\n";
    return html;
}

}  // namespace

// Collects both groups in sets, which drop repeats and keep bins in increasing order, then lists
// differing bins before merely named ones so that the limit cuts the latter first.
std::vector<std::int32_t> charted_bins(const report_failure& f, std::size_t limit) {
    std::set<std::int32_t> differing, named;
    for (std::int32_t b = 0; b < SAMPLE_COUNT; ++b) {
        const auto at = static_cast<std::size_t>(b);
        if (f.expected.hist[at] != f.actual.hist[at]) differing.insert(b);
    }
    // The clamp keeps an n outside the array from reading past feature.
    for (std::int32_t i = 0; i < std::clamp(f.call.n, 0, SAMPLE_COUNT); ++i) {
        // chart() uses these as indexes into hist, so each must be a bin of it.
        named.insert(f.call.feature[static_cast<std::size_t>(i)]);
    }
    std::vector<std::int32_t> bins(differing.begin(), differing.end());
    for (const std::int32_t b : named) {
        if (!differing.count(b)) bins.push_back(b);
    }
    // With a limit of 40, 38 differing bins and 5 others named, this keeps the 38 and the lowest 2
    // of the others. Sorting comes after the cut; before it, the highest bins would go, differing
    // or not.
    bins.resize(std::min(bins.size(), limit));
    std::sort(bins.begin(), bins.end());
    return bins;
}

std::string render_html(const html_report& report) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       xml_escaped(report.title) + "</title>\n<style>\n" + STYLE +
                       "</style>\n</head>\n<body>\n<h1>" + xml_escaped(report.title) + "</h1>\n";
    html += "<h2>Summary</h2>\n<p>Inputs: " + xml_escaped(report.inputs) +
            "</p>\n<table>\n<tr><th>circuit</th><th>transactions</th><th>failing</th><th>differences</th>"
            "<th>verdict</th></tr>\n";
    for (const report_circuit& c : report.circuits) {
        html += "<tr><td>" + xml_escaped(c.name) + "</td><td class=\"number\">" +
                std::to_string(c.transactions) + "</td><td class=\"number\">" + std::to_string(c.failing) +
                "</td><td class=\"number\">" + std::to_string(c.differences) + "</td><td class=\"" +
                (c.failing ? "different" : "equal") + "\">" + (c.failing ? "different" : "equal") +
                "</td></tr>\n";
    }
    html += "</table>\n";
    if (!report.coverage.empty()) {
        html += "<h2>Coverage of the inputs</h2>\n<p>" + plural(report.coverage_calls, "call") +
                "; points as <code>vectors coverage</code> counts them.</p>\n"
                "<table>\n<tr><th>point</th><th>hits</th><th>goal</th><th>covered</th></tr>\n";
        for (const coverage_point& p : report.coverage) {
            html += "<tr><td>" + std::string(p.name) + "</td><td class=\"number\">" + std::to_string(p.hits) +
                    "</td><td class=\"number\">" + std::to_string(p.goal) + "</td><td class=\"" +
                    (p.covered() ? "equal\">yes" : "missed\">no") + "</td></tr>\n";
        }
        html += "</table>\n";
    }
    for (const report_circuit& c : report.circuits) {
        if (c.failures.empty()) continue;
        html += "<h2>" + xml_escaped(c.name) + ": failing transactions</h2>\n";
        // failing counts every failing transaction, failures holds those kept for the page: 3 kept
        // of 12 reads "The first 3 of 12."
        if (c.failures.size() < c.failing) {
            html += "<p>The first " + std::to_string(c.failures.size()) + " of " + std::to_string(c.failing) +
                    ".</p>\n";
        }
        for (const report_failure& f : c.failures) html += failure_section(f);
    }
    return html + "</body>\n</html>\n";
}
