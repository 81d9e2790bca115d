// The ".mtc" text of a trace configuration (see nc_mtc.h).
#include "nc_mtc.h"

#include <cstring>

namespace man {

uint16_t init_xml_mtc(const char* text, uint32_t length, NcXmlState* state) {
  if (text == nullptr || length < ncMTC_MIN_LENGTH ||
      nc_xmlMemOpen(text, length, state, sizeof *state) == nullptr) {
    return ncERR_MTC_XML_INIT;
  }
  char name[8];
  if (nc_xmlElOpenNext_GetName(state, name, sizeof name) != 0) return ncERR_MTC_NO_ELEMENT;
  // A longer name is cut to 7 characters and so never equals "Trace".
  return std::strcmp(name, "Trace") == 0 ? 0 : ncERR_MTC_ELEMENTS;
}

}  // namespace man
