// Derives a task's progress from micromamba's output.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbiquill::executor {

// The fraction of the whole task that a line stands for, by the phase that it names and its percentage or count.
std::optional<double> parse_micromamba_progress(std::string_view line);

// The ratio of a count written "3/10" or "3 of 10".
std::optional<double> parse_count_of_total(std::string_view line);

// Keeps the progress of one step rising.
class ProgressHighWaterMark {
public:
    // True when the fraction, in whole ten-thousandths, is above all earlier ones.
    bool raise(double fraction);

private:
    std::int64_t ten_thousandths_ = 200;
};

}  // namespace orbiquill::executor
