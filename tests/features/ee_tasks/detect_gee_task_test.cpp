/*
 * Lists Earth Engine tasks from a fake Google service and checks the requests sent, the waiting
 * between them, the errors and the log. A call checks the project id, gets an access token,
 * fetches the operations page by page, then sorts, filters and counts them. Storing is a separate
 * step: a listing is saved to the database, the outcome is recorded in its persist receipt, and
 * the cache can later be listed without the network. A fake clock makes the pauses measurable.
 */
#include "features/ee_tasks/detect_gee_task.h"

#include "google/google_auth.h"

#include "json/codec.h"
#include "logs/log.h"
#include "overrides.h"
#include "support/database.h"
#include "support/fake_clock.h"
#include "support/google_world.h"
#include "support/printers.h"
#include "support/recorders.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;
using Api = GoogleFake::Api;
using gee::GeeTaskListScope;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

constexpr const char* kProject = "oq-tasks-01";
const std::string kOperations = "/v1/projects/oq-tasks-01/operations";

// Without a create time the key is left out altogether, which the sorting has to cope with.
Json operation(const std::string& id, const std::string& state, std::optional<std::string> create_time = {}) {
    Json metadata{{"state", state}, {"type", "EXPORT_IMAGE"}};
    if (create_time) metadata["createTime"] = *create_time;
    return GoogleFake::ee_operation(kProject, id, metadata);
}

// Wraps the error kind expected of a failed listing. A plain string must match the whole detail; a
// matcher such as StartsWith checks a part.
auto TaskError(testing::Matcher<const std::string&> detail) {
    return FailsWith(IsError(AppError::Kind::GCloud, std::move(detail)));
}

// Puts a blank after each id, the last one included, so expected strings end in a blank.
std::string ids_of(const gee::DetectGeeTasksResult& result) {
    std::string ids;
    for (const auto& task : result.tasks) ids += task.operation_id + ' ';
    return ids;
}

class DetectGeeTasksTest : public testing::Test {
protected:
    DetectGeeTasksTest() {
        // A token cached by an earlier test would spare the request to /token and upset the
        // counts. The account is written with blanks around it and must come back trimmed.
        google::clear_access_token_cache();
        world.write_adc(" researcher@example.org ");
    }

    void stock(std::vector<Json> operations) {
        world.fake.change([&](auto& state) { state.ee_operations[kProject] = std::move(operations); });
    }
    std::vector<GoogleFake::Request> listings() const { return world.fake.requests(Api::EarthEngine, kOperations); }
    std::chrono::milliseconds waited() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - started);
    }

    TempHome home;
    LogCapture log;
    GoogleWorld world;
    FakeClock clock;
    // Initialised from clock, so it has to be declared after it. A test sets it anew to measure a
    // single call.
    std::chrono::steady_clock::time_point started = clock.steady_now();
};

