// The ".mtc" text of a trace configuration (see nc_mtc.h).
#include "nc_mtc.h"

#include <cstring>
#include <memory>
#include <new>

#include "dgx_input.h"
#include "dgx_xml.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "nc_datmod.h"
#include "nc_mutrc.h"
#include "nc_net_trace_save.h"
#include "oz/modstore.h"
#include "text_utils.h"

namespace man {

// Opens the text and enters its root element, so the caller goes on with the children of "Trace".
// A null text, one that is too short and one that cannot be opened all give the same error.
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
  // Window values are multiples of ten, which leaves room for adding the 4 of "ncENTRY": 20
  // becomes 24.
  struct Token {
    const char* text;
    int32_t value;
  };
  static constexpr Token kTokens[] = {{"ncOFF", 0},           {"ncENTRY", 4},
                                      {"ncIN_WINDOW", 20},    {"ncOUT_WINDOW", 30},
                                      {"ncABOVE_WINDOW", 40}, {"ncBELOW_WINDOW", 50}};
  const auto n = static_cast<size_t>(end - begin);
  for (const Token& t : kTokens) {
    // The token is not terminated, so its length is compared first. This also keeps a mere
    // beginning such as "ncIN" from matching.
    if (std::strlen(t.text) == n && std::strncmp(begin, t.text, n) == 0) return t.value;
  }
  return -1;
}

// Attributes of the current start tag, each value unescaped; a value longer
// than the buffer is marked, never cut.
struct MtcAttr {
  // The caller sets only the name; an attribute missing from the tag keeps `given` false and an
  // empty value.
  const char* name;
  bool given = false;
  char value[ncDGX_ATTR_SIZE + 1] = {};
};

template <size_t N>
void read_attrs(NcXmlState* x, MtcAttr (&attrs)[N]) {
  char name[ncDGX_ATTR_SIZE + 1];
  // One byte larger than MtcAttr::value, leaving room to receive a value that is one character too
  // long, which the length test below then turns down.
  char value[ncDGX_ATTR_SIZE + 2];
  int32_t length = 0;
  const char* at = nullptr;
  while (nc_xmlAttrNext_GetData(x, name, sizeof name, value, sizeof value, &length, &at) == 0) {
    for (MtcAttr& a : attrs) {
      if (std::strcmp(a.name, name) != 0) continue;
      // A faulty or over-long value counts as not given.
      a.given = at != nullptr && length <= static_cast<int32_t>(ncDGX_ATTR_SIZE);
      // If a name occurs twice, the last occurrence decides. A faulty second one clears `given`
      // but leaves the earlier text in `value`, so `given` has to be checked before the value is
      // used.
      if (a.given) {
        std::memcpy(a.value, value, static_cast<size_t>(length) + 1);
        nc_xml_unescape(a.value);
      }
    }
  }
}

bool upper_equals(const MtcAttr& a, const char* text) {
  // Works on a copy, leaving the attribute as it was read. `text` must be in capitals: "true" and
  // "True" both equal "TRUE".
  char v[ncDGX_ATTR_SIZE + 1];
  std::memcpy(v, a.value, sizeof v);
  nc_strupr(v);
  return std::strcmp(v, text) == 0;
}

void put_f32(uint8_t* config, uint32_t at, const MtcAttr& a) {
  // `at` is an offset in the object, while `config` begins at ncMTC_CONFIG_AT, so that is
  // subtracted. An attribute that was not given is passed as null, and nc_text_to_REAL decides its
  // value.
  const float v = nc_text_to_REAL(a.given ? a.value : nullptr);
  std::memcpy(config + at - ncMTC_CONFIG_AT, &v, sizeof v);
}

