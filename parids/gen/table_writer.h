// Writes the C++ sources that the build compiles from a sound catalogue.
#pragma once

#include <string>

#include "catalogue_reader.h"

namespace parid::gen {

struct GeneratedSources {
  std::string header;  // parid/generated.h: named ParIDs and table sizes
  std::string source;  // parid_tables.cpp: the tables themselves
};

GeneratedSources write_tables(const Catalogue& catalogue);

}  // namespace parid::gen
