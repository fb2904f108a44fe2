#include <iostream>

#include "standin.h"

namespace standin {

// Prints ORBIQUILL_STANDIN_NVIDIA_SMI_OUTPUT as it stands and ends with ORBIQUILL_STANDIN_NVIDIA_SMI_EXIT (0 unless
// set), whatever the arguments.
void run_nvidia_smi(Call call) {
    call.misbehave();
    std::cout << variable("ORBIQUILL_STANDIN_NVIDIA_SMI_OUTPUT") << std::flush;
    const auto status = variable("ORBIQUILL_STANDIN_NVIDIA_SMI_EXIT");
    throw Exit{status.empty() ? 0 : std::stoi(status)};
}

}  // namespace standin