// Sampling, its trigger, and the channels: 0 or the error.
uint16_t read_config(const NcList* list, NcXmlState* x, uint8_t* config, NcErrRecord* error) {
  char name[16];
  // The order is fixed: "Sampling" with an optional "Trigger" inside it, then "Channels". Every
  // element opened is closed again before the next one at its level is looked for.
  if (nc_xmlElOpenNext_GetName(x, name, sizeof name) != 0 || std::strcmp(name, "Sampling") != 0) {
    return ncERR_MTC_ELEMENTS;
  }
  MtcAttr sampling[2] = {{"SamplingTime"}, {"TracingTime"}};
  read_attrs(x, sampling);
  put_f32(config, ncMTRC_SAMPLE_TIME_AT, sampling[0]);
  put_f32(config, ncMTRC_REC_TIME_AT, sampling[1]);
  // Without a trigger element its bytes keep the zeros set by read_xml_mtc_mutrc, and event 0
  // means off.
  if (nc_xmlElOpenNext_GetName(x, name, sizeof name) == 0) {
    if (std::strcmp(name, "Trigger") != 0) return ncERR_MTC_ELEMENTS;
    MtcAttr t[7] = {{"Delay"}, {"NetTriggerDelay"}, {"Threshold"}, {"Window"},
                    {"Condition"}, {"ID"}, {"NcObject"}};
    read_attrs(x, t);
    put_f32(config, ncMTRC_DELAY_AT, t[0]);
    put_f32(config, ncMTRC_NET_DELAY_AT, t[1]);
    put_f32(config, ncTRACE_THRESHOLD_AT, t[2]);
    put_f32(config, ncMTRC_WINDOW_AT, t[3]);
    // An empty object name counts as none, but a name that is given and not found is an error.
    if (t[6].given && t[6].value[0] != 0) {
      const void* object = NcObject_for_NcObjectName(list, t[6].value);
      if (object == nullptr) return ncERR_MTC_TRIGGER_OBJ;
      moviq::put_ptr_le(config + ncMTRC_TRIGGER_OBJ_AT - ncMTC_CONFIG_AT, object);
    }
    // A missing condition is passed as an empty text, which matches no token and is refused. A
    // trigger that is off must therefore say "ncOFF".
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
    // Channels that are not traced are passed over before their object is looked up, so an unknown
    // name there does no harm. The writer uses such a channel to name a trigger that is no data
    // point.
    if (c[0].given && upper_equals(c[0], "TRUE") && par_id != 0) {
      const void* object = c[2].given ? NcObject_for_NcObjectName(list, c[2].value) : nullptr;
      if (object == nullptr) return ncERR_MTC_CHANNEL_OBJ;
      // Tested before the slot is written, so one channel too many cannot run past the last slot.
      // The error's info carries the limit.
      if (count == ncMTRC_POINTS) {
        error->info = ncMTRC_POINTS;
        return ncERR_MTC_TOO_MANY;
      }
      // A slot has 8 bytes: 4 for the object, 2 for the ParID and 2 left zero. Counting only
      // accepted channels fills the slots without gaps; the third one starts at byte 16.
      uint8_t* slot = config + ncMTRC_POINTS_AT - ncMTC_CONFIG_AT + 8 * count++;
      moviq::put_ptr_le(slot, object);
      moviq::put_u16le(slot + 4, par_id);
    }
    if (nc_xmlElClose(x) != 0) return ncERR_MTC_ELEMENTS;
  }
  return nc_xmlElClose(x) == 0 ? 0 : ncERR_MTC_ELEMENTS;
}

// ---- writing ----

// The configuration's bytes at object offset `at`.
const uint8_t* cfg_at(const uint8_t* config, uint32_t at) { return config + (at - ncMTC_CONFIG_AT); }

float cfg_f32(const uint8_t* config, uint32_t at) {
  float v = 0.0f;
  std::memcpy(&v, cfg_at(config, at), sizeof v);
  return v;
}