TEST_F(DetectGeeTasksTest, ReadsEveryPageWithOneTokenAndKeepsTheScope) {
    stock({operation("done", "SUCCEEDED", "2024-06-01T10:00:00Z"), operation("run", "RUNNING", "2024-05-01T10:00:00Z"),
           operation("wait", "PENDING"), operation("cancel", "CANCEL_REQUESTED", "2024-05-02T00:00:00Z"),
           operation("odd", "PAUSED", "2024-07-01T00:00:00Z")});
    // With two operations to a page, the first page brings done and run, the second wait and
    // cancel. The blank token after it ends the listing, so odd is not reached and the total is 4.
    world.fake.change([](auto& state) {
        state.ee_page_size = 2;
        state.ee_page_tokens = {"a+b/c=&d", "  "};  // a blank token ends the listing
    });

    const auto all = gee::detect_gee_tasks(std::string(" ") + kProject + "\t", GeeTaskListScope::All);
    ASSERT_THAT(all, Succeeds());
    EXPECT_EQ(all->project_id, kProject);
    EXPECT_EQ(all->account, "researcher@example.org");
    // Active tasks come first, the newest ahead and the one without a time last. The finished one
    // follows, although it is the newest of the four.
    EXPECT_EQ(ids_of(*all), "cancel run wait done ");
    EXPECT_EQ(all->active_count, 3u);
    // An interval of 5000 ms is advised while tasks are active; the empty listing in a later test
    // gets 0.
    EXPECT_EQ(all->recommended_poll_interval_ms, 5000u);
    EXPECT_FALSE(all->truncated);
    // Listing stores nothing, so the receipt still has its default values.
    EXPECT_EQ(all->persist, gee::GeeTaskPersistResult{});

    const auto sent = listings();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].query, "pageSize=50");
    // The page token must be percent-encoded: a bare & would end the parameter, and a bare + can
    // be read as a blank.
    EXPECT_EQ(sent[1].query, "pageSize=50&pageToken=a%2Bb%2Fc%3D%26d");
    for (const auto& request : sent) {
        EXPECT_EQ(request.headers.at("authorization"), sent[0].headers.at("authorization"));
        EXPECT_EQ(request.headers.at("x-goog-user-project"), kProject);
        EXPECT_EQ(request.headers.at("content-type"), "application/json");
    }
    // One pause of 80 ms lies between the two pages, with none before the first or after the last.
    EXPECT_EQ(waited(), 80ms);
    EXPECT_EQ(world.fake.requests(Api::OAuth, "/token").size(), 1u);
    EXPECT_EQ(log.count("[detect_gee_task][INFO] EE 任务探测完成 project_id=oq-tasks-01 scope=All total=4 active=3 "
                        "poll_ms=5000"),
              1u);

    // With the fake's own page tokens the five operations take three pages, which brings the count
    // from 2 to 5. This time odd is fetched too, but PAUSED does not count as active.
    world.fake.change([](auto& state) { state.ee_page_tokens.clear(); });
    const auto active = gee::detect_gee_tasks(kProject, GeeTaskListScope::Active);
    ASSERT_THAT(active, Succeeds());
    EXPECT_EQ(ids_of(*active), "cancel run wait ");
    EXPECT_EQ(listings().size(), 5u);
}

TEST_F(DetectGeeTasksTest, StopsSilentlyAfterFortyPagesAndMarksTheListingCutShort) {
    std::vector<Json> operations;
    // One operation more than the 40 pages of one can bring, so the last is missing and truncated
    // must say so.
    for (int i = 0; i < 41; ++i) operations.push_back(operation("op" + std::to_string(i), "RUNNING"));
    stock(std::move(operations));
    world.fake.change([](auto& state) { state.ee_page_size = 1; });

    const auto listed = gee::detect_gee_tasks(kProject, GeeTaskListScope::Active);
    ASSERT_THAT(listed, Succeeds());
    EXPECT_EQ(listed->tasks.size(), 40u);
    EXPECT_TRUE(listed->truncated);
    EXPECT_EQ(listings().size(), 40u);
    // Forty pages have 39 pauses between them, 3120 ms in total.
    EXPECT_EQ(waited(), 39 * 80ms);
}

