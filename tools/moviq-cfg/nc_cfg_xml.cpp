// The project's NC configuration in XML, read into the plan of the
// configuration section (see README.md for the form).
#include <set>

#include "moviq/nc_cfg.h"
#include "moviq/nc_depl.h"
#include "sources.h"
#include "xml_reader.h"

namespace cfgtool {

namespace {

// --- The NC configuration in XML --------------------------------------------

struct ByteOption {
  // Compared with the attribute names of the root element. A name missing from the table is
  // refused by parse_nc_config.
  const char* attribute;
  // Place of the byte in the header. It goes into plan->bytes together with the value.
  uint32_t offset;
  // Largest value accepted. It must stay at 255 or below, because the value is cast to uint8_t
  // afterwards. The two entries that give 1 are plain 0/1 switches.
  uint32_t max = 255;
};
// Header bytes of the configuration set by attributes of the root element.
constexpr ByteOption kByteOptions[] = {
    {"ApplicationVariables", ncCFG_APP_VARIABLES},
    {"Option8", ncCFG_LIST_BYTE8},
    {"Option9", ncCFG_LIST_BYTE9},
    {"SafetyLogbook", ncCFG_SAFETY},
    {"NetworkInitDefault13", ncCFG_NET_INIT_DEFAULTS},
    {"NetworkInitDefault14", ncCFG_NET_INIT_DEFAULTS + 1},
    {"NetworkInitDefault15", ncCFG_NET_INIT_DEFAULTS + 2},
    {"Option16", ncCFG_MODULE_BYTE16},
    {"Option17", ncCFG_MODULE_BYTE17},
    {"KeepTraceStart", ncCFG_KEEP_TRACE_START},
    {"ParallelCamTransfer", ncCFG_PARALLEL_CAM},
    {"Option21", ncCFG_LIST_BYTE21},
    {"SwResetAfterDownload", ncCFG_SW_RESET_AFTER_DL, 1},
    {"BroadcastDownload", ncCFG_NCSYS_DL_BROADCAST, 1},
};

// Ties an element name to its interface type. The layout supplies the two limits read_interface
// works with: name_size, where 0 means the kind takes no Name, and max_nodes.
struct IfKind {
  const char* element;
  uint16_t if_type;
  const NcCfgIfLayout* layout;
  const char* label;
};
// A new kind needs more than a row here: read_interface picks the plan's table by if_type and puts
// every type other than CAN and POWERLINK into kpd.
constexpr IfKind kIfKinds[] = {
    {"Can", ncIF_CAN, &ncCFG_CAN_IF, "CAN"},
    {"Powerlink", ncIF_POWERLINK, &ncCFG_PLK_IF, "POWERLINK"},
    {"DriveOverIo", ncIF_KPD, &ncCFG_KPD_IF, "drive-over-I/O"},
};

// Reads one interface element from its attributes to its end tag. The interface is collected in a
// local and joins plan and names only after the end tag has been read, so a failure adds no
// half-read entry to either.
bool read_interface(const Source& src, man::NcXmlState* s, const IfKind& kind, int line,
                    NcCfgSpec* plan, ProjectInterfaces* names, Faults& f) {
  std::vector<XmlAttr> attrs;
  if (!read_attrs(src, s, &attrs, f)) return false;
  CfgInterface i;
  bool named = false;
  for (const XmlAttr& a : attrs) {
    uint32_t v = 0;
    if (a.name == "Name" && kind.layout->name_size > 0) {
      // The +1 keeps one byte of the field free, as a terminating zero needs. With a name_size of
      // 16, a name of 15 characters passes and one of 16 is refused.
      if (a.value.empty() || a.value.size() + 1 > kind.layout->name_size) {
        return f.fail(src, a.line,
                      std::string("Name of a ") + kind.label + " interface has 1.." +
                          std::to_string(kind.layout->name_size - 1) + " characters");
      }
      i.name = a.value;
      named = true;
    } else if (a.name == "CycleTimeMode" && kind.if_type == ncIF_POWERLINK) {
      // The limit passed to number_attr is what makes the narrowing cast after it lossless; the
      // same holds for the attributes below.
      if (!number_attr(src, a, 255, &v, f)) return false;
      i.cycle_time_mode = static_cast<uint8_t>(v);
    } else if (a.name == "NetworkCoupling" && kind.if_type == ncIF_POWERLINK) {
      if (!number_attr(src, a, 1, &v, f)) return false;
      i.coupling = static_cast<uint8_t>(v);
    } else if (a.name == "ExtendedBroadcast" && kind.if_type == ncIF_POWERLINK) {
      if (!number_attr(src, a, 1, &v, f)) return false;
      i.brc_extended = static_cast<uint8_t>(v);
    } else if (a.name == "TaskClass" && kind.if_type == ncIF_KPD) {
      if (!number_attr(src, a, 8, &v, f)) return false;
      i.task_class = static_cast<uint8_t>(v);
    } else if (a.name == "BroadcastSize" && kind.if_type == ncIF_KPD) {
      if (!number_attr(src, a, 0xFFFF, &v, f)) return false;
      i.broadcast_size = static_cast<uint16_t>(v);
    } else {
      // An attribute of another kind ends here too: TaskClass on a Can element is refused, and so
      // is Name on a kind whose name_size is 0.
      return f.fail(src, a.line, "attribute " + a.name + " is not one of a " + kind.element);
    }
  }
  if (kind.layout->name_size > 0 && !named) {
    return f.fail(src, line, std::string(kind.element) + " has no Name");
  }
  // Names must differ across all kinds, so a Can and a Powerlink interface cannot share one.
  // Unnamed interfaces skip this, since their empty names would otherwise collide.
  if (named) {
    for (const auto& [if_type, list] : names->by_type) {
      for (const std::string& other : list) {
        if (other == i.name) return f.fail(src, line, "interface name " + i.name + " used twice");
      }
    }
  }
  std::set<uint16_t> seen;
  for (;;) {
    int child_line = 0;
    std::vector<XmlAttr> node_attrs;
    // Below 0 is a fault already recorded in f, 0 means there are no more children, and any other
    // result is a Node with its attributes read.
    const int r = next_child(src, s, kind.element, "Node", &child_line, &node_attrs, f);
    if (r < 0) return false;
    if (r == 0) break;
    if (node_attrs.size() != 1 || node_attrs[0].name != "Number") {
      return f.fail(src, child_line, "Node has exactly one attribute, Number");
    }
    uint32_t node = 0;
    if (!number_attr(src, node_attrs[0], kind.layout->max_nodes, &node, f)) return false;
    // number_attr only bounds the value from above, so 0 has to be refused separately. The valid
    // range is 1..max_nodes.
    if (node == 0) return f.fail(src, child_line, "node number 0 is not a node");
    // insert reports false in second when the number is already in the set, which is per
    // interface: two interfaces may both list node 5.
    if (!seen.insert(static_cast<uint16_t>(node)).second) {
      return f.fail(src, child_line, "node " + std::to_string(node) + " listed twice");
    }
    if (i.nodes.size() >= kind.layout->max_nodes) {
      return f.fail(src, child_line,
                    "more than " + std::to_string(kind.layout->max_nodes) + " nodes");
    }
    // Nodes keep the order of the file; the set serves only to find duplicates.
    i.nodes.push_back(static_cast<uint16_t>(node));
    // The end of this Node has to be consumed before next_child can look for the next one.
    if (!close_element(src, s, "Node", child_line, f)) return false;
  }
  if (!close_element(src, s, kind.element, line, f)) return false;
  std::vector<CfgInterface>* table = kind.if_type == ncIF_CAN         ? &plan->can
                                     : kind.if_type == ncIF_POWERLINK ? &plan->plk
                                                                      : &plan->kpd;
  // Tested before the append, so the 255th interface of a kind is still taken and the 256th is
  // refused.
  if (table->size() >= 255) return f.fail(src, line, "more than 255 interfaces of a kind");
  table->push_back(i);
  // Pushed even when the name is empty, so that every interface added to the table also adds one
  // entry to the name list of its type.
  names->by_type[kind.if_type].push_back(i.name);
  return true;
}

}  // namespace

// Resets plan first, so attributes left out keep the defaults of NcCfgSpec. names is only appended
// to: pass an empty one, or older names count as duplicates. On false the reason is in f and plan
// may be partly filled.
bool parse_nc_config(const Source& src, NcCfgSpec* plan, ProjectInterfaces* names, Faults& f) {
  *plan = NcCfgSpec{};
  const std::string root = "NcConfiguration";
  man::NcXmlState state;
  man::NcXmlState* s = &state;
  int root_line = 1;
  std::vector<XmlAttr> attrs;
  if (!open_root(src, root, s, &root_line, &attrs, f)) return false;
  for (const XmlAttr& a : attrs) {
    uint32_t v = 0;
    if (a.name == "ManagerTaskClass") {
      if (!number_attr(src, a, 8, &v, f)) return false;
      // Only a written 0 is refused here. Leaving the attribute out keeps the default and is no
      // fault.
      if (v == 0) return f.fail(src, a.line, "ManagerTaskClass is 1..8");
      plan->manager_class = static_cast<uint8_t>(v);
    } else if (a.name == "TraceEntriesPerModule") {
      if (!number_attr(src, a, 0xFFFF, &v, f)) return false;
      plan->trace_per_module = static_cast<uint16_t>(v);
    } else if (a.name == "Area9Size") {
      if (!number_attr(src, a, 0xFFFF, &v, f)) return false;
      plan->area9 = static_cast<uint16_t>(v);
    } else if (a.name == "NetworkInitMode") {
      if (!number_attr(src, a, 255, &v, f)) return false;
      plan->net_init_mode = static_cast<uint8_t>(v);
    } else if (a.name == "BigTrace") {
      if (!number_attr(src, a, 1, &v, f)) return false;
      plan->big_trace = v != 0;
    } else if (a.name == "IgnoreCnc") {
      if (!number_attr(src, a, 1, &v, f)) return false;
      plan->options = static_cast<uint16_t>(v != 0 ? ncCFG_OPT_IGNORE_CNC : 0);
    } else {
      // Attributes without a branch of their own are looked up in kByteOptions, so a further plain
      // header byte needs only a row there.
      const ByteOption* option = nullptr;
      for (const ByteOption& o : kByteOptions) {
        if (a.name == o.attribute) option = &o;
      }
      if (option == nullptr)
        return f.fail(src, a.line, "attribute " + a.name + " is not one of NcConfiguration");
      if (!number_attr(src, a, option->max, &v, f)) return false;
      // Collected as offset and value pairs. NetworkInitDefault14 with value 7 becomes the pair
      // (ncCFG_NET_INIT_DEFAULTS + 1, 7).
      plan->bytes.emplace_back(option->offset, static_cast<uint8_t>(v));
    }
  }
  // Interface elements may come in any order and mixture. Within one kind their order in the file
  // becomes their order in the plan.
  for (;;) {
    std::string child;
    int line = 0;
    const int r = next_element(src, s, &child, &line, f);
    if (r < 0) return false;
    if (r == 0) break;
    const IfKind* kind = nullptr;
    for (const IfKind& k : kIfKinds) {
      if (child == k.element) kind = &k;
    }
    if (kind == nullptr) {
      return f.fail(src, line, "element " + child + " (expected Powerlink, Can or DriveOverIo)");
    }
    // read_interface consumes the element up to its end tag, so the next turn starts at the
    // following sibling.
    if (!read_interface(src, s, *kind, line, plan, names, f)) return false;
  }
  if (!close_element(src, s, root, root_line, f)) return false;
  // Nothing but blanks and comments may follow.
  std::string extra;
  int extra_line = 0;
  if (next_element(src, s, &extra, &extra_line, f) == 1) {
    return f.fail(src, extra_line, "element " + extra + " behind NcConfiguration");
  }
  return true;
}

}  // namespace cfgtool