// The reverse of ParIDTraceTrigger_EventValue_for_ConditionText. Null means that the event has no
// text, as for 4, which would be "ncENTRY" without a window.
const char* condition_text(uint8_t event) {
  switch (event) {
    case 0: return "ncOFF";
    case 20: return "ncIN_WINDOW";
    case 24: return "ncIN_WINDOW+ncENTRY";
    case 30: return "ncOUT_WINDOW";
    case 34: return "ncOUT_WINDOW+ncENTRY";
    case 40: return "ncABOVE_WINDOW";
    case 44: return "ncABOVE_WINDOW+ncENTRY";
    case 50: return "ncBELOW_WINDOW";
    case 54: return "ncBELOW_WINDOW+ncENTRY";
    default: return nullptr;
  }
}

// The deployment record of the axis or virtual axis an application pointer
// names (its object record or its user structure), when it has a name: a
// text that names anything else could not be loaded again.
const NcDeplRecord* named_axis(const NcList* list, uint32_t word) {
  // The word is compared with both addresses because either may stand in a configuration; loading
  // a text, for example, stores the user structure.
  if (word == 0 || list == nullptr || list->depl == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->depl_count; ++i) {
    const NcDeplRecord& d = list->depl[i];
    const NcObjRecord* o = d.object;
    if (o == nullptr || (moviq::address_word(o) != word &&
                         (o->user == nullptr || moviq::address_word(o->user) != word))) {
      continue;
    }
    // The first record that matches decides. If it is no axis or has no name the search ends with
    // null.
    const bool axis = o->type == ncAXIS || o->type == ncV_AXIS;
    return axis && nc_depl_text_given(d.name) ? &d : nullptr;
  }
  return nullptr;
}

void real_attr(DgxXml& x, const char* name, float value) {
  // "%g" writes six significant digits, so 0.1234567 is saved as 0.123457.
  x.attr_f(name, "%g", static_cast<double>(value));
}

void channel_element(DgxXml& x, const char* traced, const NcDeplRecord* d, uint16_t par_id) {
  x.raw("<Channel");
  x.attr("Traced", traced);
  // The name is passed with its length, so it need not be terminated.
  x.attr("NcObject", d->name.text, d->name.length);
  x.attr_f("ID", "%u", unsigned{par_id});
  x.raw(" />\n");
}

// ---- saving and loading ----

// The name and device of the object's target: 0 or the error.
uint16_t target_names(const NcMultiAxTraceObj* t, char* name, char* device) {
  // Both buffers must be as large as the object's fields. An empty name gets its own error before
  // the fields are converted.
  if (t->save_kind != ncDATOBJ_MODULE && t->save_kind != ncDATOBJ_FILE) return ncERR_DATOBJ_KIND;
  if (t->save_name[0] == 0) return ncERR_FILE_NO_NAME;
  if (!nc_field_text(t->save_name, sizeof t->save_name, name) ||
      !nc_field_text(t->save_device, sizeof t->save_device, device)) {
    return ncERR_DATOBJ_NAME;
  }
  return 0;
}

// Always returns 1, so that a caller can set the error and leave in one statement.
uint16_t fail(NcErrRecord* error, uint16_t number, uint32_t info) {
  *error = NcErrRecord{0, number, info};
  return 1;
}

