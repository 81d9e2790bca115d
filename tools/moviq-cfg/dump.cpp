// Listing a module store (see dump.h).
#include "dump.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>
#include <vector>

#include "manager_read.h"
#include "moviq/nc_cfg.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_data_module.h"
#include "moviq/nc_depl.h"
#include "moviq/ncsys_module.h"
#include "oz/modstore.h"
#include "oz/image.h"
#include "oz/store.h"
#include "oz/vc.h"

namespace cfgtool {

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a whole image. Files that are not regular or exceed the module size limit are refused,
// with the cause left in `error`.
bool read_image(const std::string& path, Bytes* bytes, std::string* error) {
  return oz::read_regular_file(path, oz::kModuleImageMax, bytes, error);
}

// A text of a module shown line by line, printable.
void text_lines(const char* text, size_t n, std::ostream& out) {
  // A newline ends a line and the end of the text ends the last one. "a\nb" gives two lines; "a\n"
  // gives one, because `at` then equals `n` and no empty line follows.
  for (size_t at = 0; at < n;) {
    const void* end = std::memchr(text + at, '\n', n - at);
    const size_t stop = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : n;
    out << oz::printable(std::string_view(text + at, stop - at)) << "\n";
    at = stop + 1;
  }
}

// A zero-terminated name in a field of `size` bytes, printable.
std::string field_text(const uint8_t* field, size_t size) {
  const auto* text = reinterpret_cast<const char*>(field);
  // strnlen stops at the end of the field, so a name that fills it without a terminating zero does
  // not run into the next field.
  return oz::printable(std::string_view(text, strnlen(text, size)));
}

// `digits` is a minimum width filled with zeros: 0x50 with 4 digits gives "0x0050", and a larger
// value is printed in full.
std::string hex(uint32_t v, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, v);
  return text;
}

std::string module_line(const oz::image::ModuleView& v) {
  std::ostringstream s;
  char name[16];
  // Pads the name to ten columns so that the lines align; the buffer cuts a name after 15
  // characters.
  std::snprintf(name, sizeof name, "%-10s", v.name.c_str());
  // Version and revision are joined into one 16-bit number with the version in the high byte: 0x50
  // and 0x82 print as 0x5082.
  s << name << "  type " << static_cast<char>(v.type) << "  version "
    << hex(static_cast<uint32_t>(v.version << 8 | v.revision), 4);
  if (v.type == ncMOD_TYPE_NC_DATA) {
    s << "  kind " << int{v.nc_info[0]} << "/" << int{v.nc_info[1]};
  }
  s << "  sections";
  for (size_t k = 0; k < v.section_length.size(); ++k) s << " " << k << ":" << v.section_length[k];
  return s.str();
}

// Section contents: text for the XML tables, else hexadecimal lines.
void section_contents(const uint8_t* image, const oz::image::ModuleView& v, std::ostream& out) {
  const uint8_t kind = v.nc_info[0];
  // Section 0 is left out here, though its length does appear in module_line.
  for (size_t k = 1; k < v.section_length.size(); ++k) {
    const uint8_t* p = image + v.section_start[k];
    const uint32_t n = v.section_length[k];
    if (n == 0) continue;
    out << "  section " << k << " (" << n << " bytes):\n";
    // Section 2 of these NC data kinds is shown as text; their other sections still go to the
    // hexadecimal lines below.
    if (v.type == ncMOD_TYPE_NC_DATA && (kind == ncMOD_KIND_DEPLOYMENT || kind == 16) && k == 2) {
      text_lines(reinterpret_cast<const char*>(p), n, out);
      continue;
    }
    // Sixteen bytes a line, each line led by its offset in the section: 20 bytes give a full line
    // at 000000 and four bytes at 000010.
    for (uint32_t at = 0; at < n; at += 16) {
      char line[16];
      std::snprintf(line, sizeof line, "    %06X ", at);
      out << line;
      for (uint32_t i = at; i < at + 16 && i < n; ++i) {
        std::snprintf(line, sizeof line, " %02X", p[i]);
        out << line;
      }
      out << "\n";
    }
  }
}

