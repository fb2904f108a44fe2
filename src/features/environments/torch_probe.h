// The two scripts that prove which build of torch an environment's Python imports. Exit 0: the expected build works;
// 2: the other build is installed; 3 (CUDA only): a CUDA build whose runtime is unusable.
#pragma once

#include <string_view>

namespace orbiquill::cuda {

inline constexpr std::string_view kCpuTorchProbe =
    "import sys\n"
    "import torch\n"
    "cuda = torch.version.cuda\n"
    "print(\"torch\", torch.__version__, \"cuda\", cuda)\n"
    "if cuda:\n"
    "    sys.stderr.write(\"期望 CPU 构建，但 torch.version.cuda 不为 None\\n\")\n"
    "    sys.exit(2)\n"
    "x = torch.randn(64, 64)\n"
    "y = x @ x\n"
    "print(\"cpu_ok\", tuple(y.shape))";

inline constexpr std::string_view kCudaTorchProbe =
    "import sys\n"
    "import torch\n"
    "cuda = torch.version.cuda\n"
    "print(\"torch\", torch.__version__, \"cuda\", cuda)\n"
    "if not cuda:\n"
    "    sys.stderr.write(\"PyTorch 仍是 CPU 构建（torch.version.cuda is None）\\n\")\n"
    "    sys.exit(2)\n"
    "if not torch.cuda.is_available():\n"
    "    sys.stderr.write(\"已安装 CUDA 构建，但运行时不可用。请检查 NVIDIA 驱动。\\n\")\n"
    "    sys.exit(3)\n"
    "print(\"cuda_ok\", torch.cuda.get_device_name(0))";

}  // namespace orbiquill::cuda