// The text of a copy of the configuration (the application may change the
// object meanwhile) is measured, written into module memory of exactly its
// size and stored; nothing of it is kept.
uint16_t mtc_save(NcList* list, NcMultiAxTraceObj* t, NcErrRecord* error) {
  char name[sizeof t->save_name];
  char device[sizeof t->save_device];
  if (const uint16_t e = target_names(t, name, device); e != 0) return fail(error, e, 0);
  const bool module = t->save_kind == ncDATOBJ_MODULE;
  // Asked before any memory is taken or text written. The call gets the error record itself, hence
  // the plain return 1.
  if (module && ncdatmod_replace_ok(list, name, ncMTC_MODULE_TYPE, error) != 0) return 1;
  std::unique_ptr<uint8_t[]> config(new (std::nothrow) uint8_t[ncMTC_CONFIG_SIZE]);
  if (!config) return fail(error, ncERR_DATMOD_MEMORY, ncMTC_CONFIG_SIZE);
  std::memcpy(config.get(), t->config, ncMTC_CONFIG_SIZE);
  // The first pass, without a buffer, only measures. A length of 0 means that the configuration
  // was refused and the error is already set.
  const uint32_t length = write_mutrc_cfg_to_mtc(list, config.get(), module, nullptr, 0, error);
  if (length == 0) return 1;
  auto* text = static_cast<char*>(ZkmAllocModuleMemory(length + 1, MO_MEMTYPE_MODULE));
  if (text == nullptr) return fail(error, ncERR_DATMOD_MEMORY, length + 1);
  // The second pass reads the same private copy, so a change in the object between the two cannot
  // make the text outgrow its memory.
  write_mutrc_cfg_to_mtc(list, config.get(), module, text, length + 1, error);
  uint16_t result = 0;
  if (module) {
    uint8_t info[ncDATMOD_INFO_SIZE];
    ncdatmod_manager_info(info, ncMTC_MODULE_TYPE, list->man_version);
    uint8_t* data = nullptr;
    uint32_t ident = 0;
    result = ncdatmod_create(list, info, name, length, text, 0, nullptr, &data, &ident, error,
                             ncDATMOD_ATTRIBUTE, MO_MEMTYPE_MODULE);
    // Only a module save hands back an identification; after a file save save_request keeps the 0
    // set by flagged.
    if (result == 0) t->save_request = ident;
  } else {
    result = nc_file_create(list, name, device, ".mtc", 0, length, text, 0, nullptr, error);
  }
  // Reached after success and failure alike, as the text is only a working copy.
  ZkmFreeModuleMemory(text);
  return result;
}

// The text is read into a scratch configuration, copied into the object
// only when all of it was valid.
uint16_t mtc_load(NcList* list, NcMultiAxTraceObj* t, NcErrRecord* error) {
  char name[sizeof t->save_name];
  char device[sizeof t->save_device];
  if (const uint16_t e = target_names(t, name, device); e != 0) return fail(error, e, 0);
  const auto kind = static_cast<uint8_t>(t->save_kind);
  const uint8_t* module = nullptr;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t memory_type = 0;
  if (nc_get_datobj_data(list, error, name, kind, device, ".mtc", ncMTC_MODULE_TYPE, &module,
                         &memory_type, &data, &length) != 0) {
    return 1;
  }
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[ncMTC_CONFIG_SIZE]);
  uint16_t result = 1;
  if (!scratch) {
    // Does not return here, because data read from a file still has to be freed below.
    fail(error, ncERR_DATMOD_MEMORY, ncMTC_CONFIG_SIZE);
  } else if (read_xml_mtc_mutrc(list, reinterpret_cast<const char*>(data), length, scratch.get(),
                                error) == 0) {
    std::memcpy(t->config, scratch.get(), ncMTC_CONFIG_SIZE);
    result = 0;
  }
  // Data read from a file sits in memory that this function has to give back; data of a module is
  // left alone, and its address is reported after a successful load.
  if (kind == ncDATOBJ_FILE) {
    ZkmFreeModuleMemory(data);
  } else if (result == 0) {
    t->save_request = moviq::address_word(module);
  }
  return result;
}

// Runs a save or load with the object's result flags.
void flagged(NcList* list, NcMultiAxTraceObj* t,
             uint16_t (*run)(NcList*, NcMultiAxTraceObj*, NcErrRecord*)) {
  if (list == nullptr || t == nullptr) return;
  // Cleared before the work starts, so that no result of an earlier command can be taken for this
  // one. Afterwards exactly one of save_done and save_error is set.
  t->save_request = 0;
  t->save_done = 0;
  t->save_error = 0;
  NcErrRecord error = list->empty_error;
  if (run(list, t, &error) != 0) {
    // The record is filled before the flag is set, so that whoever sees save_error finds the
    // matching error.
    trace_work(t)->cmd_error = error;
    t->save_error = 1;
  } else {
    t->save_done = 1;
  }
}

}  // namespace

