// The HTML report: a self-contained page whose charts mark the differing bins, rendered by a real
// browser (headless Chromium) when one is installed.

#include "cosim/html_report.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A failing transaction as the broken circuit leaves it: samples 0 and 1 on bin 7 (sample 1 read
// the bin before sample 0's write landed), sample 2 on bin 3, samples 3 and 4 on bin 12.
report_failure broken_failure() {
    report_failure f;
    f.call.number = 4;
    f.call.n = 5;
    f.original_n = 417;
    // Bin 7 ends at 100 + 5 + 2 = 107, bin 12 at -30 + 9 + 1 = -20 and bin 3 at 40 - 4 = 36. The
    // tests below rely on these bins, so a change here must be carried through to the actual
    // values, the explanation strings and the expected sets.
    const std::vector<std::int32_t> feature = {7, 7, 3, 12, 12}, weight = {5, 2, -4, 9, 1};
    std::copy(feature.begin(), feature.end(), f.call.feature.begin());
    std::copy(weight.begin(), weight.end(), f.call.weight.begin());
    f.call.hist[7] = 100, f.call.hist[12] = -30, f.call.hist[3] = 40;
    // Computed from the call, so the samples, n and starting histogram must already be filled in.
    f.expected = expected_outputs(f.call);
    // Starting from a copy means that only the two bins patched next differ; bin 3 stays equal in
    // both.
    f.actual = f.expected;
    f.actual.hist[7] = 102;  // 100 + 2: sample 0's weight lost
    f.actual.hist[12] = -29;
    // Fixed text, not derived from the histograms. The markup characters ending the second string
    // let the page test see that explanations are escaped.
    f.explanations = {"transaction 4, bin 7: expected 107 (0x0000006b), actual 102 (0x00000066); ...",
                      "transaction 4, bin 12: expected -20 (0xffffffffffffffec), actual -29 <&>"};
    f.shrink_note = "shrunk transaction 4 from n = 417 to n = 5";
    f.rerun_command = "build/cosim/cosim_broken --inputs repro/INPUT_VECTORS --expected repro/C_OUT";
    return f;
}

html_report report_of(const report_failure& f) {
    html_report r;
    r.title = "co-simulation of INPUT_VECTORS";
    r.inputs = "../INPUT_VECTORS";
    r.circuits.push_back({"cosim", 5, 0, 0, {}});
    r.circuits.push_back({"cosim_broken", 5, 1, 2, {f}});
    // Counts the failing call alone, which makes the coverage figures on the page predictable.
    coverage_counter counter;
    counter.add(f.call);
    r.coverage_calls = counter.calls();
    r.coverage = counter.points();
    return r;
}

// The data-bin values of the SVG rects of a class in a page or a DOM.
std::set<int> bins_of_class(const std::string& page, const std::string& cls) {
    std::set<int> bins;
    // Matches the exact attribute order and double quotes, so a renderer that writes data-bin
    // before class, or puts another attribute between them, yields an empty set. The class name
    // goes into the pattern unescaped and must hold no regex metacharacters.
    const std::regex rect("<rect class=\"" + cls + "\" data-bin=\"(\\d+)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), rect); it != std::sregex_iterator(); ++it) {
        bins.insert(std::stoi((*it)[1]));
    }
    return bins;
}

