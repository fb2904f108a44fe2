#include "commands/typescript.h"

#include <fmt/format.h>

#include <sstream>

#include "commands/registry.h"

namespace orbiquill {
namespace {

constexpr std::string_view kPreamble =
    R"(// Generated from the backend's command table by orbiquill-bindgen. Do not edit.

/** An AppError as it reaches the interface. */
export interface AppErrorRecord {
  success: false;
  code: string;
  message: string;
}
)";

std::string doc_comment(const std::string& doc, std::string_view indent) {
    if (doc.empty()) return {};
    if (doc.find('\n') == std::string::npos) return fmt::format("{}/** {} */\n", indent, doc);
    std::string comment = fmt::format("{}/**\n", indent);
    std::istringstream lines(doc);
    for (std::string line; std::getline(lines, line);) {
        comment += fmt::format("{} *{}{}\n", indent, line.empty() ? "" : " ", line);
    }
    return comment + fmt::format("{} */\n", indent);
}

std::string render_type(const json::NamedType& type) {
    std::string out = doc_comment(fmt::format("{}\n@module {}", type.doc, type.module_path), "");
    if (!type.variants.empty()) {
        return out + fmt::format("export type {} = \"{}\";\n", type.name, fmt::join(type.variants, "\" | \""));
    }
    out += fmt::format("export interface {} {{\n", type.name);
    for (const auto& field : type.fields) {
        // A record that the backend writes always has its keys, even those that it would fill in when reading.
        const bool optional = type.written ? field.may_be_omitted : field.may_be_absent;
        out += doc_comment(field.doc, "  ") + fmt::format("  {}{}: {};\n", field.key, optional ? "?" : "", field.type);
    }
    return out + "}\n";
}

std::string render_command_types(const CommandSignature& command) {
    std::vector<std::string> members;
    for (const auto& argument : command.arguments) {
        members.push_back(fmt::format("{}{}: {}", argument.key, argument.optional ? "?" : "", argument.type));
    }
    const auto args = members.empty() ? "Record<string, never>" : fmt::format("{{ {} }}", fmt::join(members, "; "));
    return doc_comment(command.description, "  ") +
           fmt::format("  {}: {{ args: {}; result: {} }};\n", command.name, args, command.result);
}

std::string render_table_row(const CommandSignature& command) {
    std::vector<std::string> keys;
    for (const auto& argument : command.arguments) keys.push_back(fmt::format("\"{}\"", argument.key));
    return fmt::format("  {{ name: \"{}\", mode: \"{}\", args: [{}], fallible: {} }},\n", command.name,
                       command.mode == CommandMode::Sync ? "sync" : "async", fmt::join(keys, ", "), command.fallible);
}

}  // namespace

std::string render_typescript_bindings(const CommandRegistry& commands) {
    json::TypeRegistry types;
    const auto signatures = commands.collect_command_signatures(types);

    std::string out(kPreamble);
    for (const auto& [name, type] : types) out += '\n' + render_type(type);
    out += "\nexport interface Commands {\n";
    for (const auto& signature : signatures) out += render_command_types(signature);
    out += "}\n\nexport const commandTable = [\n";
    for (const auto& signature : signatures) out += render_table_row(signature);
    return out + "] as const;\n";
}

}  // namespace orbiquill