// Returns the length of the text, or 0 with the error set. Everything is checked before the first
// character is written, so a refused configuration leaves the text empty and not half done.
uint32_t write_mutrc_cfg_to_mtc(const NcList* list, const uint8_t* config, bool description,
                                char* text, uint32_t capacity, NcErrRecord* error) {
  if (text != nullptr && capacity != 0) text[0] = 0;
  const auto failed = [error](uint16_t number, uint32_t info) {
    *error = NcErrRecord{0, number, info};
    return 0u;
  };
  const uint8_t event = *cfg_at(config, ncMTRC_TRIGGER_EVENT_AT);
  const char* condition = condition_text(event);
  if (condition == nullptr) return failed(ncERR_MTC_EVENT, event);
  // The trigger: an object given is checked also with the event off.
  const uint32_t trigger_word = moviq::get_u32le(cfg_at(config, ncMTRC_TRIGGER_OBJ_AT));
  const uint16_t trigger_par = moviq::get_u16le(cfg_at(config, ncMTRC_TRIGGER_PAR_AT));
  const NcDeplRecord* trigger = nullptr;
  // With the event off and no object given there is nothing to check, and `trigger` stays null.
  if (event != 0 || trigger_word != 0) {
    trigger = named_axis(list, trigger_word);
    if (trigger == nullptr) return failed(ncERR_MTRC_TRIGGER, 0);
  }
  if (event != 0 && trigger_par == 0) return failed(ncERR_MTC_TRIGGER_PAR, 0);
  const NcDeplRecord* points[ncMTRC_POINTS] = {};
  uint32_t count = 0;
  bool trigger_traced = false;
  for (uint32_t i = 0; i < ncMTRC_POINTS; ++i) {
    const uint8_t* slot = cfg_at(config, ncMTRC_POINTS_AT) + 8 * i;
    const uint32_t word = moviq::get_u32le(slot);
    const uint16_t par_id = moviq::get_u16le(slot + 4);
    // A slot lacking its object or its ParID is unused and skipped, so gaps between data points
    // are allowed.
    if (word == 0 || par_id == 0) continue;
    points[i] = named_axis(list, word);
    if (points[i] == nullptr) return failed(ncERR_MTRC_POINT, i);
    ++count;
    // Comparing records works even if the trigger names the user structure and the point the
    // object record, since named_axis returns the same record for both.
    trigger_traced = trigger_traced || (points[i] == trigger && par_id == trigger_par);
  }
  if (count == 0) return failed(ncERR_MTRC_NO_POINT, 0);

  // With a null text the same calls serve to measure only, so both passes of mtc_save run through
  // identical code.
  DgxXml x(text, capacity);
  x.raw("<Trace>\n");
  if (description) x.raw("<FileDescription Name=\"\" />\n");
  x.raw("<Configuration Type=\"PARID\" Active=\"true\">\n<Sampling");
  real_attr(x, "SamplingTime", cfg_f32(config, ncMTRC_SAMPLE_TIME_AT));
  real_attr(x, "TracingTime", cfg_f32(config, ncMTRC_REC_TIME_AT));
  x.raw(">\n<Trigger");
  real_attr(x, "Delay", cfg_f32(config, ncMTRC_DELAY_AT));
  real_attr(x, "Threshold", cfg_f32(config, ncTRACE_THRESHOLD_AT));
  real_attr(x, "Window", cfg_f32(config, ncMTRC_WINDOW_AT));
  x.attr("Condition", condition);
  real_attr(x, "NetTriggerDelay", cfg_f32(config, ncMTRC_NET_DELAY_AT));
  // Here `trigger` cannot be null, as an event other than 0 was refused above without it. With the
  // event off, an object and ParID still set are not saved.
  if (event != 0) {
    x.attr("NcObject", trigger->name.text, trigger->name.length);
    x.attr_f("ID", "%u", unsigned{trigger_par});
  }
  x.raw(" />\n</Sampling>\n<Channels>\n");
  // A trigger that is no data point is named, not traced.
  if (event != 0 && !trigger_traced) channel_element(x, "False", trigger, trigger_par);
  for (uint32_t i = 0; i < ncMTRC_POINTS; ++i) {
    if (points[i] != nullptr) {
      channel_element(x, "True", points[i],
                      moviq::get_u16le(cfg_at(config, ncMTRC_POINTS_AT) + 8 * i + 4));
    }
  }
  x.raw("</Channels>\n</Configuration>\n</Trace>");
  return x.length();
}

