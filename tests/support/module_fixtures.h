// Builders of the manager's configuration modules as the engineering tool
// writes them: the byte forms come from the configuration tool's writers
// (tools/moviq-cfg/module_writer.h), which the fixtures name here so that
// tests build modules by hand with the same code the tool uses; the XML
// builders of deployment and drive-parameter tables are the tests' own.
// Each builder gives the section bytes, and an image that
// oz::Controller::install_module takes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "module_writer.h"

namespace fixtures {

using cfgtool::Bytes;

// NC data module images, the NC configuration, init-parameter, error-text,
// data-block, deployment and drive-parameter table modules.
using cfgtool::CfgInterface;
using cfgtool::data_block_image;
using cfgtool::data_module_image;
using cfgtool::DataModuleSpec;
using cfgtool::depl_image;
using cfgtool::descriptor_table;
using cfgtool::error_text_image;
using cfgtool::init_par_data;
using cfgtool::init_par_image;
using cfgtool::InitParBlock;
using cfgtool::InitParSpec;
using cfgtool::nc_cfg_image;
using cfgtool::nc_cfg_section;
using cfgtool::NcCfgSpec;
using cfgtool::text_table;
using cfgtool::TextEntry;
using cfgtool::TextTable;
using cfgtool::vtr_cfg_record;
using cfgtool::vtr_cfg_section;
using cfgtool::vtr_par_table_image;
using cfgtool::VtrCfgEntry;

// --- Deployment tables (kind 28) -------------------------------------------

// The attributes of one "NcObject", in the order written.
using XmlAttrs = std::vector<std::pair<std::string, std::string>>;
// One element "<NcObject .../>".
std::string depl_object(const XmlAttrs& attributes);
// A table "NcDeployment" holding the given objects.
std::string depl_xml(const std::vector<XmlAttrs>& objects);

// --- Drive-parameter tables in XML ------------------------------------------

struct VtrParam {
  uint16_t id = 0;
  std::string value;
  std::string version_from;  // "" leaves the attribute out
  bool disabled = false;
};
// A table "<root>" with one "Parameter" element per entry.
std::string vtr_par_xml(const std::vector<VtrParam>& params,
                        const std::string& root = "VantorParameterTable");

// --- Code modules ------------------------------------------------------------

// The image of a code module (type 'P', no sections of its own) that
// Controller::add_code_module installs beside its shared object.
std::vector<uint8_t> plugin_image(const std::string& name);

}  // namespace fixtures
