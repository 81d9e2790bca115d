// The ".mtc" text of a trace configuration (see nc_mtc.h).
#include "nc_mtc.h"

#include <cstring>

#include "dgx_input.h"
#include "moviq/byte_access.h"
#include "moviq/nc_depl.h"
#include "nc_mutrc.h"
#include "text_utils.h"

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

namespace {

// One token of a condition, blanks around it skipped: its window value
// (20, 30, 40, 50), 0 for "ncOFF", 4 for "ncENTRY", -1 for anything else.
int32_t condition_token(const char* begin, const char* end) {
  while (begin < end && nc_xml_is_blank(*begin)) ++begin;
  while (end > begin && nc_xml_is_blank(end[-1])) --end;
  struct Token {
    const char* text;
    int32_t value;
  };
  static constexpr Token kTokens[] = {{"ncOFF", 0},           {"ncENTRY", 4},
                                      {"ncIN_WINDOW", 20},    {"ncOUT_WINDOW", 30},
                                      {"ncABOVE_WINDOW", 40}, {"ncBELOW_WINDOW", 50}};
  const auto n = static_cast<size_t>(end - begin);
  for (const Token& t : kTokens) {
    if (std::strlen(t.text) == n && std::strncmp(begin, t.text, n) == 0) return t.value;
  }
  return -1;
}

// Attributes of the current start tag, each value unescaped; a value longer
// than the buffer is marked, never cut.
struct MtcAttr {
  const char* name;
  bool given = false;
  char value[ncDGX_ATTR_SIZE + 1] = {};
};

template <size_t N>
void read_attrs(NcXmlState* x, MtcAttr (&attrs)[N]) {
  char name[ncDGX_ATTR_SIZE + 1];
  char value[ncDGX_ATTR_SIZE + 2];
  int32_t length = 0;
  const char* at = nullptr;
  while (nc_xmlAttrNext_GetData(x, name, sizeof name, value, sizeof value, &length, &at) == 0) {
    for (MtcAttr& a : attrs) {
      if (std::strcmp(a.name, name) != 0) continue;
      // A faulty or over-long value counts as not given.
      a.given = at != nullptr && length <= static_cast<int32_t>(ncDGX_ATTR_SIZE);
      if (a.given) {
        std::memcpy(a.value, value, static_cast<size_t>(length) + 1);
        nc_xml_unescape(a.value);
      }
    }
  }
}

bool upper_equals(const MtcAttr& a, const char* text) {
  char v[ncDGX_ATTR_SIZE + 1];
  std::memcpy(v, a.value, sizeof v);
  nc_strupr(v);
  return std::strcmp(v, text) == 0;
}

void put_f32(uint8_t* config, uint32_t at, const MtcAttr& a) {
  const float v = nc_text_to_REAL(a.given ? a.value : nullptr);
  std::memcpy(config + at - ncMTC_CONFIG_AT, &v, sizeof v);
}

// Sampling, its trigger, and the channels: 0 or the error.
uint16_t read_config(const NcList* list, NcXmlState* x, uint8_t* config, NcErrRecord* error) {
  char name[16];
  if (nc_xmlElOpenNext_GetName(x, name, sizeof name) != 0 || std::strcmp(name, "Sampling") != 0) {
    return ncERR_MTC_ELEMENTS;
  }
  MtcAttr sampling[2] = {{"SamplingTime"}, {"TracingTime"}};
  read_attrs(x, sampling);
  put_f32(config, ncMTRC_SAMPLE_TIME_AT, sampling[0]);
  put_f32(config, ncMTRC_REC_TIME_AT, sampling[1]);
  if (nc_xmlElOpenNext_GetName(x, name, sizeof name) == 0) {
    if (std::strcmp(name, "Trigger") != 0) return ncERR_MTC_ELEMENTS;
    MtcAttr t[7] = {{"Delay"}, {"NetTriggerDelay"}, {"Threshold"}, {"Window"},
                    {"Condition"}, {"ID"}, {"NcObject"}};
    read_attrs(x, t);
    put_f32(config, ncMTRC_DELAY_AT, t[0]);
    put_f32(config, ncMTRC_NET_DELAY_AT, t[1]);
    put_f32(config, ncTRACE_THRESHOLD_AT, t[2]);
    put_f32(config, ncMTRC_WINDOW_AT, t[3]);
    if (t[6].given && t[6].value[0] != 0) {
      const void* object = NcObject_for_NcObjectName(list, t[6].value);
      if (object == nullptr) return ncERR_MTC_TRIGGER_OBJ;
      moviq::put_ptr_le(config + ncMTRC_TRIGGER_OBJ_AT - ncMTC_CONFIG_AT, object);
    }
    const int32_t event = ParIDTraceTrigger_EventValue_for_ConditionText(t[4].given ? t[4].value : "");
    if (event < 0) return ncERR_MTC_CONDITION;
    config[ncMTRC_TRIGGER_EVENT_AT - ncMTC_CONFIG_AT] = static_cast<uint8_t>(event);
    moviq::put_u16le(config + ncMTRC_TRIGGER_PAR_AT - ncMTC_CONFIG_AT,
                     t[5].given ? nc_text_to_UINT(t[5].value) : 0);
    if (nc_xmlElClose(x) != 0) return ncERR_MTC_ELEMENTS;
  }
  if (nc_xmlElClose(x) != 0) return ncERR_MTC_ELEMENTS;
  if (nc_xmlElOpenNext_GetName(x, name, sizeof name) != 0 || std::strcmp(name, "Channels") != 0) {
    return ncERR_MTC_ELEMENTS;
  }
  uint32_t count = 0;
  while (nc_xmlElOpenNext_GetName(x, name, sizeof name) == 0) {
    if (std::strcmp(name, "Channel") != 0) return ncERR_MTC_ELEMENTS;
    MtcAttr c[3] = {{"Traced"}, {"ID"}, {"NcObject"}};
    read_attrs(x, c);
    const uint16_t par_id = c[1].given ? nc_text_to_UINT(c[1].value) : 0;
    if (c[0].given && upper_equals(c[0], "TRUE") && par_id != 0) {
      const void* object = c[2].given ? NcObject_for_NcObjectName(list, c[2].value) : nullptr;
      if (object == nullptr) return ncERR_MTC_CHANNEL_OBJ;
      if (count == ncMTRC_POINTS) {
        error->info = ncMTRC_POINTS;
        return ncERR_MTC_TOO_MANY;
      }
      uint8_t* slot = config + ncMTRC_POINTS_AT - ncMTC_CONFIG_AT + 8 * count++;
      moviq::put_ptr_le(slot, object);
      moviq::put_u16le(slot + 4, par_id);
    }
    if (nc_xmlElClose(x) != 0) return ncERR_MTC_ELEMENTS;
  }
  return nc_xmlElClose(x) == 0 ? 0 : ncERR_MTC_ELEMENTS;
}

}  // namespace

