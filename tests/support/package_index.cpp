/*
 * Serves package pages from the loopback server and points the two index variables at it. The base
 * class is constructed before the members, so url already works in their initialisers.
 */
#include "support/package_index.h"

#include <algorithm>

namespace orbiquill::test {
namespace {

std::string simple_page(const std::string& name, const std::string& wheel) {
    return "<!DOCTYPE html>\n<html><body><h1>Links for " + name + "</h1>\n<a href=\"/files/" + wheel + "\">" + wheel +
           "</a><br/>\n</body></html>\n";
}

}  // namespace

PackageIndexServer::PackageIndexServer()
    : pypi_("ORBIQUILL_PYPI_INDEX_URL", url("")), torch_("ORBIQUILL_TORCH_INDEX_BASE", url("")) {
    serve("/whl/cpu/torch/", {{.body = simple_page("torch", "torch-2.5.1+cpu-cp311-cp311-linux_x86_64.whl")}});
    serve("/whl/cu124/torch/", {{.body = simple_page("torch", "torch-2.5.1+cu124-cp311-cp311-linux_x86_64.whl")}});
}

void PackageIndexServer::package(const std::string& name, const std::string& version) {
    std::string wheel_name = name;
    // Hyphens separate the fields of a wheel's file name, so those in the package name become
    // underscores: "my-tool" 1.0 is listed under /simple/my-tool/ as my_tool-1.0-py3-none-any.whl.
    std::ranges::replace(wheel_name, '-', '_');
    serve("/simple/" + name + "/", {{.body = simple_page(name, wheel_name + '-' + version + "-py3-none-any.whl")}});
}

}  // namespace orbiquill::test
