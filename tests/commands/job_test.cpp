/*
 * Checks that run_job turns an exception from its body into an error prefixed with the job's name.
 */
#include "commands/job.h"

#include "support/printers.h"

namespace orbiquill::test {
namespace {

TEST(Job, AnExceptionBecomesAnErrorThatNamesTheJob) {
    EXPECT_THAT(run_job("任务异常终止", []() -> Result<int> { throw std::runtime_error("broken"); }),
                FailsWith(AppError::other("任务异常终止: broken")));
}

}  // namespace
}  // namespace orbiquill::test