TEST(HtmlReport, SelfContainedWithTheDifferingBinsMarked) {
    const report_failure f = broken_failure();
    const std::string page = render_html(report_of(f));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
    for (const char* outside : {"<script", "src=", "href=", "@import", "url("}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    // The only URL is the SVG namespace, which is a name, not a fetch.
    EXPECT_EQ(std::regex_replace(page, std::regex("xmlns=\"http://www.w3.org/2000/svg\""), "").find("http"),
              std::string::npos);
    EXPECT_EQ(bins_of_class(page, "differing"), (std::set<int>{7, 12}));
    // Bin 3 is charted because sample 2 falls on it, yet it is absent from the differing set.
    EXPECT_EQ(bins_of_class(page, "expected"), (std::set<int>{3, 7, 12}));
    EXPECT_EQ(bins_of_class(page, "actual"), (std::set<int>{3, 7, 12}));
    EXPECT_NE(page.find("font-weight=\"bold\">bin 12</text>"), std::string::npos);
    EXPECT_NE(page.find("actual -29 &lt;&amp;&gt;"), std::string::npos);  // escaped
    // The two are samples 0 and 1 on bin 7 and samples 3 and 4 on bin 12, each pair one sample
    // apart.
    EXPECT_NE(page.find("<td>same_bin_distance_1</td><td class=\"number\">2</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>cosim_broken</td><td class=\"number\">5</td><td class=\"number\">1</td>"),
              std::string::npos);
    EXPECT_NE(page.find(f.rerun_command), std::string::npos);
    EXPECT_NE(page.find("shrunk transaction 4 from n = 417 to n = 5"), std::string::npos);
}

TEST(HtmlReport, ChartKeepsTheDifferingBinsWhenTooManyAreNamed) {
    report_failure f = broken_failure();
    f.call.n = 1000;
    // The samples now name 996 bins (3 and 5 to 999), far over the limit of 10. The expected
    // outputs are not recomputed, so the differing bins are still just those patched by hand.
    for (std::int32_t i = 5; i < 1000; ++i) f.call.feature[static_cast<std::size_t>(i)] = i;
    // Bin 999 is the telling one: keeping merely the ten lowest named bins (3, 5 to 13) would
    // retain 7 and 12 but lose it.
    f.actual.hist[999] += 1;
    const std::vector<std::int32_t> bins = charted_bins(f, 10);
    EXPECT_EQ(bins.size(), 10u);
    for (const std::int32_t b : {7, 12, 999}) {
        EXPECT_NE(std::find(bins.begin(), bins.end(), b), bins.end()) << b;
    }
    EXPECT_TRUE(std::is_sorted(bins.begin(), bins.end()));
}

// An 8-bit RGB or RGBA PNG, non-interlaced, as Chromium writes screenshots.
struct image {
    std::uint32_t width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;  // rows of width * channels bytes
};

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    // The cast stops a char of 0x80 or more from being sign-extended and overwriting the higher
    // bytes. Bytes 00 00 03 84 give 900. Four bytes must be present from the given position.
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<std::uint8_t>(bytes[at + k]);
    return v;
}

