#include "logs/redact.h"

#include <random>

#include "support/printers.h"

namespace orbiquill::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Random bodies, so that no pattern fits only the samples; the seed is fixed to make a failure repeatable.
class Bodies {
public:
    std::string operator()(std::size_t length, std::string_view alphabet = kBase64Url.substr(0, 62)) {
        std::string body;
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        for (std::size_t i = 0; i < length; ++i) body += alphabet[pick(engine_)];
        return body;
    }

private:
    std::mt19937 engine_{20261228};
};

struct Shape {
    std::string name;
    std::string text;
    std::string masked;
    std::vector<std::string> secrets;  // none of which may remain
};

std::vector<Shape> secret_shapes() {
    Bodies body;
    const auto key = body(64) + "\n" + body(64) + "\n" + body(20) + "==";
    const auto jwt = "eyJ" + body(30) + '.' + "eyJ" + body(40) + '.' + body(43, kBase64Url);
    const auto access = "ya29.a0" + body(60, kBase64Url);
    const auto refresh = "1//0g" + body(40, kBase64Url);
    const auto secret = "GOCSPX-" + body(28, kBase64Url);
    const auto api_key = "AIza" + body(35, kBase64Url);
    const auto basic = body(24) + "=";
    const auto any = body(20);
    return {
        {"private key block",
         "key: -----BEGIN PRIVATE KEY-----\n" + key + "\n-----END PRIVATE KEY-----\nnext line",
         "key: [REDACTED]\nnext line",
         {key}},
        {"private key block without its end",
         "-----BEGIN RSA PRIVATE KEY-----\n" + key + "\n(cut)",
         "[REDACTED]",
         {key, "(cut)"}},
        {"private key inside JSON",
         R"({"type": "service_account", "private_key": "-----BEGIN PRIVATE KEY-----\n)" + body(40) +
             R"(\n-----END PRIVATE KEY-----\n", "client_email": "a@b.iam"})",
         R"({"type": "service_account", "private_key": "[REDACTED]", "client_email": "a@b.iam"})",
         {}},
        {"JSON secret fields in any spacing",
         R"({"client_secret" :"a b)" + any + R"(","refresh_token":  "x\/)" + any + R"(", "access_token":")" + any +
             R"(", "id_token"	: ")" + any + R"("})",
         R"({"client_secret" :"[REDACTED]","refresh_token":  "[REDACTED]", "access_token":"[REDACTED]", )"
         R"("id_token"	: "[REDACTED]"})",
         {any}},
        {"secret fields in other spellings",
         "clientSecret=" + any + " code_verifier: '" + any + "'",
         "clientSecret=[REDACTED] code_verifier: '[REDACTED]'",
         {any}},
        {"query parameters",
         "/callback?token=" + any + "&code=4%2F0A" + any,
         "/callback?token=[REDACTED]&code=[REDACTED]",
         {any}},
        {"authorisation code", "got 4/0A" + any + any, "got 4/0A[REDACTED]", {any}},
        {"bearer in lower case", "authorization: bearer " + any, "authorization: bearer [REDACTED]", {any}},
        {"basic", "Authorization: Basic " + basic, "Authorization: Basic [REDACTED]", {basic}},
        {"basic without digits",
         "AUTHORIZATION: BASIC YWxhZGRpbjpvcGVuc2VzYW1l",
         "AUTHORIZATION: BASIC [REDACTED]",
         {"YWxhZGRpbjpvcGVuc2VzYW1l"}},
        {"negotiate", "WWW-Authenticate: Negotiate YII" + basic, "WWW-Authenticate: Negotiate [REDACTED]", {basic}},
        {"JWT", "token " + jwt + " expired", "token [REDACTED] expired", {jwt.substr(3)}},
        {"access token after a slash, an underscore, an equals sign or a quote",
         "/" + access + " _" + access + " =" + access + " '" + access + "'",
         "/ya29.[REDACTED] _ya29.[REDACTED] =ya29.[REDACTED] 'ya29.[REDACTED]'",
         {access.substr(5)}},
        {"refresh token", "saved " + refresh, "saved 1//[REDACTED]", {refresh.substr(3)}},
        {"client secret", "secret=" + secret + ";", "secret=GOCSPX-[REDACTED];", {secret.substr(7)}},
        {"API key", "?key=" + api_key + "&alt=json", "?key=AIza[REDACTED]&alt=json", {api_key.substr(4)}},
        {"secret options in an argument list",
         R"(/usr/bin/gcloud ["auth", "--token", ")" + any + R"(", "--password", "p )" + any + R"(", "-q"])",
         R"(/usr/bin/gcloud ["auth", "--token", "[REDACTED]", "--password", "[REDACTED]", "-q"])",
         {any}},
        {"secret options in a command line",
         "gcloud --access-token=" + any + " --password " + any + " -q",
         "gcloud --access-token=[REDACTED] --password [REDACTED] -q",
         {any}},
    };
}

