// What a module store holds: its modules (name, type, version, sections)
// and the NC configuration and deployment records decoded by the manager's
// own reader, as the manager will see them at start-up.
#pragma once

#include <ostream>
#include <string>

namespace cfgtool {

// Writes the listing of the store folder to `out`; with `module` only that
// module, with its sections. False and *error when the store cannot be read.
bool dump_store(const std::string& folder, const std::string& module, std::ostream& out,
                std::string* error);

}  // namespace cfgtool
