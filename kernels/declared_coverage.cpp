/*
 * Wraps a kernel's own coverage counter and adds two points for each array that the declaration
 * marks as written. A call goes first to the wrapped counter, then through the kernel's function,
 * and the end elements of the written arrays are compared before and after. The wrapped counter's
 * points come first in the result.
 */
#include "kernels/declared_coverage.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

class declared_counter final : public kernel_coverage {
public:
    declared_counter(const kernel_declaration& kernel, std::unique_ptr<kernel_coverage> own)
        : kernel_(kernel), own_(std::move(own)) {
        for (std::size_t p = 0; p < kernel.ports.size(); ++p) {
            const kernel_port& port = kernel.ports[p];
            if (port.shape == port_shape::array && port.written()) written_.push_back(p);
        }
        first_hits_.assign(written_.size(), 0);
        last_hits_.assign(written_.size(), 0);
    }

    void add(const kernel_values& call) override {
        own_->add(call);
        kernel_values after = call;
        kernel_.compute(after);
        for (std::size_t w = 0; w < written_.size(); ++w) {
            const std::size_t p = written_[w];
            const bool read = kernel_.ports[p].read();
            const port_view before = call.view(p), now = after.view(p);
            // An array that is written but not read is compared with 0 instead of its earlier
            // content: a result of 0 does not count there, while an inout element going from 5 to
            // 0 does.
            const auto changed = [&](std::size_t i) { return now.word(i) != (read ? before.word(i) : 0); };
            first_hits_[w] += changed(0);
            // In an array of one element this is element 0 again, so both points count alike.
            last_hits_[w] += changed(now.size - 1);
        }
    }

    std::vector<coverage_point> points() const override {
        std::vector<coverage_point> points = own_->points();
        for (std::size_t w = 0; w < written_.size(); ++w) {
            const std::string name(kernel_.ports[written_[w]].name);
            points.push_back({name + "_first_changed", first_hits_[w], 1});
            points.push_back({name + "_last_changed", last_hits_[w], 1});
        }
        return points;
    }

private:
    // Held by reference, so the declaration must outlive this counter.
    const kernel_declaration& kernel_;
    std::unique_ptr<kernel_coverage> own_;
    std::vector<std::size_t> written_;  // the written arrays' positions, in call order
    std::vector<std::uint64_t> first_hits_, last_hits_;  // as written_
};

}  // namespace

std::unique_ptr<kernel_coverage> with_declared_points(const kernel_declaration& kernel,
                                                      std::unique_ptr<kernel_coverage> own) {
    return std::make_unique<declared_counter>(kernel, std::move(own));
}
