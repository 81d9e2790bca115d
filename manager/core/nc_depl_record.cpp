// Parsing one "NcObject" of a deployment table into its deployment record.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "moviq/nc_constants.h"
#include "moviq/nc_data_module.h"
#include "nc_deployment.h"
#include "nc_errors.h"
#include "oz/logger.h"
#include "text_utils.h"

namespace man {

namespace {

constexpr uint32_t kAttrNameSize = 50;   // attribute names up to 49 characters
constexpr uint32_t kAttrValueSize = 80;  // values up to 79 characters
constexpr uint8_t kInfoOwner = 128;      // information of the deployment's 10561 entries
constexpr const char* kCncKpdPrefix = "KPD:";

void log_error(const char* text, uint32_t info = 0) {
  ER_write_string(ncEV_ERROR, info, ncSEV_ERROR, 0, text);
}

// Decimal, saturated: a value too big for the field never wraps into range.
uint32_t decimal(const char* text, uint32_t max) {
  const unsigned long v = std::strtoul(text, nullptr, 10);
  return v > max ? max : static_cast<uint32_t>(v);
}

bool equals(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The text is compared by length because it is a reference with a length and need not end where a
// C string would.
bool starts_with(const NcDeplText& t, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return nc_depl_text_given(t) && t.length >= n && std::memcmp(t.text, prefix, n) == 0;
}

// What one attribute does to the record: kApply goes on with the next attribute, kSkip means
// ignored for this object, kFail refuses the record after logging, and kDrop leaves the object out
// without an error.
enum class Step { kApply, kSkip, kFail, kDrop };

// The interface table of a type.
struct IfTable {
  uint8_t* records;
  uint8_t count;
  const NcCfgIfLayout* layout;
  // Also the first index into the own node counts that complete() consults.
  uint32_t kind;  // 0 CAN, 1 POWERLINK, 2 drive over I/O
};

// A type without a table, such as a missing or empty one, answers false and leaves the output
// untouched; callers treat that like an interface that was not found.
bool if_table(const NcCfgSummary* s, uint16_t if_type, IfTable* t) {
  const NcCfgIfSummary& i = s->interfaces;
  switch (if_type) {
    case ncIF_CAN: *t = {i.can_table, i.can_count, &ncCFG_CAN_IF, 0}; return true;
    case ncIF_POWERLINK: *t = {i.plk_table, i.plk_count, &ncCFG_PLK_IF, 1}; return true;
    case ncIF_KPD: *t = {i.kpd_table, i.kpd_count, &ncCFG_KPD_IF, 2}; return true;
    default: return false;
  }
}

// Index of the interface of that name, or -1. The configuration's names are
// zero-terminated inside their field; CAN interfaces have no name.
int32_t find_interface(const IfTable& t, const char* name, uint32_t length) {
  const uint32_t size = t.layout->name_size;
  // Refusing names as long as the field keeps the r[length] test below inside the name field.
  if (t.records == nullptr || length == 0 || length >= size) return -1;
  for (uint32_t i = 0; i < t.count; ++i) {
    const uint8_t* r = t.records + i * t.layout->record_size;
    // The zero test comes on top of the comparison so that a name does not match a longer one it
    // begins: "IF1" must not find "IF10".
    if (r[length] == 0 && std::memcmp(r, name, length) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

// Lives for one record and takes its attributes one at a time. What an attribute may do depends on
// the type and interface already stored in the record: until "Type" has been read, axis(), vaxis()
// and manager() all answer false, and at_kpd() does so until "InterfaceType" has been read. The
// order of attributes in the table therefore matters for those limited to certain objects.
class RecordParser {
 public:
  RecordParser(NcCfgSummary* s, NcDeplRecord* r, uint8_t owner) : s_(s), r_(r), owner_(owner) {}

  Step attribute(const char* name, char* value, const NcDeplText& text);

 private:
  bool cnc() const { return owner_ == ncMOD_SUB_KIND_CNC; }
  bool axis() const { return r_->obj_type == ncAXIS; }
  bool vaxis() const { return r_->obj_type == ncV_AXIS; }
  bool manager() const { return r_->obj_type == ncMANAGER; }
  bool at_kpd() const { return r_->if_type == ncIF_KPD; }

  // An attribute for some objects only: applied when allowed, skipped for
  // objects that ignore it, else refused with the attribute's name and `why`
  // (a null `why`: every other object ignores it).
  static Step only(bool allowed, bool ignored, const char* name, const char* why) {
    // Being allowed wins over being ignored; callers must test for kApply before they store
    // anything.
    if (allowed) return Step::kApply;
    if (ignored || why == nullptr) return Step::kSkip;
    log_error(name);
    log_error(why);
    return Step::kFail;
  }
  static Step refuse_value(const char* value, const char* why) {
    log_error(value);
    log_error(why);
    return Step::kFail;
  }

  Step interface_type(const char* value);
  Step object_type(const char* value);
  Step simulation(char* value);
  Step if_and_number(const char* value, uint16_t if_type, const char* syntax, const char* missing,
                     const char* not_number, IfTable* table, int32_t* index, uint32_t* number);
  Step kpd_task_class(const char* value);
  Step cycle_time_mode(const char* value);

  NcCfgSummary* s_;
  NcDeplRecord* r_;
  uint8_t owner_;
  // Kept here because the record stores only the text of the attribute, while the check against
  // "CNC_Enabled" needs its number.
  uint32_t plc_disabled_ = 0;  // decimal value of "PLCopen_Disabled"
};

// The same text can mean different things by table owner: "Virtual" is known only in CNC tables,
// where it stands for the drive-over-I/O type, and "CAN" and "KPD" only in motion tables. The
// spelling must match exactly, including case.
Step RecordParser::interface_type(const char* value) {
  static constexpr struct {
    const char* text;
    uint16_t type;
    uint8_t owner;
  } kTypes[] = {{"CAN", ncIF_CAN, ncMOD_SUB_KIND_MOTION},
                {"Powerlink", ncIF_POWERLINK, ncMOD_SUB_KIND_MOTION},
                {"KPD", ncIF_KPD, ncMOD_SUB_KIND_MOTION},
                {"Powerlink", ncIF_POWERLINK, ncMOD_SUB_KIND_CNC},
                {"Virtual", ncIF_KPD, ncMOD_SUB_KIND_CNC}};
  for (const auto& t : kTypes) {
    if (t.owner == owner_ && equals(value, t.text)) {
      r_->if_type = t.type;
      return Step::kApply;
    }
  }
  // An unknown type in a CNC table leaves the object out quietly, where a motion table logs an
  // error.
  if (cnc()) return Step::kDrop;
  // An empty type is no error yet, since a manager needs no interface and its type may not have
  // been read. complete() refuses it for the other objects.
  if (value[0] == '\0') {
    r_->if_type = ncIF_EMPTY;
    return Step::kApply;
  }
  return refuse_value(value, "Invalid Interface Type");
}

Step RecordParser::object_type(const char* value) {
  static constexpr struct {
    const char* text;
    uint16_t type;
  } kTypes[] = {{"ncAXIS", ncAXIS},     {"ncACHSE", ncAXIS},    {"ncV_AXIS", ncV_AXIS},
                {"ncV_ACHSE", ncV_AXIS}, {"ncMODUL", ncMODULE}, {"ncMODULE", ncMODULE},
                {"ncMANAGER", ncMANAGER}};
  for (const auto& t : kTypes) {
    if (!equals(value, t.text)) continue;
    // Only real axes are taken from a CNC table; its other object types are left out without an
    // entry.
    if (cnc() && t.type != ncAXIS) return Step::kDrop;
    r_->obj_type = t.type;
    return Step::kApply;
  }
  if (cnc()) return Step::kDrop;
  return refuse_value(value, "Invalid NC Object Type");
}

Step RecordParser::simulation(char* value) {
  char upper[kAttrValueSize];
  // The comparison runs on an upper-case copy, so "Standard" and "STANDARD" are equal and a
  // refused value is still logged as it was written.
  text_string_copy(value, upper, static_cast<uint32_t>(std::strlen(value)), sizeof upper);
  nc_strupr(upper);
  static constexpr struct {
    const char* text;
    uint8_t kind;
  } kKinds[] = {{"OFF", ncSIM_OFF}, {"STANDARD", ncSIM_STANDARD}, {"COMPLETE", ncSIM_COMPLETE}};
  for (const auto& k : kKinds) {
    if (equals(upper, k.text)) {
      r_->sim_kind = k.kind;
      // Marks the simulation kind as set by the attribute, which keeps a given "OFF" apart from no
      // statement at all.
      r_->sim_given = ncDEPL_SIM_BY_ATTRIBUTE;
      return Step::kApply;
    }
  }
  return refuse_value(value, "Invalid for 'VantorSimulation':");
}

// A value "<interface name>,<decimal number>" naming an interface of
// `if_type`: kApply with the interface and the number, else kFail after the
// syntax or not-in-configuration entries.
Step RecordParser::if_and_number(const char* value, uint16_t if_type, const char* syntax,
                                 const char* missing, const char* not_number, IfTable* table,
                                 int32_t* index, uint32_t* number) {
  // A digit must follow the comma directly, while spaces around the name are trimmed: " plk1 ,3"
  // gives plk1 and 3, but "plk1, 3" is refused. A number above 255 becomes 255, and text behind
  // the digits is ignored.
  const char* comma = std::strchr(value, ',');
  if (comma == nullptr || !std::isdigit(static_cast<unsigned char>(comma[1]))) {
    log_error(syntax);
    log_error(comma == nullptr ? missing : not_number);
    return Step::kFail;
  }
  const char* first = value;
  while (first < comma && *first == ' ') ++first;
  const char* last = comma;
  while (last > first && last[-1] == ' ') --last;
  const auto length = static_cast<uint32_t>(last - first);
  *index = if_table(s_, if_type, table) ? find_interface(*table, first, length) : -1;
  if (*index < 0) {
    // The trimmed name is logged with its length, since it is a part of the value and has no
    // terminating zero of its own.
    write_log_if_not_in_nccfg(first, length, if_type);
    return Step::kFail;
  }
  *number = decimal(comma + 1, UINT8_MAX);
  return Step::kApply;
}

Step RecordParser::kpd_task_class(const char* value) {
  IfTable t{};
  int32_t index = -1;
  uint32_t task_class = 0;
  const Step step = if_and_number(
      value, ncIF_KPD, "KPD_IF_TaskClass=\"<KPD_IF_Name>,<TaskClassNumber>\"",
      "Syntax error: TaskClassNumber missing", "Syntax error: TaskClassNumber is no decimal number",
      &t, &index, &task_class);
  if (step != Step::kApply) return step;
  // The index is valid here because only kApply gets past the check above. The name can be printed
  // as a C string because find_interface has seen its terminating zero.
  uint8_t* record = t.records + static_cast<uint32_t>(index) * t.layout->record_size;
  char text[kAttrValueSize + 32];
  std::snprintf(text, sizeof text, "%s: TaskClassNumber = %u", reinterpret_cast<char*>(record),
                unsigned{task_class});
  ER_write_string(ncEV_INFO, kInfoOwner, ncSEV_INFO, 0, text);
  // A class already in the record, from the configuration or an earlier attribute, may be repeated
  // but not changed. Class 0 means "not set" in the record, which is why it cannot be given as a
  // value.
  const uint8_t current = record[ncCFG_KPD_TASK_CLASS];
  if (current != 0 && current != task_class) {
    log_error("Different values for TaskClassNumber for one KPD IF");
    return Step::kFail;
  }
  if (task_class == 0) {
    log_error("\"TaskClassNumber = 0\" is not allowed");
    return Step::kFail;
  }
  // Goes into the configuration copy and not into the deployment record; check_kpd_classes reads
  // it there once the deployment is complete.
  record[ncCFG_KPD_TASK_CLASS] = static_cast<uint8_t>(task_class);
  return Step::kApply;
}

Step RecordParser::cycle_time_mode(const char* value) {
  IfTable t{};
  int32_t index = -1;
  uint32_t mode = 0;
  const Step step = if_and_number(value, ncIF_POWERLINK,
                                  "VantorCycleTimeMode=\"<PLK_IF_Name>,<DriveCycleTimeMode>\"",
                                  "Syntax error: DriveCycleTimeMode missing",
                                  "Syntax error: DriveCycleTimeMode is no decimal number", &t,
                                  &index, &mode);
  if (step != Step::kApply) return step;
  uint8_t* record = t.records + static_cast<uint32_t>(index) * t.layout->record_size;
  char text[kAttrValueSize + 32];
  std::snprintf(text, sizeof text, "%s: VantorCycleTimeMode = %u", reinterpret_cast<char*>(record),
                unsigned{mode});
  ER_write_string(ncEV_INFO, kInfoOwner, ncSEV_INFO, 0, text);
  // Unlike the task class, this is stored without comparing: 0 is accepted, and a second attribute
  // for the same interface replaces the first.
  record[ncCFG_PLK_CYCLE_TIME_MODE] = static_cast<uint8_t>(mode);
  return Step::kApply;
}

// Each value comes in two forms: a zero-terminated copy for comparing and converting, which may be
// changed in place, and a reference to the text for storing. The record keeps only the reference,
// so the text it points to must outlive the record. An unknown name matches no branch and is
// ignored.
Step RecordParser::attribute(const char* name, char* value, const NcDeplText& text) {
  Step step = Step::kApply;
  if (equals(name, "Name") || equals(name, "AccessName")) {
    r_->name = text;
  } else if (equals(name, "InterfaceName")) {
    r_->if_name = text;
  } else if (equals(name, "InterfaceType")) {
    step = interface_type(value);
  } else if (equals(name, "NodeNumber")) {
    // 0xFFFF means "not given": larger values stay out of range.
    r_->node = static_cast<uint16_t>(decimal(value, ncIF_EMPTY));
  } else if (equals(name, "Channel")) {
    // Channels 1..3 become 0..2; 0 wraps and, like larger values, is refused
    // at the end.
    r_->channel = static_cast<uint16_t>(decimal(value, UINT16_MAX) - 1u);
  } else if (equals(name, "Type")) {
    step = object_type(value);
  } else if (equals(name, "VantorParameterModule")) {
    r_->vtr_par_module = text;
  } else if (equals(name, "Disabled")) {
    // Upper-casing makes "true" and "True" work as well; other values leave the object enabled.
    nc_strupr(value);
    if (equals(value, "TRUE")) step = Step::kDrop;
  } else if (equals(name, "PLCopen_Disabled")) {
    step = only(axis() || vaxis(), manager(), name, "Only for 'ncAXIS', 'ncV_AXIS'");
    if (step == Step::kApply) {
      // The field is shared by object type: for axes it holds this text, for the manager the one
      // of "NetBasisInitNr". Readers have to look at the object type first.
      r_->disabled = text;
      plc_disabled_ = decimal(value, UINT32_MAX);
      // The two attributes exclude each other and may come in either order, so each branch tests
      // for the other one. A value of 0 does not count as set on either side.
      if (plc_disabled_ != 0 && r_->cnc_enabled != 0) {
        log_error("Not, if also 'CNC_Enabled' is set");
        step = Step::kFail;
      }
    }
  } else if (equals(name, "KPD_AX_HwPv")) {
    step = only(axis() && at_kpd(), manager(), name, "Only for 'ncAXIS' at KPD IF");
    if (step == Step::kApply) r_->kpd_hw_pv = text;
  } else if (equals(name, "KPD_IF_TaskClass")) {
    step = only(manager(), false, name, "Only for 'ncMANAGER'");
    if (step == Step::kApply) step = kpd_task_class(value);
  } else if (equals(name, "VantorSimulation")) {
    step = only(axis() || vaxis(), true, name, nullptr);
    if (step == Step::kApply) step = simulation(value);
  } else if (equals(name, "CNC_Enabled")) {
    step = only(axis(), manager(), name, "Only for 'ncAXIS'");
    if (step == Step::kApply && cnc()) {
      log_error(name);
      log_error("Not for axis of CNC software");
      step = Step::kFail;
    }
    if (step == Step::kApply) {
      const uint32_t enabled = decimal(value, UINT32_MAX);
      // Limited to 255 instead of cut to a byte: 256 would otherwise be stored as 0 and read as
      // not enabled.
      r_->cnc_enabled = static_cast<uint8_t>(enabled > UINT8_MAX ? UINT8_MAX : enabled);
      if (enabled != 0 && plc_disabled_ != 0) {
        log_error("Not, if also 'PLCopen_Disabled' is set");
        step = Step::kFail;
      }
    }
  } else if (equals(name, "PLCopen_CyclicData_TaskClass")) {
    step = only(axis() || vaxis(), true, name, nullptr);
    // Neither allowed nor ignored, so this call always logs the name with the reason and fails.
    if (step == Step::kApply && at_kpd()) step = only(false, false, name, "Not for axes at KPD IF");
    if (step == Step::kApply) r_->cyclic_class = text;
  } else if (cnc()) {
    // The remaining attributes belong to motion tables only.
  } else if (equals(name, "InitParameterModule")) {
    r_->init_par_module = text;
  } else if (equals(name, "NcManCtrl")) {
    // Another shared field: the control text for the manager here, the "PLCopen_ModPos" text for
    // axes and virtual axes below.
    if (manager()) r_->mod_pos = text;
  } else if (equals(name, "VantorPar_Moviqcfg_Disabled")) {
    step = only(manager(), false, name, "Attribute only for 'ncMANAGER'");
    if (step == Step::kApply) {
      // Applies to the whole manager, so it goes into the summary and not into the record; the
      // same holds for "PrioNcIdleTask". Both leave a logbook entry.
      s_->vtr_par_cfg_disabled = static_cast<uint8_t>(decimal(value, UINT8_MAX));
      char line[kAttrNameSize + kAttrValueSize + 4];
      std::snprintf(line, sizeof line, "%s=\"%s\"", name, value);
      ER_write_string(ncEV_INFO, kInfoOwner, ncSEV_WARNING, 0, line);
    }
  } else if (equals(name, "NetBasisInitNr")) {
    if (manager()) r_->disabled = text;
  } else if (equals(name, "PLCopen_ModPos")) {
    if (axis() || vaxis()) r_->mod_pos = text;
  } else if (equals(name, "NetworkInit")) {
    step = only(axis() || manager(), false, name, "Only for 'ncAXIS', 'ncMANAGER'");
    if (step == Step::kApply) r_->network_init = text;
  } else if (equals(name, "PrioNcIdleTask")) {
    step = only(manager(), false, name, "Attribute only for 'ncMANAGER'");
    if (step == Step::kApply) {
      s_->prio_idle_task = static_cast<uint16_t>(decimal(value, UINT16_MAX));
      char line[kAttrNameSize + 16];
      std::snprintf(line, sizeof line, "%s: %u", name, unsigned{s_->prio_idle_task});
      ER_write_string(ncEV_INFO, kInfoOwner, ncSEV_WARNING, 0, line);
    }
  } else if (equals(name, "VantorCycleTimeMode")) {
    if (manager()) step = cycle_time_mode(value);
  }
  // To the caller an ignored attribute looks like an applied one; only refusing and dropping end
  // the record.
  return step == Step::kSkip ? Step::kApply : step;
}

uint16_t max_node(uint16_t if_type) {
  switch (if_type) {
    case ncIF_CAN: return ncCFG_CAN_IF.max_nodes;
    case ncIF_POWERLINK: return ncCFG_PLK_IF.max_nodes;
    default: return ncCFG_KPD_IF.max_nodes;
  }
}

// All five values must agree, so an axis and a virtual axis may share a node and channel. The
// interface is compared by index, which must have been looked up for both records.
bool same_place(const NcDeplRecord& a, const NcDeplRecord& b) {
  return a.if_type == b.if_type && a.if_index == b.if_index && a.node == b.node &&
         a.obj_type == b.obj_type && a.channel == b.channel;
}

// The checks and completions after the last attribute: true when the record
// stands, false after logging (or with the name cleared: dropped).
bool complete(NcCfgSummary* s, NcDeplRecord* r, const NcDeplRecord* before, uint32_t count,
              uint8_t owner, const NcDeplOwnNodes* own) {
  // 1. Name and type.
  if (!nc_depl_text_given(r->name)) {
    log_error("'AccessName' not defined");
    return false;
  }
  if (r->obj_type == ncIF_NOT_GIVEN) {
    log_error("'Type' not defined");
    return false;
  }
  IfTable table{};
  if (r->obj_type == ncMANAGER) {
    // The manager has no interface, node or channel.
    r->if_type = ncIF_NOT_GIVEN;
    // Whatever the table gave for these fields is overwritten, so a manager record looks the same
    // with or without an interface.
    r->if_index = 0;
    r->if_name = {nullptr, ncDEPL_TEXT_NOT_GIVEN};
    r->node = ncIF_NOT_GIVEN;
    r->channel = 0;
  } else {
    // 2. Interface, 3. node.
    if (!nc_depl_text_given(r->if_name)) {
      log_error("'InterfaceName' not defined");
      return false;
    }
    if (r->if_type == ncIF_NOT_GIVEN || r->if_type == ncIF_EMPTY) {
      log_error("'InterfaceType' not defined");
      return false;
    }
    if (r->node == ncIF_NOT_GIVEN) {
      log_error("'NodeNumber' not defined");
      return false;
    }
    if (owner == ncMOD_SUB_KIND_CNC && r->if_type == ncIF_KPD) {
      // In a CNC table only names with the prefix belong to the configuration's drive-over-I/O
      // interfaces. For others the cleared name together with a true result tells the caller to
      // leave the object out without an error.
      if (!starts_with(r->if_name, kCncKpdPrefix)) {
        r->name = {nullptr, 0};
        return true;
      }
      const auto n = static_cast<uint32_t>(std::strlen(kCncKpdPrefix));
      // Moves the reference behind the prefix without copying: "KPD:drv" with length 7 becomes
      // "drv" with length 3. A bare prefix leaves length 0, which find_interface refuses.
      r->if_name = {r->if_name.text + n, r->if_name.length - n};
    }
    // The range comes from the layout of the interface type, so the same node number can be valid
    // on one type and refused on another.
    if (r->node == 0 || r->node > max_node(r->if_type)) {
      write_log_nodenr_error(r->node, "invalid ");
      return false;
    }
    // 4. Channel.
    if (r->channel >= ncMOD_CHANNELS) {
      log_error("'Channel' invalid");
      return false;
    }
    // 5. The interface.
    const int32_t index =
        if_table(s, r->if_type, &table) ? find_interface(table, r->if_name.text, r->if_name.length)
                                        : -1;
    if (index < 0) {
      write_log_if_not_in_nccfg(r->if_name.text, r->if_name.length, r->if_type);
      return false;
    }
    r->if_index = static_cast<uint16_t>(index);
    // read_nc_cfg turns a first interface with this prefix into a drive-over-I/O interface, so
    // objects must name that one and not its POWERLINK origin.
    if (r->if_type == ncIF_POWERLINK &&
        std::memcmp(table.records + static_cast<uint32_t>(index) * table.layout->record_size,
                    ncCFG_KPD_PREFIX, std::strlen(ncCFG_KPD_PREFIX)) == 0) {
      log_error("Powerlink Interface \"KPD.\"");
      log_error("Interface for NcObj not allowed");
      return false;
    }
  }
  // 6. Against the records read before.
  for (uint32_t i = 0; i < count; ++i) {
    const NcDeplRecord& b = before[i];
    // Manager records all carry the same placeholders for interface, node and channel and would
    // match each other, so only their names are compared.
    if (r->obj_type != ncMANAGER && same_place(*r, b)) {
      log_error("NC object repeatedly defined");
      return false;
    }
    // Names must differ among all objects read so far, whatever their type or interface.
    if (nc_xml_txt_compare({r->name.text, r->name.length}, {b.name.text, b.name.length}) == 0) {
      write_log_depl_objele(r->name.text, r->name.length);
      log_error("AccessName multiple used");
      return false;
    }
  }
  // 7. The node of an axis: a node the configuration does not list becomes
  // one more module; channel 1 of an axis on one of the configuration's own
  // nodes is refused.
  if (r->obj_type == ncAXIS || r->obj_type == ncV_AXIS) {
    uint8_t* record = table.records + uint32_t{r->if_index} * table.layout->record_size;
    const uint8_t listed = nc_cfg_if_node_count(record, *table.layout);
    // Nodes at positions below own_count come from the configuration itself, those behind it were
    // appended by earlier deployment records. Without the own counts, each listed node is taken
    // for one of the configuration's.
    const uint8_t own_count = own != nullptr ? own->count[table.kind][r->if_index] : listed;
    uint32_t at = 0;
    while (at < listed && nc_cfg_if_node(record, *table.layout, at) != r->node) ++at;
    if (at < listed) {
      // With 2 own nodes and 3 listed, an axis on channel 1 is refused at positions 0 and 1 but
      // accepted at position 2. Virtual axes and the other channels may use any listed node.
      if (r->obj_type == ncAXIS && r->channel == 0 && at < own_count) {
        write_log_nodenr_error(r->node, "also in HwCfg ");
        return false;
      }
    } else if (listed < table.layout->max_nodes) {
      // A full list needs no branch of its own: count_nodes lets in only distinct numbers from 1
      // to max_nodes, so it already holds each valid node.
      nc_cfg_if_set_node(record, *table.layout, listed, r->node);
      // The list is ended by a zero as well as by its count, so the next place is cleared when
      // there is one.
      if (listed + 1u < table.layout->max_nodes)
        nc_cfg_if_set_node(record, *table.layout, listed + 1u, 0);
      record[table.layout->node_count_at] = static_cast<uint8_t>(listed + 1);
      // read_nc_cfg derives trace, directory and object count from this number, so it must rise
      // exactly once for each added node.
      ++s->module_count;
    }
  }
  // 8. An application variable as user structure.
  get_nc_depl_rec_PV(s, r);
  return true;
}

}  // namespace

// Sets the record to "not given", feeds the attributes to a RecordParser and lets complete() judge
// the result. Returns 1 when the object was refused and 0 when it was kept or dropped; a dropped
// one is known by its cleared name. The first `count` entries of the summary's deployment must be
// finished records and must not include `record`, which would otherwise be found as its own
// duplicate.
uint16_t read_nc_depl_rec(NcXmlState* reader, NcCfgSummary* summary, NcDeplRecord* record,
                          uint32_t count, uint8_t owner, const NcDeplOwnNodes* own) {
  if (reader == nullptr || summary == nullptr || record == nullptr) return 1;
  constexpr NcDeplText kNotGiven{nullptr, ncDEPL_TEXT_NOT_GIVEN};
  *record = NcDeplRecord{};
  // These markers let complete() tell an attribute that never came from one given as 0 or empty.
  record->if_type = ncIF_NOT_GIVEN;
  record->node = ncIF_NOT_GIVEN;
  record->obj_type = ncIF_NOT_GIVEN;
  record->owner = owner;
  for (NcDeplText* t : {&record->name, &record->if_name, &record->init_par_module,
                        &record->vtr_par_module, &record->mod_pos, &record->network_init,
                        &record->disabled, &record->kpd_hw_pv, &record->cyclic_class}) {
    *t = kNotGiven;
  }

  RecordParser parser(summary, record, owner);
  char name[kAttrNameSize];
  char value[kAttrValueSize];
  int32_t length = 0;
  const char* text = nullptr;
  while (nc_xmlAttrNext_GetData(reader, name, sizeof name, value, sizeof value, &length, &text) ==
         0) {
    // An attribute that is present but empty gets a length of its own, so it stays distinct from
    // one that is missing.
    const NcDeplText ref = (text == nullptr || length <= 0)
                               ? NcDeplText{text, ncDEPL_TEXT_EMPTY}
                               : NcDeplText{text, static_cast<uint32_t>(length)};
    const Step step = parser.attribute(name, value, ref);
    if (step == Step::kFail) return 1;
    if (step == Step::kDrop) {
      // The attributes still unread do not matter for a dropped object, and complete() is not run,
      // so it adds no node and no module.
      record->name = {nullptr, 0};
      return 0;
    }
  }
  return complete(summary, record, summary->depl, count, owner, own) ? 0 : 1;
}

}  // namespace man
