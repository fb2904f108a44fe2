#include "features/account/userinfo_probe.h"

#include "features/account/detect_gee_account.h"
#include "features/toolchain/tools.h"
#include "google/google_api.h"
#include "google/google_auth.h"
#include "json/reader.h"
#include "logs/log.h"
#include "overrides.h"
#include "platform/process.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::gee {
namespace {

// The address comes in a variable and the token on standard input, so neither is ever part of the program text.
constexpr const char* kBaseVariable = "ORBIQUILL_PROBE_USERINFO_BASE";
constexpr const char* kProbeScript = R"py(
import json, os, sys, urllib.request
token = sys.stdin.readline().rstrip("\r\n")
try:
    request = urllib.request.Request(os.environ["ORBIQUILL_PROBE_USERINFO_BASE"] + "/oauth2/v3/userinfo",
                                     headers={"Authorization": "Bearer " + token})
    with urllib.request.urlopen(request, timeout=15) as response:
        info = json.loads(response.read().decode("utf-8"))
    email = str(info.get("email") or "").strip()
    name = str(info.get("name") or "").strip()
except Exception as error:
    print(json.dumps({"ok": False, "error": str(error)}))
    sys.exit(0)
print(json.dumps({"ok": True, "email": email, "name": name}))
)py";

}  // namespace

std::optional<GoogleUserInfo> fetch_google_userinfo(const fs::path& root, const std::string& access_token,
                                                    std::stop_token stop) {
    const auto python = sandbox::resolve_sandbox_python(root);
    if (!is_file(python)) return std::nullopt;
    const auto base = overrides::kGoogleUserInfo.resolve();
    if (!base) return std::nullopt;

    const platform::ProcessCommand command{
        .program = python, .args = {"-c", kProbeScript}, .env = {{kBaseVariable, *base}}, .input = access_token + '\n'};
    const auto ran = platform::run_process(command, std::move(stop), kUserInfoProbeLimit);
    if (!ran) {
        if (ran.error() == std::errc::timed_out) {
            logs::warn(kDetectLogTarget, "用户信息探测超过 {} 秒，已终止", kUserInfoProbeLimit.count());
        }
        return std::nullopt;
    }
    const auto output = json::parse(welcome::decode_trimmed_output(ran->out));
    if (!output || !output->is_object() || output->value("ok", Json()) != true) return std::nullopt;
    const auto* email = google::text_at(*output, "email");
    if (!email) return std::nullopt;
    auto account = google::usable_account(*email);
    if (!account) return std::nullopt;
    std::optional<std::string> name;
    if (const auto* given = google::text_at(*output, "name"); given && !text::is_blank(*given)) {
        name = std::string(text::trim(*given));
    }
    return GoogleUserInfo{std::move(*account), std::move(name)};
}

}  // namespace orbiquill::gee