TEST(Redaction, MasksEveryShapeOfSecret) {
    for (const auto& shape : secret_shapes()) {
        SCOPED_TRACE(shape.name);
        const auto redacted = logs::redact_secrets(shape.text);
        EXPECT_EQ(redacted, shape.masked);
        for (const auto& secret : shape.secrets) EXPECT_THAT(redacted, Not(HasSubstr(secret)));
    }
}

TEST(Redaction, LeavesOrdinaryTextAlone) {
    Bodies body;
    for (const std::string& text : {
             std::string("/home/ana/.local/share/Orbiquill/envs/gee-1.2.3/bin/python3.11"),
             std::string("installing numpy-1.26.4 gdal=3.8.1 earthengine-api>=0.1.390 libgcc-ng 13.2.0"),
             R"({"thumbnail": "data:image/png;base64,iVBORw0KGgo)" + body(4000, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef+/") +
                 R"(=="})",
             std::string("basic authentication is off; negotiate support missing; bearer-less request"),
             std::string("version 1.2.3 of eyJ-tools.txt and key 4/5 done, token count 12"),
         }) {
        EXPECT_EQ(logs::redact_secrets(text), text);
    }
}

TEST(Redaction, MasksAPrivateKeyOverTheLinesOfOneStream) {
    const std::vector<std::string> lines{"before",
                                         "  -----BEGIN OPENSSH PRIVATE KEY-----",
                                         "b3BlbnNzaC1rZXktdjEAAAAA",
                                         "still inside ya29.",
                                         "-----END OPENSSH PRIVATE KEY-----",
                                         "after ya29.a0AfH6SMBx0123456789abcdef"};
    logs::LineRedactor stream;
    std::vector<std::string> logged;
    for (const auto& line : lines) logged.push_back(stream.redact(line));
    EXPECT_EQ(logged, (std::vector<std::string>{"before", "[REDACTED]", "[REDACTED]", "[REDACTED]", "[REDACTED]",
                                                "after ya29.[REDACTED]"}));

    logs::LineRedactor unfinished, other_stream;
    EXPECT_EQ(unfinished.redact("-----BEGIN EC PRIVATE KEY-----"), "[REDACTED]");
    EXPECT_EQ(other_stream.redact("MHcCAQEEI"), "MHcCAQEEI");
    EXPECT_EQ(unfinished.redact("MHcCAQEEI"), "[REDACTED]");
    EXPECT_EQ(unfinished.redact("the stream went on without an END line"), "[REDACTED]");
}

TEST(Redaction, EchoesAreMaskedAndCut) {
    EXPECT_EQ(logs::echo_input("short"), "short");
    EXPECT_EQ(logs::echo_input("令" + std::string(199, 'x')), "令" + std::string(199, 'x'));
    EXPECT_EQ(logs::echo_input(std::string(201, 'x')), std::string(200, 'x') + "…");
    EXPECT_EQ(logs::echo_input("/tmp/ya29.a0AfH6SMBx0123456789abcdef/x"), "/tmp/ya29.[REDACTED]/x");

    // A secret that starts within the part kept is masked however long the input is.
    const auto echo = logs::echo_input("-----BEGIN PRIVATE KEY-----" + std::string(64 << 20, 'k'));
    EXPECT_EQ(echo, "[REDACTED]…");
    EXPECT_EQ(logs::echo_input(std::string(300, 'x') + "ya29.a0AfH6SMBx0123456789abcdef", 10), "xxxxxxxxxx…");
}

}  // namespace
}  // namespace orbiquill::test
