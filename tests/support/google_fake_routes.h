// Inside the Google fake: how its default routes are added and answered. Only its own files include this.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "support/google_fake.h"

namespace orbiquill::test::google_fake {

using Handler = std::function<void(GoogleFake::State&, const httplib::Request&, httplib::Response&)>;
// Adds a route whose path is a regular expression.
using AddRoute = std::function<void(GoogleFake::Api, std::string method, std::string path, Handler)>;

Json google_error(int code, const std::string& message, const std::string& status);
void reply(httplib::Response& response, int status, const Json& body);
// The request's token is a valid one, or the answer is 401.
bool authorised(GoogleFake::State& state, const httplib::Request& request, httplib::Response& response);
// Null when the body is not JSON.
Json body_of(const httplib::Request& request);

// Projects, operations, IAM policies, services, billing and the Earth Engine configuration.
void add_cloud_project_routes(const AddRoute& add);
// The listing of a project's Earth Engine operations.
void add_earth_engine_task_routes(const AddRoute& add);

}  // namespace orbiquill::test::google_fake