// The header blocks of a drive operating-system module ("moviqbsl",
// "moviqsys": type 'S', the blocks in section 1), one line per module.
void os_module_lines(const uint8_t* image, const oz::image::ModuleView& v, std::ostream& out) {
  namespace os = moviq::ncsys;
  // Other modules print nothing, and the count check ensures that section 1 exists before it is
  // used.
  if (v.type != MO_TYPE_SYSTEM || (v.name != "moviqbsl" && v.name != "moviqsys") ||
      v.section_length.size() < 2) {
    return;
  }
  const uint8_t* data = image + v.section_start[1];
  const uint32_t size = v.section_length[1];
  // The block at `at` with a readable description, else null.
  const auto block = [&](uint32_t at, const uint8_t** desc) -> const uint8_t* {
    // `at` comes from offsets and lengths in the image. It is compared with `size` first so that
    // the unsigned subtraction cannot wrap, and a block that would pass the end of the section is
    // refused.
    if (at > size || size - at < os::kBlockSize) return nullptr;
    const int32_t d = os::description_at(data + at);
    if (d < 0) return nullptr;
    *desc = data + at + d;
    return data + at;
  };
  const uint8_t* desc = nullptr;
  uint32_t top = 0;
  const uint8_t* b = block(0, &desc);
  // The section may start with a container, whose next-offset field gives the place of the module
  // header; otherwise that header is at 0.
  if (b != nullptr && b[os::kBlockType] == os::kTypeContainer) {
    top = moviq::get_u32be(b + os::kNextOffset);
    b = block(top, &desc);
  }
  if (b == nullptr || b[os::kBlockType] != os::kTypeModule) {
    out << "    no readable 'O' header\n";
    return;
  }
  out << "    'O' header at " << top << ", version " << hex(os::desc_version(desc), 4) << "\n";
  // Without a hardware-type list the header at `top` is itself the single module, so the loop
  // below reads that block again.
  uint32_t count = 1;
  uint32_t at = top;
  if (desc[os::kDescHwType] == os::kHwTypeList) {
    // The field holds the number of modules plus one, so 4 means three modules. The test for 0
    // keeps the unsigned subtraction from wrapping to a huge count.
    count = b[os::kContainedPlusOne] > 0 ? b[os::kContainedPlusOne] - 1u : 0u;
    // This offset is relative to the list header, so `top` has to be added.
    at = top + moviq::get_u32be(b + os::kNextOffset);
  }
  for (uint32_t k = 0; k < count; ++k) {
    b = block(at, &desc);
    // The position of the next module depends on this one's length, so an unreadable header ends
    // the listing.
    if (b == nullptr) {
      out << "    module " << k + 1 << ": header at " << at << " unreadable\n";
      return;
    }
    const uint32_t length = moviq::get_u32be(b + os::kModuleLength);
    uint8_t lo = 0;
    uint8_t hi = 0;
    std::ostringstream line;
    line << "    module " << k + 1 << ": at " << at << ", " << length << " bytes, ParID "
         << moviq::get_u16be(desc + os::kDescParId) << ", version "
         << hex(os::desc_version(desc), 4) << ", date";
    for (uint32_t i = 0; i < os::kDescDateBytes; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, " %02X", desc[os::kDescDate + i]);
      line << byte;
    }
    os::desc_vantor_range(desc, &lo, &hi);
    line << ", VANTOR " << int{lo} << ".." << int{hi};
    os::desc_hw_version_range(desc, &lo, &hi);
    line << ", hardware " << int{lo} << ".." << int{hi};
    out << line.str() << "\n";
    // A length shorter than a header cannot lead to a next module, and a length of 0 would print
    // the same block again for the rest of `count`.
    if (length < os::kBlockSize) return;
    at += length;
  }
}

const char* type_name(uint16_t type) {
  switch (type) {
    case ncAXIS:
      return "ncAXIS";
    case ncV_AXIS:
      return "ncV_AXIS";
    case ncMODULE:
      return "ncMODULE";
    case ncMANAGER:
      return "ncMANAGER";
    default:
      return "?";
  }
}

// The interface a record names: its type and its name in the configuration.
std::string interface_of(const NcCfgSummary& s, const NcDeplRecord& r) {
  const NcCfgIfSummary& i = s.interfaces;
  // CAN interfaces are shown by index; the other two types are looked up by name in their tables.
  if (r.if_type == ncIF_CAN) return "CAN " + std::to_string(r.if_index);
  const bool plk = r.if_type == ncIF_POWERLINK;
  if (!plk && r.if_type != ncIF_KPD) return "-";
  const uint8_t* table = plk ? i.plk_table : i.kpd_table;
  const uint32_t count = plk ? i.plk_count : i.kpd_count;
  const NcCfgIfLayout& layout = plk ? ncCFG_PLK_IF : ncCFG_KPD_IF;
  // The index comes from the deployment record, so it is checked against the table before a record
  // is addressed.
  if (r.if_index >= count) return "-";
  return std::string(plk ? "Powerlink " : "KPD ") +
         field_text(table + r.if_index * layout.record_size, layout.name_size);
}

