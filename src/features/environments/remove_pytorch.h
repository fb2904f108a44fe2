// The PyTorch packages that conda may have left in an environment's conda-meta: finding them, adding them to an
// edit's removals and checking that none is left. Also the two readers of conda-meta records that others use.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "util/files.h"

namespace orbiquill::cuda {

inline constexpr std::string_view kRemovePytorchLogTarget = "remove_pytorch";

inline constexpr std::array<std::string_view, 6> PYTORCH_CONDA_FAMILY{"pytorch", "pytorch-cuda", "pytorch-mutex",
                                                                      "cpuonly", "pytorch-cpu",  "pytorch-gpu"};

struct CondaRecordStem {
    std::string name;
    std::string version;
    std::string build;

    bool operator==(const CondaRecordStem&) const = default;
};

// <name>-<version>-<build>, split at the last two "-"; the version begins with a digit.
std::optional<CondaRecordStem> split_conda_record_stem(std::string_view stem);

// The record's "name" in lower case, else the name part of its file name.
std::optional<std::string> read_conda_record_name(const fs::path& record);

// The family's names recorded in the prefix's conda-meta, in family order.
std::vector<std::string> find_pytorch_conda_records(const fs::path& prefix);

bool has_conda_record(const fs::path& conda_meta, std::string_view name);

// Appends the family's records that the prefix holds and `removals` lacks (letter case ignored).
void add_pytorch_conda_removals(std::vector<std::string>& removals, const fs::path& prefix, bool wanted);

// "卸载 PyTorch 后仍残留: {}" while a family record is left.
[[nodiscard]] Result<> ensure_no_pytorch_conda_records(const fs::path& prefix);

}  // namespace orbiquill::cuda
