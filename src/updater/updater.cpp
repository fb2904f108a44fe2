/*
 * Runs an update from the manifest request to the installed files and serves it to the front end
 * as named calls. Updater::check stores an Offer under a new id and answers with that id;
 * download_and_install later takes the address and signature from the stored offer, not from the
 * caller. serve_updater_call decodes arguments, starts the two long operations as runtime tasks
 * and answers from there. Tasks can overlap, so the offers and the id counter are used under the
 * mutex, which is not held during network or install work.
 */
#include "updater/updater.h"

#include <fmt/format.h>

#include "commands/registry.h"
#include "identity.h"
#include "logs/log.h"
#include "net/http_client.h"
#include "platform/system.h"
#include "updater/install.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/semver.h"
#include "updater/transfer.h"

namespace orbiquill::updater {
namespace {

constexpr std::chrono::seconds kCheckTimeout{30};
constexpr std::string_view kLogTarget = "updater";

void answer(const Call& call, const Result<Json>& result) {
    call.respond(result ? resolve(*result) : reject(result.error().serialize()));
}

}  // namespace

// The program path is settled here, once, and later installs use this one.
Updater::Updater(SourceReader source, fs::path program)
    : source_(std::move(source)), program_(program.empty() ? platform::executable_path() : std::move(program)) {}

Result<Json> Updater::check() {
    OQ_TRY_ASSIGN(const auto source, source_());
    auto client = net::HttpClient::build(kCheckTimeout);
    if (!client) return fail(AppError::io(client.error()));
    auto response = client->send({.url = source.endpoint});
    if (!response) return fail(AppError::io(fmt::format("检查更新失败: {}", response.error())));
    // 204 is the server's way to say that there is no update, so it gives null and not an error.
    if (response->status == 204) return Json();
    if (response->status != 200 || !response->complete)
        return fail(AppError::io(fmt::format("检查更新失败: HTTP {}", response->status)));

    OQ_TRY_ASSIGN(auto parsed, parse_manifest(response->body));
    const auto offered = SemVer::parse(parsed.manifest.version);
    const auto current = SemVer::parse(kAppVersion);
    if (!offered) return fail(AppError::other(fmt::format("更新清单的版本无效: {}", parsed.manifest.version)));
    // An equal or older version gives null, and so does a version of this program that does not
    // parse. The platform is looked up only afterwards, so a manifest without this platform is an
    // error only when its version is newer.
    if (!current || *offered <= *current) return Json();
    const auto release = parsed.manifest.platforms.find(std::string(kPlatformKey));
    if (release == parsed.manifest.platforms.end())
        return fail(AppError::other(fmt::format("更新清单未提供 {}", kPlatformKey)));

    Offer offer{.version = parsed.manifest.version,
                .date = parsed.manifest.pub_date.value_or(""),
                .body = parsed.manifest.notes.value_or(""),
                .raw = std::move(parsed.raw),
                .url = release->second.url,
                .signature = release->second.signature};
    Json answer{{"version", offer.version},
                {"date", offer.date},
                {"body", offer.body},
                {"currentVersion", kAppVersion},
                {"rawJson", offer.raw}};
    // Locked only after the request, so a slow server does not block other calls. Each successful
    // check adds an entry, even for a version already offered, and it stays until release.
    const std::lock_guard lock(mutex_);
    const auto rid = next_rid_++;
    answer["rid"] = rid;
    offers_.emplace(rid, std::move(offer));
    // Read from `answer` because `offer` has been moved into the map.
    logs::info(kLogTarget, "update {} offered", answer["version"].get<std::string>());
    return answer;
}

Result<> Updater::download_and_install(std::uint64_t rid, const Progress& progress, std::stop_token stop) {
    Offer offer;
    {
        const std::lock_guard lock(mutex_);
        const auto found = offers_.find(rid);
        if (found == offers_.end()) return fail(AppError::other(fmt::format("没有编号为 {} 的更新", rid)));
        // A copy, so release may drop the entry while the download runs. The entry is not erased
        // here, so a failed attempt can be repeated with the same id.
        offer = found->second;
    }
    // The install site, the public key and the signature's encoding are checked first, so that a
    // problem with them shows before a download of up to 1 GiB.
    OQ_TRY_ASSIGN(const auto site, locate_install(program_));
    OQ_TRY_ASSIGN(const auto source, source_());
    const auto key = PublicKey::parse_base64(source.pubkey);
    if (!key) return fail(AppError::config("更新公钥无效: " + key.error()));
    // Removes the outer Base64 only; the result is the signature file's text, whose own lines
    // verify_signature decodes.
    const auto signature = decode_base64(offer.signature);
    if (!signature || offer.signature.empty()) return fail(AppError::other("更新包没有有效的签名"));

    // The lambdas capture by reference, which holds because download_package calls them only
    // before it returns.
    const TransferProgress transfer{
        .started =
            [&](std::optional<std::uint64_t> length) {
                progress.report("Started", {{"contentLength", length ? Json(*length) : Json()}});
            },
        .chunk =
            [&](std::size_t length) {
                progress.report("Progress", {{"chunkLength", length}});
            },
    };
    OQ_TRY_ASSIGN(const auto package, download_package(offer.url, transfer, stop));
    // Marks the end of the download, not of the update: verification and installation follow and
    // can still fail.
    progress.report("Finished", Json::object());
    // Must stay ahead of install_package, which expects a verified package and does not get the
    // key or signature.
    if (const auto verified = verify_signature(*key, package, *signature); !verified)
        return fail(AppError::other("更新包签名校验失败: " + verified.error()));
    OQ_TRY(install_package(site, package, stop));
    logs::info(kLogTarget, "update {} installed into {}", offer.version, display(site.prefix));
    return {};
}

bool Updater::release(std::uint64_t rid) {
    const std::lock_guard lock(mutex_);
    return offers_.erase(rid) > 0;
}

// True means that the call was taken, not that it is finished: check and download_and_install
// respond later, from their tasks.
bool serve_updater_call(App& app, const Call& call) {
    const auto rid = [&call]() -> tl::expected<std::uint64_t, std::string> {
        return decode_argument<std::uint64_t>(call.command, call.args, "rid");
    };
    Updater* updater = app.try_state<Updater>();

    if (call.command == "plugin:updater|check") {
        if (!updater) return answer(call, fail(AppError::other("updater not available"))), true;
        // `call` is copied because the task can outlive this function. `updater` is a plain
        // pointer here, as is the reference to `app` in the next branch, so both objects must
        // outlive the tasks.
        app.runtime().spawn([updater, call] { answer(call, updater->check()); });
    } else if (call.command == "plugin:updater|download_and_install") {
        auto id = rid();
        if (!id) return call.respond(reject(id.error())), true;
        if (!updater) return answer(call, fail(AppError::other("updater not available"))), true;
        app.runtime().spawn([&app, updater, call, id = *id] {
            const Progress progress{[&app, id](std::string_view event, Json data) {
                (void)app.emit(kProgressEvent, {{"rid", id}, {"event", event}, {"data", std::move(data)}});
            }};
            // Success carries no value, so map turns it into a null JSON answer.
            answer(call,
                   updater->download_and_install(id, progress, app.runtime().stop_token()).map([] { return Json(); }));
        });
    } else if (call.command == "plugin:resources|close") {
        auto id = rid();
        if (!id) return call.respond(reject(id.error())), true;
        // Closing is answered with null whether or not the id was known, so closing twice is no
        // error.
        if (updater) updater->release(*id);
        call.respond(resolve(nullptr));
    } else {
        return false;
    }
    return true;
}

}  // namespace orbiquill::updater