std::string text_of(const NcDeplText& t) {
  // Both a null pointer and a length of 0xFFFE or 0xFFFF give an empty text, which configuration()
  // uses to leave out the parameter modules.
  if (t.text == nullptr || t.length >= 0xFFFE) return "";
  return oz::printable(std::string_view(t.text, t.length));
}

// Prints one line per interface, and `l` gives the record layout. It must be a reference to one of
// the global layouts: the extra fields are chosen by comparing its address, so a copy would
// silently lose them.
void interface_lines(const char* label, const uint8_t* table, uint32_t count,
                     const NcCfgIfLayout& l, std::ostream& out) {
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* r = table + k * l.record_size;
    out << "  " << label << " ";
    // Layouts without a name field are labelled by their position in the table.
    if (l.name_size > 0) {
      out << field_text(r, l.name_size);
    } else {
      out << k;
    }
    out << ": nodes";
    for (uint32_t n = 0; n < nc_cfg_if_node_count(r, l); ++n) out << " " << nc_cfg_if_node(r, l, n);
    if (&l == &ncCFG_KPD_IF) out << ", task class " << int{r[ncCFG_KPD_TASK_CLASS]};
    if (&l == &ncCFG_PLK_IF && r[ncCFG_PLK_COUPLING] != 0) {
      out << ", network coupling" << (r[ncCFG_PLK_BRC_EXTENDED] != 0 ? " (extended)" : "");
    }
    out << "\n";
  }
}

// Installs the store's modules in a controller, runs the manager's configuration reading and
// prints its result. Problems are printed as part of the listing, so the caller gets no error from
// here.
void configuration(const oz::StoreDescription& store, std::ostream& out) {
  oz::Controller controller(store.controller);
  // This version is used when the store has no readable "moviqman" module.
  uint16_t manager_version = 0x5082;
  bool library = false;
  for (const oz::StoreModule& m : store.modules) {
    Bytes bytes;
    std::string why;
    // Programs without an image are passed over, as are images that cannot be read or parsed;
    // dump_store reports those before it gets here.
    if (m.image.empty() || !read_image(m.image, &bytes, &why)) continue;
    oz::image::ModuleView v;
    if (!oz::image::parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &v, &why)) continue;
    if (v.name == "moviqman") manager_version = static_cast<uint16_t>(v.version << 8 | v.revision);
    if (v.name == "moviq_mc") library = true;
    controller.install_module(bytes, &why);
  }
  ConfigReading reading;
  read_configuration(store.controller.simulation_mark == 3, library, manager_version, &reading);
  if (reading.result == kNoOsFunctions) {
    out << "configuration: the OS functions are not available\n";
    return;
  }
  const uint16_t r = reading.result;
  const man::NcCfgError& e = reading.error;
  const NcCfgSummary& s = reading.summary;
  out << "\nconfiguration (moviqcfg, read by a manager of version " << hex(manager_version, 4)
      << "):\n";
  // A refusal or a missing axis does not return yet, so that the log lines below can still explain
  // it.
  if (r == man::ncCFG_FAILED) {
    out << "  refused: error " << e.error << ", information " << e.info << "\n";
  } else if (r == man::ncCFG_NO_AXIS) {
    out << "  no axis configured\n";
  }
  for (const oz::LogEntry& entry : controller.logbook()) {
    if (entry.source != oz::LogSource::ER_write_string) continue;
    out << "  log " << entry.event << " info " << entry.info << ": " << oz::printable(entry.text)
        << "\n";
  }
  // The summary is printed for a successful reading alone; the other results end here.
  if (r != man::ncCFG_OK) return;
  const NcCfgIfSummary& i = s.interfaces;
  out << "  manager task class   " << int{s.cfg[ncCFG_MANAGER_CLASS]} << "\n"
      << "  modules              " << s.module_count << "\n"
      << "  objects              " << s.object_count << "\n"
      << "  interfaces           " << i.if_count << " (CAN " << int{i.can_count} << ", POWERLINK "
      << int{i.plk_count} << ", drive over I/O " << int{i.kpd_count} << ")\n"
      << "  directory entries    " << s.directory_entries << "\n"
      << "  network trace        " << s.trace_entries << " entries, header " << s.trace_header_size
      << " bytes\n"
      << "  directory and trace  " << s.directory_and_trace_size << " bytes\n"
      << "  simulation target    " << (s.simulation_target != 0 ? "yes" : "no") << "\n"
      << "  library present      " << (s.library_present != 0 ? "yes" : "no") << "\n";
  if (i.kpd_count > 0) {
    out << "  drive-over-I/O       " << i.kpd_nodes << " nodes, " << i.kpd_broadcast_bytes
        << " broadcast bytes, class in manager's " << int{s.kpd_class_in_manager} << ", other "
        << int{s.kpd_class_other} << "\n";
  }
  interface_lines("CAN", i.can_table, i.can_count, ncCFG_CAN_IF, out);
  interface_lines("POWERLINK", i.plk_table, i.plk_count, ncCFG_PLK_IF, out);
  interface_lines("drive over I/O", i.kpd_table, i.kpd_count, ncCFG_KPD_IF, out);

  out << "\ndeployment records (" << s.depl_count << "):\n";
  for (uint32_t k = 0; k < s.depl_count; ++k) {
    const NcDeplRecord& d = s.depl[k];
    char head[48];
    // The columns take at least 25 characters; snprintf cuts a long name so that the line head
    // stays within 47.
    std::snprintf(head, sizeof head, "  %-9s %-12s ", type_name(d.obj_type),
                  text_of(d.name).c_str());
    out << head;
    if (d.obj_type == ncMANAGER) {
      out << "(manager)";
    } else {
      out << "interface " << interface_of(s, d) << " (index " << d.if_index << ")  node " << d.node
          << "  channel " << d.channel;
      if (d.sim_given != 0) {
        static const char* const kinds[] = {"off", "standard", "complete"};
        // `sim_kind` is checked before it indexes the three names, so an unknown kind prints as
        // "?".
        out << "  simulation " << (d.sim_kind < 3 ? kinds[d.sim_kind] : "?");
      }
    }
    const std::string init = text_of(d.init_par_module);
    if (!init.empty()) out << "  init parameters " << init;
    const std::string vtr = text_of(d.vtr_par_module);
    if (!vtr.empty()) out << "  drive parameters " << vtr;
    out << "\n";
  }
}

}  // namespace