TEST_F(DetectGeeTasksTest, RepeatsThrottledFailedAndLostAnswersThreeTimes) {
    stock({operation("run", "RUNNING")});
    const GoogleFake::Script unavailable{503, R"({"error":{"code":503,"message":"backend unavailable"}})"};
    // Three 503 answers use up the repeats, with waits of 400 + 800 + 1600 = 2800 ms, and the
    // fourth request gets the listing.
    world.fake.script(Api::EarthEngine, "GET", kOperations, {unavailable, unavailable, unavailable, {.status = 0}});
    EXPECT_THAT(gee::detect_gee_tasks(kProject, GeeTaskListScope::All), Succeeds());
    EXPECT_EQ(waited(), 2800ms);
    EXPECT_EQ(log.count("[detect_gee_task][WARN] EE operations 第 1 次 HTTP 503，400ms 后重试"), 1u);
    EXPECT_EQ(log.count("[detect_gee_task][WARN] EE operations 第 2 次 HTTP 503，800ms 后重试"), 1u);
    EXPECT_EQ(log.count("[detect_gee_task][WARN] EE operations 第 3 次 HTTP 503，1600ms 后重试"), 1u);

    // The service's own message is quoted if the body is JSON and has one; otherwise the text is
    // "unknown error". A 429 has a fixed message whatever its body says.
    const std::pair<GoogleFake::Script, std::string> last_answers[] = {
        {unavailable, "列出 EE 任务失败 (HTTP 503): backend unavailable"},
        {{500, "<html>oops</html>"}, "列出 EE 任务失败 (HTTP 500): unknown error"},
        {{429, "{}"}, "Earth Engine 接口触发频控（HTTP 429）：请降低刷新频率后重试"},
    };
    for (const auto& [answer, message] : last_answers) {
        const auto before = listings().size();
        // The clock runs on between cases, so each one is measured from its own start.
        started = clock.steady_now();
        // The one scripted answer is given to all four requests of the call: the first and its
        // three repeats.
        world.fake.script(Api::EarthEngine, "GET", kOperations, {answer});
        EXPECT_THAT(gee::detect_gee_tasks(kProject, GeeTaskListScope::All), TaskError(message));
        EXPECT_EQ(listings().size(), before + 4);
        EXPECT_EQ(waited(), 2800ms);
    }

    // Covers a connection dropped without an answer and a body that breaks off. The second must
    // count as a network failure and be repeated, not be parsed as far as it goes. Four requests
    // each make eight.
    const auto before = listings().size();
    for (const auto& lost :
         {GoogleFake::Script{.drop = true}, GoogleFake::Script{.body = "{\"operations\":[]}", .truncate = true}}) {
        world.fake.script(Api::EarthEngine, "GET", kOperations, {lost});
        EXPECT_THAT(gee::detect_gee_tasks(kProject, GeeTaskListScope::All),
                    TaskError(StartsWith("请求 EE operations 失败（已重试 4 次）: 请求 " +
                                         world.fake.base(Api::EarthEngine) + kOperations + "?pageSize=50 网络失败: ")));
    }
    EXPECT_EQ(listings().size(), before + 8);
    EXPECT_EQ(log.count("EE operations 网络错误第 3 次: 请求 "), 2u);
}

