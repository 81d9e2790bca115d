// The tests' own XML builders (see module_fixtures.h).
#include "module_fixtures.h"

#include <gtest/gtest.h>

#include "oz/image.h"

namespace fixtures {

// Names and values are copied as they stand, without XML escaping, so a quote or ampersand must
// arrive already escaped. The pair Channel and 1 gives <NcObject Channel="1"/>.
std::string depl_object(const XmlAttrs& attributes) {
  std::string x = "<NcObject";
  for (const auto& [name, value] : attributes) x += " " + name + "=\"" + value + "\"";
  return x + "/>";
}

std::string depl_xml(const std::vector<XmlAttrs>& objects) {
  std::string x = "<?xml version=\"1.0\"?>\n<NcDeployment>\n";
  for (const XmlAttrs& o : objects) x += "  " + depl_object(o) + "\n";
  return x + "</NcDeployment>\n";
}

std::string vtr_par_xml(const std::vector<VtrParam>& params, const std::string& root) {
  std::string x = "<?xml version=\"1.0\"?>\n<" + root + ">\n";
  for (const VtrParam& p : params) {
    x += "  <Parameter ID=\"" + std::to_string(p.id) + "\" Value=\"" + p.value + "\"";
    if (!p.version_from.empty()) x += " VersionFrom=\"" + p.version_from + "\"";
    // Written only when set; an enabled parameter has no such attribute rather than the value
    // false.
    if (p.disabled) x += " Disabled=\"true\"";
    x += "/>\n";
  }
  return x + "</" + root + ">\n";
}

std::vector<uint8_t> plugin_image(const std::string& name) {
  oz::image::ModuleSpec plan;
  plan.name = name;
  plan.type = 'P';
  plan.sections = {{}, {0}};
  std::vector<uint8_t> bytes;
  std::string error;
  // A failed build is recorded as a test failure, and the function still returns what `bytes` then
  // holds, so callers get no separate error sign.
  EXPECT_TRUE(oz::image::build(plan, &bytes, &error)) << error;
  return bytes;
}

}  // namespace fixtures
