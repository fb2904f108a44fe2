/*
 * Describes the fields of an interface error report for the JSON codec and writes such a report to
 * the log as one error entry.
 */
#include "error/frontend_error.h"

#include "json/codec.h"
#include "logs/log.h"

namespace orbiquill {

void describe(json::RecordSchema<FrontendErrorPayload>& schema) {
    schema.named("FrontendErrorPayload", "orbiquill_lib::error",
                 "前端上报的异常载荷（window / promise / Vue / invoke）。");
    schema.field("source", &FrontendErrorPayload::source);
    schema.field("message", &FrontendErrorPayload::message);
    schema.field("stack", &FrontendErrorPayload::stack);
    schema.field("url", &FrontendErrorPayload::url);
    schema.field("line", &FrontendErrorPayload::line);
    schema.field("col", &FrontendErrorPayload::col);
    schema.also_read_from_array();
}

Result<> report_frontend_error(const FrontendErrorPayload& payload) {
    logs::error("frontend", "【UI异常】source={} | {} | page={} | loc={}:{}\n[stack]\n{}",
                payload.source.value_or("unknown"), payload.message, payload.url.value_or("unknown"),
                payload.line.value_or(0), payload.col.value_or(0),
                payload.stack.value_or("无可用堆栈 (no stack trace)"));
    return {};
}

}  // namespace orbiquill
