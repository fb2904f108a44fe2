// A loopback package index with pip's simple pages, and the PyTorch wheel host with torch 2.5.1+cpu under /whl/cpu
// and 2.5.1+cu124 under /whl/cu124. While it lives, the application's pip steps use it.
#pragma once

#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace orbiquill::test {

class PackageIndexServer : public LoopbackServer {
public:
    PackageIndexServer();

    // /simple/<name>/ lists one wheel of the version.
    void package(const std::string& name, const std::string& version);

private:
    ScopedEnv pypi_;
    ScopedEnv torch_;
};

}  // namespace orbiquill::test