int32_t ParIDTraceTrigger_EventValue_for_ConditionText(const char* text) {
  if (text == nullptr) return -1;
  const char* end = text + std::strlen(text);
  const char* plus = std::strchr(text, '+');
  if (plus == nullptr) {
    const int32_t v = condition_token(text, end);
    return v == 4 ? -1 : v;
  }
  const int32_t a = condition_token(text, plus);
  const int32_t b = condition_token(plus + 1, end);
  // A window and "ncENTRY", in either order; "ncOFF" stands alone.
  if (a >= 20 && b == 4) return a + 4;
  if (a == 4 && b >= 20) return b + 4;
  return -1;
}

void* NcObject_for_NcObjectName(const NcList* list, const char* name) {
  if (list == nullptr || name == nullptr || list->depl == nullptr) return nullptr;
  const size_t n = std::strlen(name);
  for (uint32_t i = 0; i < list->depl_count; ++i) {
    const NcDeplRecord& d = list->depl[i];
    if (!nc_depl_text_given(d.name) || d.name.length != n || d.object == nullptr) continue;
    if (std::strncmp(d.name.text, name, n) == 0) return d.object->user;
  }
  return nullptr;
}

uint16_t read_xml_mtc_mutrc(const NcList* list, const char* text, uint32_t length, uint8_t* config,
                            NcErrRecord* error) {
  std::memset(config, 0, ncMTC_CONFIG_SIZE);
  *error = NcErrRecord{};
  NcXmlState x{};
  uint16_t e = init_xml_mtc(text, length, &x);
  bool found = false;
  char name[16];
  while (e == 0 && nc_xmlElOpenNext_GetName(&x, name, sizeof name) == 0) {
    if (std::strcmp(name, "Configuration") == 0) {
      MtcAttr c[2] = {{"Type"}, {"Active"}};
      read_attrs(&x, c);
      if (!c[0].given || !c[1].given) {
        e = ncERR_MTC_CONFIG;
        break;
      }
      if (upper_equals(c[0], "PARID") && upper_equals(c[1], "TRUE")) {
        if (found) {
          e = ncERR_MTC_TWO_CONFIGS;
          break;
        }
        found = true;
        e = read_config(list, &x, config, error);
        if (e != 0) break;
      }
    }
    if (nc_xmlElClose(&x) != 0) e = ncERR_MTC_ELEMENTS;
  }
  if (e == 0 && !found) e = ncERR_MTC_NO_CONFIG;
  if (e == 0) return 0;
  error->error = e;
  return 1;
}

}  // namespace man