TEST_F(DetectGeeTasksTest, FinalAnswersFailWithoutRepeatsAndA401EmptiesTheTokenCache) {
    // None of these is repeated. For a 403, an empty message from the service is quoted as it is,
    // and the advice about registration appears when the body holds no message. A message that is
    // a number counts as none. With status 200, a wrong type, a key given twice and an error code
    // of 4294967296, which is 2 to the power of 32 and too large for 32 bits, all fail as parse
    // errors.
    const std::pair<GoogleFake::Script, std::string> cases[] = {
        {{403, R"({"error":{"code":403,"message":""}})"}, "无权列出 EE 任务（HTTP 403）: "},
        {{403, "Forbidden"}, "无权列出 EE 任务（HTTP 403）: 请确认项目已注册 Earth Engine 且账号具备权限"},
        {{404, "Not Found"}, "列出 EE 任务失败 (HTTP 404): unknown error"},
        {{400, R"({"error":{"message":7}})"}, "列出 EE 任务失败 (HTTP 400): unknown error"},
        {{200, R"({"operations":"x"})"}, "解析 EE operations 响应失败: "},
        {{200, R"({"operations":[],"operations":[]})"}, "解析 EE operations 响应失败: "},
        {{200, R"({"operations":[{"name":"a","error":{"code":4294967296}}]})"}, "解析 EE operations 响应失败: "},
    };
    for (const auto& [answer, message] : cases) {
        const auto before = listings().size();
        world.fake.script(Api::EarthEngine, "GET", kOperations, {answer});
        EXPECT_THAT(gee::detect_gee_tasks(kProject, GeeTaskListScope::All), TaskError(StartsWith(message)))
            << answer.body;
        EXPECT_EQ(listings().size(), before + 1);
    }

    // A successful answer that is not JSON at all counts as an empty listing, unlike JSON of the
    // wrong shape above.
    world.fake.script(Api::EarthEngine, "GET", kOperations, {{200, "not json"}});
    const auto empty = gee::detect_gee_tasks(kProject, GeeTaskListScope::Active);
    ASSERT_THAT(empty, Succeeds());
    EXPECT_TRUE(empty->tasks.empty());
    EXPECT_EQ(empty->recommended_poll_interval_ms, 0u);

    world.fake.script(Api::EarthEngine, "GET", kOperations, {{401, "{}"}, {.status = 0}});
    EXPECT_THAT(gee::detect_gee_tasks(kProject, GeeTaskListScope::All),
                TaskError("Earth Engine 鉴权失败（HTTP 401）：登录可能已过期，请重新登录 gcloud"));
    // The token of the first call has served every call so far, and the 401 did not make this one
    // fetch another. It emptied the cache, so the next call asks for a second token.
    EXPECT_EQ(world.fake.requests(Api::OAuth, "/token").size(), 1u);
    EXPECT_THAT(gee::detect_gee_tasks(kProject, GeeTaskListScope::All), Succeeds());
    EXPECT_EQ(world.fake.requests(Api::OAuth, "/token").size(), 2u);
}

TEST_F(DetectGeeTasksTest, AnErrorThatEchoesTheTokenIsMasked) {
    stock({});
    ASSERT_THAT(gee::detect_gee_tasks(kProject, GeeTaskListScope::All), Succeeds());
    // The fake hands out the token, so the test learns it from the header of a call that succeeded
    // and then has the service repeat it in an error.
    const auto bearer = listings().back().headers.at("authorization");
    const auto token = bearer.substr(std::string("Bearer ").size());
    world.fake.script(Api::EarthEngine, "GET", kOperations,
                      {{403, Json{{"error", {{"message", "token " + token + " refused"}}}}.dump()}});
    const auto refused = gee::detect_gee_tasks(kProject, GeeTaskListScope::All);
    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(refused.error().detail(), StartsWith("无权列出 EE 任务（HTTP 403）: token "));
    EXPECT_THAT(refused.error().detail(), testing::Not(HasSubstr(token)));
}

TEST_F(DetectGeeTasksTest, RefusesABadProjectIdOrAddressBeforeAnyRequest) {
    // The message quotes the id as given, with its leading blank, while the check ignores blanks
    // around it: a valid id with blanks is accepted in the first test.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "无效的 projectId `abc`：长度须为 6–30"},
        {" Abcdef", "无效的 projectId ` Abcdef`：须以小写字母开头"},
        {"abcdef-", "无效的 projectId `abcdef-`：不能以 `-` 结尾"},
        {"abc_def", "无效的 projectId `abc_def`：仅允许 a-z / 0-9 / `-`"},
    };
    for (const auto& [id, message] : cases) {
        EXPECT_THAT(gee::detect_gee_tasks(id, GeeTaskListScope::All), TaskError(message));
    }
    // Plain http to a foreign host is refused as a configuration error that names the variable.
    const ScopedEnv refused(overrides::kEarthEngine.variable, "http://example.com");
    EXPECT_THAT(gee::detect_gee_tasks(kProject, GeeTaskListScope::All),
                FailsWith(IsError(AppError::Kind::Config, HasSubstr("ORBIQUILL_EARTH_ENGINE_URL"))));
    // Looks at requests to every fake service, so the token was not asked for either.
    EXPECT_TRUE(world.fake.requests().empty());
}