// With an empty `module` the whole store and its configuration are listed; otherwise one module is
// shown with its section contents. Output goes out as the modules are read, so `out` may already
// hold lines when false is returned.
bool dump_store(const std::string& folder, const std::string& module, std::ostream& out,
                std::string* error) {
  oz::StoreDescription store;
  if (!oz::read_store_folder(folder, &store, error)) return false;
  // Starts true for a full listing, so a store without modules is no error there.
  bool found = module.empty();
  if (module.empty()) out << "modules of " << folder << ":\n";
  for (const oz::StoreModule& m : store.modules) {
    if (m.image.empty()) {
      if (module.empty()) {
        out << "  program " << m.program << " in task class " << m.task_class << " (" << oz::printable(m.library)
            << ")\n";
      }
      continue;
    }
    Bytes bytes;
    std::string why;
    // One unreadable image ends the listing, even when another module was asked for.
    if (!read_image(m.image, &bytes, error)) return false;
    oz::image::ModuleView v;
    if (!oz::image::parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &v, &why)) {
      *error = oz::printable(m.image + ": " + why);
      return false;
    }
    // The name is stored inside the image, so each image has to be read and parsed before it can
    // be compared.
    if (!module.empty() && v.name != module) continue;
    found = true;
    out << "  " << module_line(v);
    // Shows the file name without its folders: "st/lib/a.so" gives "a.so". Without a slash, npos +
    // 1 wraps to 0 and the whole text is kept.
    if (!m.library.empty()) out << "  code " << oz::printable(m.library.substr(m.library.find_last_of('/') + 1));
    out << "\n";
    os_module_lines(bytes.data(), v, out);
    if (!module.empty()) section_contents(bytes.data(), v, out);
  }
  if (!found) {
    *error = oz::printable(folder + ": no module " + module);
    return false;
  }
  if (module.empty()) configuration(store, out);
  return true;
}

}  // namespace cfgtool
