#include "services/dashboard/conda/commands.h"

#include "commands/job.h"

namespace orbiquill::conda {

Result<ParseEnvYmlResult> parse_conda_environment_yml_cmd(const ParseEnvYmlPayload& payload) {
    return run_job("环境清单解析任务异常终止", [&payload] { return parse_conda_environment_yml(payload); });
}

Result<ParseOqtResult> parse_conda_template_oqt_cmd(const ParseOqtPayload& payload) {
    return run_job("模版解析任务异常终止", [&payload] { return parse_conda_template_oqt(payload); });
}

}  // namespace orbiquill::conda
