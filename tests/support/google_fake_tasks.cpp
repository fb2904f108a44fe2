// The fake's Earth Engine operations listing: pages of the operations that a test stocks, by project.
#include <algorithm>

#include "support/google_fake_routes.h"

namespace orbiquill::test {
namespace google_fake {
namespace {

constexpr std::size_t kMostPerPage = 50;

// The token that names the page starting at `index` of the pages of `size` operations.
std::string page_token(const GoogleFake::State& state, std::size_t index) {
    // Pages count from 0 and the opening page needs no token, so `index` must be at least 1. With
    // two stocked tokens, pages 1 and 2 get those and page 3 gets "ee-page-3".
    if (index <= state.ee_page_tokens.size()) return state.ee_page_tokens[index - 1];
    return "ee-page-" + std::to_string(index);
}

}  // namespace

void add_earth_engine_task_routes(const AddRoute& add) {
    add(GoogleFake::Api::EarthEngine, "GET", R"(/v1/projects/[^/]+/operations)",
        [](GoogleFake::State& state, const httplib::Request& request, httplib::Response& response) {
            if (!authorised(state, request, response)) return;
            const auto project = request.path.substr(std::string("/v1/projects/").size(),
                                                     request.path.rfind('/') - std::string("/v1/projects/").size());
            std::size_t size = kMostPerPage;
            if (request.has_param("pageSize")) size = std::stoul(request.get_param_value("pageSize"));
            // A size of 0 is raised to 1, so that each page moves the listing on.
            size = std::clamp<std::size_t>(std::min(size, state.ee_page_size), 1, kMostPerPage);

            std::size_t page = 0;
            if (request.has_param("pageToken")) {
                const auto token = request.get_param_value("pageToken");
                // The tokens of pages 1, 2, 3 and so on are built until one matches, which leaves
                // `page` at its number. A token names a page and not an offset, so the client must
                // keep the same size throughout.
                while (page_token(state, ++page) != token) {
                    if (page > 10000) {
                        return reply(response, 400, google_error(400, "Invalid page token.", "INVALID_ARGUMENT"));
                    }
                }
            }
            const auto& operations = state.ee_operations[project];
            Json answer = Json::object();
            const auto from = std::min(page * size, operations.size());
            const auto to = std::min(from + size, operations.size());
            // The key appears with the first operation pushed, so an empty page, or a project that
            // the test never stocked, answers an empty object.
            for (auto i = from; i < to; ++i) answer["operations"].push_back(operations[i]);
            if (to < operations.size()) answer["nextPageToken"] = page_token(state, page + 1);
            reply(response, 200, answer);
        });
}

}  // namespace google_fake

Json GoogleFake::ee_operation(const std::string& project, const std::string& id, Json metadata,
                              std::optional<bool> done) {
    metadata["@type"] = "type.googleapis.com/google.earthengine.v1.OperationMetadata";
    Json operation{{"name", "projects/" + project + "/operations/" + id}, {"metadata", std::move(metadata)}};
    // Without a value the field is left out, which a reader can tell from a `done` that is false.
    if (done) operation["done"] = *done;
    return operation;
}

}  // namespace orbiquill::test