void rzt_cmd_mutrc_mtc_save(NcList* list, NcMultiAxTraceObj* trace) { flagged(list, trace, &mtc_save); }

void rzt_cmd_mutrc_mtc_load(NcList* list, NcMultiAxTraceObj* trace) { flagged(list, trace, &mtc_load); }

int32_t ParIDTraceTrigger_EventValue_for_ConditionText(const char* text) {
  if (text == nullptr) return -1;
  const char* end = text + std::strlen(text);
  // The text is split at the first plus only. A second one stays in the right half, which then
  // matches no token and makes the whole text invalid.
  const char* plus = std::strchr(text, '+');
  if (plus == nullptr) {
    const int32_t v = condition_token(text, end);
    // "ncENTRY" alone names no window and is refused, while "ncOFF" gives 0.
    return v == 4 ? -1 : v;
  }
  const int32_t a = condition_token(text, plus);
  const int32_t b = condition_token(plus + 1, end);
  // A window and "ncENTRY", in either order; "ncOFF" stands alone.
  if (a >= 20 && b == 4) return a + 4;
  // "ncENTRY + ncBELOW_WINDOW" gives 4 and 50, hence 54, the same as in the other order.
  if (a == 4 && b >= 20) return b + 4;
  return -1;
}

void* NcObject_for_NcObjectName(const NcList* list, const char* name) {
  if (list == nullptr || name == nullptr || list->depl == nullptr) return nullptr;
  const size_t n = std::strlen(name);
  for (uint32_t i = 0; i < list->depl_count; ++i) {
    const NcDeplRecord& d = list->depl[i];
    // Equal lengths are required, so the name "Axis1" does not find "Axis10".
    if (!nc_depl_text_given(d.name) || d.name.length != n || d.object == nullptr) continue;
    // Gives the user structure, not the object record. It may be null, which the callers in this
    // file treat like a name that was not found.
    if (std::strncmp(d.name.text, name, n) == 0) return d.object->user;
  }
  return nullptr;
}

uint16_t read_xml_mtc_mutrc(const NcList* list, const char* text, uint32_t length, uint8_t* config,
                            NcErrRecord* error) {
  // The target is wiped at once and may be half filled after an error, which is why mtc_load
  // passes a scratch buffer.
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
      // Both attributes are required of each configuration reached, even one that would be passed
      // over as inactive or of another type.
      if (!c[0].given || !c[1].given) {
        e = ncERR_MTC_CONFIG;
        break;
      }
      if (upper_equals(c[0], "PARID") && upper_equals(c[1], "TRUE")) {
        if (found) {
          e = ncERR_MTC_TWO_CONFIGS;
          break;
        }
        // Set before reading, so that a second active configuration is refused instead of being
        // mixed into the first.
        found = true;
        e = read_config(list, &x, config, error);
        if (e != 0) break;
      }
    }
    // Leaves the current element, also one of another name that was not read. An error set here
    // ends the loop through its condition.
    if (nc_xmlElClose(&x) != 0) e = ncERR_MTC_ELEMENTS;
  }
  if (e == 0 && !found) e = ncERR_MTC_NO_CONFIG;
  if (e == 0) return 0;
  // Only the number is set, so the info that read_config stored for too many channels is kept.
  error->error = e;
  return 1;
}

}  // namespace man