// Works on the database alone, with listings built by hand in place of fetched ones.
class GeeTaskStoreTest : public DatabaseTest {
protected:
    gee::DetectGeeTasksResult listing(GeeTaskListScope scope, std::vector<gee::GeeTaskSummary> tasks) {
        gee::DetectGeeTasksResult result{.project_id = kProject, .scope = scope, .tasks = std::move(tasks)};
        // The count is taken from the tasks in the result, so they have to be in place first.
        gee::count_active_gee_tasks(result);
        return result;
    }
    static gee::GeeTaskSummary task(std::string id, gee::GeeTaskState state) {
        return {.name = "projects/p/operations/" + id, .operation_id = id, .state = state};
    }

    LogCapture log;
};

TEST_F(GeeTaskStoreTest, TheReceiptTellsWhatWasStoredAndTheCacheShowsIt) {
    using enum gee::GeeTaskState;
    auto first = listing(GeeTaskListScope::Active, {task("run", Running), task("wait", Pending)});
    // Saving returns either the counts or an error, and this call turns that into the receipt and
    // a log line.
    gee::record_gee_task_persist(first, gee::save_detected_gee_tasks_in_db(*state, first));
    EXPECT_THAT(json::encode(first.persist), IsJson(R"({"ok":true,"upserted":2,"archived":0,"message":null})"));
    EXPECT_EQ(log.count("[detect_gee_task][INFO] EE 任务已落盘 project_id=oq-tasks-01 upserted=2 archived=0"), 1u);

    auto later = listing(GeeTaskListScope::Active, {task("wait", Pending)});
    gee::record_gee_task_persist(later, gee::save_detected_gee_tasks_in_db(*state, later));
    // The later listing no longer has run, so that task is archived, while wait is written again.
    EXPECT_EQ(later.persist, (gee::GeeTaskPersistResult{.ok = true, .upserted = 1, .archived = 1}));

    // The cached listing reports the scope All although both saves were Active, leaves out the
    // archived task and carries the message "cache" to tell where it came from. Count and poll
    // interval are worked out as for a fresh listing.
    const auto cached = gee::list_cached_gee_tasks_in_db(*state, {" oq-tasks-01 "});
    ASSERT_THAT(cached, Succeeds());
    EXPECT_EQ(ids_of(*cached), "wait ");
    EXPECT_EQ(cached->scope, GeeTaskListScope::All);
    EXPECT_EQ(cached->active_count, 1u);
    EXPECT_EQ(cached->recommended_poll_interval_ms, 5000u);
    EXPECT_EQ(cached->persist, (gee::GeeTaskPersistResult{.ok = true, .message = "cache"}));

    EXPECT_THAT(gee::list_cached_gee_tasks_in_db(*state, {"abcdef-"}),
                TaskError("无效的 projectId `abcdef-`：不能以 `-` 结尾"));
}

TEST_F(GeeTaskStoreTest, AStorageFailureOnlyShowsInTheReceipt) {
    auto result = listing(GeeTaskListScope::All, {task("run", gee::GeeTaskState::Running)});
    // A leftover number that the failure has to reset, as the receipt below shows 0.
    result.persist.upserted = 9;
    gee::record_gee_task_persist(result, fail(AppError::database("attempt to write a readonly database")));
    EXPECT_THAT(json::encode(result.persist),
                IsJson(R"({"ok":false,"upserted":0,"archived":0,)"
                       R"("message":"本地数据库异常。详情: attempt to write a readonly database"})"));
    EXPECT_EQ(log.count("[detect_gee_task][WARN] EE 任务落盘失败 project_id=oq-tasks-01: 本地数据库异常。详情: "), 1u);
    // The tasks that were fetched stay in the result, so a failed save costs the caller nothing
    // but the stored copy.
    EXPECT_EQ(result.tasks.size(), 1u);
}

}  // namespace
}  // namespace orbiquill::test
