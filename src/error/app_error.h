// The backend's one error type, and the result type that carries it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <utility>

#include "json/json.h"

namespace orbiquill {

// One value type for every failure: a kind, a detail text and an exit code. The constructor is
// private, so errors are made through the static functions, which pair each kind with what it
// carries.
class AppError {
public:
    // The numbers index the table of names, codes and messages in app_error.cpp; reordering this
    // list alone would give errors another kind's wording.
    enum class Kind {
        Io,
        Config,
        Conda,
        GCloud,
        CliExecution,
        TaskCancelled,
        TaskNotFound,
        TaskAlreadyRunning,
        TaskTimeout,
        Frontend,
        Database,
        Other,
    };

    static AppError io(std::string detail) { return {Kind::Io, std::move(detail)}; }
    static AppError config(std::string detail) { return {Kind::Config, std::move(detail)}; }
    static AppError conda(std::string detail) { return {Kind::Conda, std::move(detail)}; }
    static AppError gcloud(std::string detail) { return {Kind::GCloud, std::move(detail)}; }
    // The only function that passes an exit code; the others leave it at 0.
    static AppError cli_execution(std::int32_t code, std::string message) {
        return {Kind::CliExecution, std::move(message), code};
    }
    static AppError task_cancelled(std::string detail) { return {Kind::TaskCancelled, std::move(detail)}; }
    static AppError task_not_found(std::string detail) { return {Kind::TaskNotFound, std::move(detail)}; }
    static AppError task_already_running(std::string detail) { return {Kind::TaskAlreadyRunning, std::move(detail)}; }
    static AppError task_timeout(std::string detail) { return {Kind::TaskTimeout, std::move(detail)}; }
    static AppError frontend(std::string detail) { return {Kind::Frontend, std::move(detail)}; }
    static AppError database(std::string detail) { return {Kind::Database, std::move(detail)}; }
    static AppError other(std::string detail) { return {Kind::Other, std::move(detail)}; }

    // Keeps only the text of the error code; its number and category are lost, so callers cannot
    // branch on them later.
    static AppError from_io_error(std::error_code error) { return io(error.message()); }
    static AppError from_sqlite_error(std::string message) { return database(std::move(message)); }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    // Of a CliExecution error; otherwise 0.
    std::int32_t exit_code() const { return exit_code_; }

    // The stable code, such as "IO_EXCEPTION".
    std::string_view code() const;
    // The error's message: the detail inside the variant's template.
    std::string fmt_display() const;
    // The variant's name with the quoted detail; a CliExecution error shows its exit code too.
    std::string fmt_debug() const;

    // Logs the error and returns the object that the interface receives.
    Json serialize() const;

    // Compares kind, detail and exit code, so two errors of one kind with different details are
    // unequal.
    bool operator==(const AppError&) const = default;

private:
    AppError(Kind kind, std::string detail, std::int32_t exit_code = 0)
        : kind_(kind), detail_(std::move(detail)), exit_code_(exit_code) {}

    void log() const;

    Kind kind_;
    std::string detail_;
    std::int32_t exit_code_;
};

// With the default void a result carries success or an error and no value; `return {};` is then
// success.
template <class T = void>
using Result = tl::expected<T, AppError>;

// The unexpected wrapper converts to a Result of any value type, so callers need not name theirs.
inline tl::unexpected<AppError> fail(AppError error) {
    return tl::unexpected(std::move(error));
}

}  // namespace orbiquill

// Returns the error of a failed result from the enclosing function.
#define OQ_TRY(...)                                                                              \
    do {                                                                                         \
        if (auto&& oq_tried = (__VA_ARGS__); !oq_tried) return tl::unexpected(oq_tried.error()); \
    } while (false)

// As OQ_TRY, and moves the value into `target`: OQ_TRY_ASSIGN(auto settings, load_settings(...));
#define OQ_TRY_ASSIGN(target, ...) OQ_TRY_ASSIGN_WITH(OQ_CONCAT(oq_tried_, __LINE__), target, __VA_ARGS__)
// These are several statements without a block of their own, because `target` may declare a
// variable that the following code uses. It therefore cannot be the unbraced body of an `if`. The
// result is evaluated once, and its value is moved out only after the check.
#define OQ_TRY_ASSIGN_WITH(result, target, ...)         \
    auto result = (__VA_ARGS__);                        \
    if (!result) return tl::unexpected(result.error()); \
    target = std::move(*result)
// The extra step lets __LINE__ expand before ## joins it. Pasted directly, every result would be
// named oq_tried___LINE__, and two uses in one scope would clash.
#define OQ_CONCAT(a, b) OQ_CONCAT_EXPANDED(a, b)
#define OQ_CONCAT_EXPANDED(a, b) a##b
