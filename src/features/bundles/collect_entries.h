// The entries that both package exports take from this computer: every private environment of every sandbox, as
// portable environment text, and every custom template, as its .oqt document. What cannot be packed is left out
// and described in a warning. Nothing is written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "features/bundles/bundle_document.h"

namespace orbiquill::changing {

template <class Entry>
struct Collected {
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
};

// Sandboxes: the data root, then each volume's, by volume name; environments by path within each.
Collected<OqnEnvironmentEntry> collect_bundle_environments();

// Fails only when the templates cannot be listed.
[[nodiscard]] Result<Collected<OqnTemplateEntry>> collect_bundle_templates(db::Connection& connection,
                                                                           const std::optional<std::string>& language);

}  // namespace orbiquill::changing