// Walks the chunks to collect the header and compressed data, inflates them in one go, then undoes
// each row's filter. The checks are EXPECT because ASSERT needs a function returning void, so
// decoding carries on after a failed one.
image decode_png(const std::string& file) {
    image img;
    std::string compressed;
    EXPECT_EQ(file.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC; the length counts the
    // data alone.
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::uint32_t length = big_endian(file, at);
        const std::string type = file.substr(at + 4, 4);
        const std::size_t data = at + 8;
        if (type == "IHDR") {
            img.width = big_endian(file, data);
            img.height = big_endian(file, data + 4);
            EXPECT_EQ(file[data + 8], 8) << "bit depth";
            const int colour = file[data + 9];
            EXPECT_TRUE(colour == 2 || colour == 6) << "colour type " << colour;
            img.channels = colour == 6 ? 4 : 3;
            EXPECT_EQ(file[data + 12], 0) << "interlaced";
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of one zlib stream, so they must be joined in file order
            // before inflating.
            compressed += file.substr(data, length);
        }
        // Steps over the data and the CRC, which is not checked.
        at = data + length + 4;
    }
    const std::size_t stride = img.width * img.channels;
    // Each row has one filter byte ahead of its pixels: 900 RGB pixels take 2700 + 1 bytes.
    std::vector<std::uint8_t> raw(img.height * (stride + 1));
    // Holds the buffer's capacity going in and the inflated length coming out.
    uLongf size = raw.size();
    EXPECT_EQ(
        uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
        Z_OK);
    img.pixels.resize(img.height * stride);
    for (std::size_t y = 0; y < img.height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* out = &img.pixels[y * stride];
        const std::uint8_t* up = y ? &img.pixels[(y - 1) * stride] : nullptr;
        for (std::size_t x = 0; x < stride; ++x) {
            // The neighbours are bytes already decoded: a is the same channel one pixel left, b
            // the byte above, c the one above and left. Those outside the image count as 0.
            const int a = x >= img.channels ? out[x - img.channels] : 0;
            const int b = up ? up[x] : 0;
            const int c = up && x >= img.channels ? up[x - img.channels] : 0;
            int predictor = 0;
            // Filter 0 matches no case and keeps the predictor at 0, which copies the byte
            // unchanged.
            switch (filter) {
                case 1:
                    predictor = a;
                    break;
                case 2:
                    predictor = b;
                    break;
                case 3:
                    // The sum is taken in int, so 200 and 100 average to 150 rather than wrapping
                    // at 256 first.
                    predictor = (a + b) / 2;
                    break;
                case 4: {
                    // Paeth picks the neighbour nearest to a + b - c. With a = 10, b = 20, c = 10,
                    // p is 20 and b wins. Ties must go to a, then b, then c, or the rows decode
                    // differently from how they were encoded.
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
            }
            // Addition is modulo 256: 250 + 10 gives 4.
            out[x] = static_cast<std::uint8_t>(in[x] + predictor);
        }
    }
    return img;
}

// Pixels of exactly one colour.
std::size_t count_colour(const image& img, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::size_t count = 0;
    // Steps by whole pixels and ignores any alpha. An image with no pixels ends the loop at once,
    // even with channels at 0.
    for (std::size_t p = 0; p + 2 < img.pixels.size(); p += img.channels) {
        count += img.pixels[p] == r && img.pixels[p + 1] == g && img.pixels[p + 2] == b;
    }
    return count;
}

TEST(HtmlReportInABrowser, RendersTheChartWithItsMarks) {
    if (std::string(CHROMIUM).empty()) {
        GTEST_SKIP() << "chromium is not installed (apt-get install chromium): the page is not rendered";
    }
    temp_dir dir;
    const report_failure f = broken_failure();
    write_file(dir / "report.html", render_html(report_of(f)));
    const std::string url = "file://" + (dir / "report.html").string();
    // Shared by both runs below. The profile lives in the temporary directory, apart from the
    // user's own, and the window width is the image width asserted later.
    const std::vector<std::string> browser = {CHROMIUM,
                                              "--headless",
                                              "--no-sandbox",
                                              "--disable-gpu",
                                              "--no-first-run",
                                              "--hide-scrollbars",
                                              "--user-data-dir=" + (dir / "profile").string(),
                                              "--window-size=900,1800"};
    std::vector<std::string> shot = browser;
    shot.insert(shot.end(), {"--screenshot=" + (dir / "page.png").string(), url});
    const run_result rendered = run(shot);
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    const image img = decode_png(read_file(dir / "page.png"));
    ASSERT_EQ(img.width, 900u);
    ASSERT_GT(img.height, 0u);
    const std::size_t pixels = img.width * img.height;
    const std::size_t white = count_colour(img, 255, 255, 255);
    // At 900 by 1800, at least 32,400 pixels must be something other than white.
    EXPECT_LT(white, pixels * 98 / 100) << "the page rendered blank";
    // These colours must match the renderer's exactly. Blended edge pixels do not count, so the
    // thresholds ask only for some solid area.
    EXPECT_GT(count_colour(img, 0x3b, 0x6f, 0xc4), 200u) << "no expected bars";
    EXPECT_GT(count_colour(img, 0xf0, 0xa0, 0x30), 200u) << "no actual bars";
    EXPECT_GT(count_colour(img, 0xe0, 0x00, 0x00), 200u) << "no marked bins";
    EXPECT_GT(count_colour(img, 0xff, 0xd0, 0xd0), 2000u) << "no marked bins";

    // The SVG elements as the browser built them from the page.
    std::vector<std::string> dump = browser;
    dump.insert(dump.end(), {"--dump-dom", url});
    const run_result dom = run(dump);
    ASSERT_EQ(dom.exit_code, 0) << dom.err;
    std::set<int> differing;
    // Derives the set from the histograms, across every bin, so the marks in the browser's DOM are
    // checked against the data itself.
    for (int b = 0; b < SAMPLE_COUNT; ++b) {
        if (f.expected.hist[static_cast<std::size_t>(b)] != f.actual.hist[static_cast<std::size_t>(b)]) {
            differing.insert(b);
        }
    }
    EXPECT_EQ(bins_of_class(dom.out, "differing"), differing);
    EXPECT_NE(dom.out.find("<svg"), std::string::npos);
}

}  // namespace
