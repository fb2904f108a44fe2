/*
 * Ties the two template records to their JSON form, giving each field its key, its member and a
 * description. Because both records may also be written as arrays, the order of the field calls is
 * part of the format, just as the keys are.
 */
#include "features/templates/stored_template.h"

#include "json/codec.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::conda_template";
// Covers id to packageNames, the first five fields registered below; names and descriptions stay
// last so that an array may end before them.
constexpr std::size_t kRequiredTemplateValues = 5;

}  // namespace

void describe(json::RecordSchema<StoredCustomTemplate>& schema) {
    using T = StoredCustomTemplate;
    schema.named("StoredCustomTemplate", kModule, " 本地保存的自定义模版。");
    schema.also_read_from_array(kRequiredTemplateValues);
    schema.field("id", &T::id, " 模版 id。");
    schema.field("name", &T::name, " 最近一次输入的名称。");
    schema.field("description", &T::description, " 最近一次输入的简介。");
    schema.field("pythonVersion", &T::python_version, " Python 版本。");
    schema.field("packageNames", &T::package_names, " 按选择顺序排列的包名。");
    schema.field("names", &T::names, " 各语言名称。");
    schema.field("descriptions", &T::descriptions, " 各语言简介。");
}

void describe(json::RecordSchema<CustomTemplatesFile>& schema) {
    schema.named("CustomTemplatesFile", kModule, " 旧版自定义模版文件。");
    schema.also_read_from_array();
    schema.field("templates", &CustomTemplatesFile::templates, " 自定义模版。");
}

}  // namespace orbiquill::conda
