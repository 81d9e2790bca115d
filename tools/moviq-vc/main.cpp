// moviq-vc: boots a virtual controller from a store and runs it in simulated
// time. stdout carries the logbook only; everything else goes to stderr.
//
// Exit status: 0 after a run, 1 when the store is bad or a module failed to
// load or initialise, 2 for wrong usage.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dgx_client.h"
#include "moviq/byte_access.h"
#include "moviq/nc_anchor.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "oz/anchor.h"
#include "oz/pv.h"
#include "oz/store.h"
#include "oz/vc.h"

namespace {

// Turns command line arguments into one controller run. main picks the command, run_command checks
// the arguments, and run loads the store, boots the controller, advances simulated time and prints
// the results. The helpers in between read the motion manager's memory directly: they find its
// object list through the anchor chain and walk it, once for the object listing and once for the
// axes to trace. Traced axes are collected after the boot and sampled between time steps through
// raw pointers. The text for stdout is gathered in a string first, so the controller can be
// destroyed before anything is written there.
constexpr int kExitOk = 0;
// Also returned when the trace file cannot be opened or closed.
constexpr int kExitBadStore = 1;
constexpr int kExitUsage = 2;

// Goes to stderr when no command is given and to stdout for --help, where kDetails follows it.
const char kUsage[] =
    "usage: moviq-vc run STORE [--for TIME] [--objects] [--web] [--trace FILE]\n"
    "       moviq-vc run --help\n"
    "       moviq-vc --help\n"
    "\n"
    "Runs a virtual controller in simulated time.\n"
    "\n"
    "commands:\n"
    "  run    boot a controller from the store folder STORE, run it for TIME\n"
    "         (default 1s) and print its logbook; --objects also lists the\n"
    "         NC objects of the motion manager, --web the answers of its web\n"
    "         diagnostics, --trace writes a CSV trace of its axes\n";

const char kRunUsage[] =
    "usage: moviq-vc run STORE [--for TIME] [--objects] [--web] [--trace FILE]\n"
    "\n"
    "Boots a controller from the store folder STORE, runs it for TIME of\n"
    "simulated time (default 1s) and prints its logbook on stdout; a summary\n"
    "line and all errors go to stderr. With --objects the NC objects of the\n"
    "motion manager follow the logbook, one line each: type, name (the\n"
    "deployment's, '-' for objects without one), interface code, node,\n"
    "channel (0..2) and the network phase of the object's module.\n"
    "With --web the answers of the manager's web diagnostics at the end of\n"
    "the run follow, asked as the controller's web diagnostics service asks\n"
    "them: one line each for the NC object list (action 2), the axis\n"
    "information of all axes (3) and the basic information (12), as\n"
    "'ACTION STATUS TEXT' (status 0 with the XML answer, -1 with the XML\n"
    "error answer).\n"
    "With --trace the axes that the deployment names (ncAXIS, and ncV_AXIS\n"
    "when the store has its process variable AX_trace) are sampled every\n"
    "10 ms of simulated time into the CSV file FILE: a header line,\n"
    "then one line per sample with the time in s and, per axis AX:\n"
    "  AX_state    PLCopen state (0 while the function-block library has not\n"
    "              started the axis)\n"
    "  AX_set_pos  set position of the drive's position controller (drive units)\n"
    "  AX_act_pos  actual position (drive units)\n"
    "  AX_set_vel  set speed of the position controller (drive units/s)\n"
    "  AX_act_vel  actual velocity (drive units/s)\n"
    "  AX_set_iq   set q-current, the torque-forming current (A)\n"
    "  AX_act_iq   actual q-current (A)\n"
    "  AX_lag      lag error of the position controller (drive units)\n"
    "State, actual position and velocity are the axis's monitor data. The\n"
    "other values come from the process variable AX_trace (20 bytes, little\n"
    "endian: i32 set position, f32 set speed, set q-current, actual\n"
    "q-current, lag error) into which an application copies them from the\n"
    "drive, e.g. through cyclic read channels (MC_ZK_InitCyclicRead of\n"
    "ParIDs 113, 114, 213, 214, 112); they stay empty when the store has no\n"
    "such variable. An axis whose store has the process variable AX_camaut\n"
    "(20 bytes, little endian: i32 master position, i32 cam automat set\n"
    "position, i32 slave offset, f32 relative master distance, u8 actual\n"
    "state, u8 cam type of the actual section) has six columns more:\n"
    "  AX_master_pos, AX_aut_set_pos, AX_slave_off (drive units),\n"
    "  AX_rel_master (master drive units), AX_aut_state, AX_cam_type\n"
    "              (0 cam, 1 compensation gear).\n";

// Shared tail of both help texts; it starts with an empty line to set it off from the usage text
// printed before it.
const char kDetails[] =
    "\n"
    "TIME is a number with the unit s, ms or us (1.5s, 250ms, 100us); a bare\n"
    "number is seconds.\n"
    "\n"
    "STORE is a folder holding controller.cfg and the files it names.\n"
    "controller.cfg has one entry per line; '#' starts a comment:\n"
    "  os-version <text>                    anchor-block OS version (V290)\n"
    "  simulation-mark <n>                  anchor-block simulation mark (3)\n"
    "  taskclass <n> cycle <TIME> [tolerance <TIME>]\n"
    "                                       task class n (1..8, each once)\n"
    "  module <image> [<file.so> [class <n>]]\n"
    "                                       a module image; with a shared\n"
    "                                       object a code module\n"
    "  program <name> <taskclass> <file.so> an application program (name of\n"
    "                                       1..10 characters a-z A-Z 0-9 _)\n"
    "  variable <name> <size> [dim <n>] [remanent]\n"
    "                                       a process variable\n"
    "  logbook <name>                       a named OS logbook\n"
    "  io-module <kind> <variable> class <n> [motor <variable>]\n"
    "            [increments <x>] [full-speed <x>] [lag <TIME>]\n"
    "                                       a simulated I/O module: encoder16,\n"
    "                                       encoder32, servo, stepper16,\n"
    "                                       stepper32, dido or trigger\n"
    "Files are relative to STORE. A program exports extern \"C\" void\n"
    "moviq_program_cyclic(void) and optionally moviq_program_init(void); other\n"
    "code modules export __ZUK__ENTRY_INIT__ and __ZUK__ENTRY_EXIT__ (uint32_t\n"
    "phase).\n"
    "\n"
    "exit status: 0 after the run, 1 for a bad store or a module that failed\n"
    "to load or initialise (the logbook is printed all the same), 2 for wrong\n"
    "usage.\n";

// Returns the exit status so that a caller can report and leave in one statement. The message may
// quote raw arguments, so it passes through oz::printable first.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "moviq-vc: %s\nTry 'moviq-vc --help'.\n", oz::printable(what).c_str());
  return kExitUsage;
}

bool is_help(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

const char* type_name(uint16_t type) {
  switch (type) {
    case ncAXIS: return "ncAXIS";
    case ncMODULE: return "ncMODULE";
    case ncV_AXIS: return "ncV_AXIS";
    case ncMULTI_AX_TRACE: return "ncMULTI_AX_TRACE";
    case ncNET_GLOBAL_OBJ: return "ncNET_GLOBAL";
    default: return "?";
  }
}

// The NcList of the manager published in the anchor chain, null when none
// is; read while the controller is parked.
const NcList* published_list(oz::Controller& controller) {
  // Links in the anchor block and its elements are 32-bit little-endian addresses. The lambda
  // widens them to host pointers, so whatever they refer to must lie in the low 4 GiB of the
  // address space.
  const uint8_t* anchor = controller.anchor_block();
  auto address = [](const uint8_t* p) {
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(moviq::get_u32le(p)));
  };
  const NcList* list = nullptr;
  // Follows the next links until a zero address ends the chain; a chain head of zero gives no
  // iteration and a null result.
  for (const uint8_t* e = address(anchor + OZ_ANCHOR_CHAIN_HEAD); e != nullptr;
       e = address(e + OZ_ELEMENT_NEXT)) {
    // An element of the motion owner whose NCALLOC word is still zero does not count as published,
    // and the search goes on past it. The first match wins.
    if (e[OZ_ELEMENT_OWNER] == OZ_OWNER_MOTION && moviq::get_u32le(e + OZ_ELEMENT_NCALLOC) != 0) {
      list = reinterpret_cast<const NcList*>(
          static_cast<uintptr_t>(moviq::get_u32le(e + OZ_ELEMENT_NCLIST)));
      break;
    }
  }
  return list;
}

// The NC objects of the manager, one line each; a line saying so when there
// is no manager.
std::string nc_objects(oz::Controller& controller) {
  const NcList* list = published_list(controller);
  if (list == nullptr) return "NC objects: no motion manager published\n";
  // The heading shows the stored count plus one, so an object_count of 4 prints 5. The lines below
  // follow the next links and do not depend on that count.
  std::string out = "NC objects: " + std::to_string(list->object_count + 1u) + "\n";
  char line[160];
  for (const NcObjRecord* o = list->first_object; o != nullptr; o = o->next) {
    // The user block is read for a name just for these three types; other objects keep the '-'
    // placeholder, even when their user pointer is set.
    const bool named = o->user != nullptr &&
                       (o->type == ncAXIS || o->type == ncV_AXIS || o->type == ncMODULE);
    char name[49] = "-";
    if (named) {
      // The name field is 48 bytes at offset 28 and may fill them without a terminator, hence the
      // buffer of 49 and the explicit zero at index 48.
      std::memcpy(name, static_cast<const char*>(o->user) + 28, 48);
      name[48] = 0;
      if (name[0] == 0) std::strcpy(name, "-");
    }
    const NcModRecord* m = o->module;
    const unsigned phase = m != nullptr ? m->net_phase : 0;
    // An object without a module prints zeros for interface, node and phase. The %-16s fields pad
    // short names but do not cut long ones, so a long name shifts the columns after it; snprintf
    // keeps the line within its buffer.
    std::snprintf(line, sizeof line,
                  "  %-16s %-16s interface 0x%04X  node %3u  channel %u  network phase %u\n",
                  type_name(o->type), name, m != nullptr ? unsigned{m->if_code} : 0u,
                  m != nullptr ? unsigned{m->node} : 0u, unsigned{o->channel}, phase);
    out += line;
  }
  return out;
}

// A traced axis: its NC object and the process variable <name>_trace that
// an application fills with the drive's values, null when there is none.
struct TraceAxis {
  // Points into the manager's own list, so a TraceAxis must not be used after the controller is
  // destroyed.
  const NcObjRecord* object;
  std::string name;
  // Address of the process variable itself, not a copy, so each sample sees what the application
  // wrote last.
  const uint8_t* values;
  const uint8_t* camaut;  // <name>_camaut, null when there is none
};

// The process variable's layout: i32 set position, then f32 set speed, set
// q-current, actual q-current and lag error.
constexpr uint32_t kTraceValuesSize = 20;
// The cam automat's process variable: i32 master position, i32 set
// position, i32 slave offset, f32 relative master distance, u8 actual state,
// u8 cam type.
constexpr uint32_t kCamAutValuesSize = 20;

// A process variable of at least `size` bytes, null when there is none.
const uint8_t* published_variable(const std::string& name, uint32_t size) {
  void* address = nullptr;
  uint32_t length = 0;
  // A variable that is too short is treated like a missing one, which lets callers read up to
  // `size` bytes without another check. A longer one is accepted and its extra bytes are ignored.
  if (PVx_access(name.c_str(), &address, &length, nullptr) != 0 || address == nullptr ||
      length < size) {
    return nullptr;
  }
  return static_cast<const uint8_t*>(address);
}

// The axes that the deployment tables name (virtual axes only with their
// process variable), of the manager published in the anchor chain; none
// while there is no manager.
std::vector<TraceAxis> trace_axes(oz::Controller& controller) {
  std::vector<TraceAxis> axes;
  const NcList* list = published_list(controller);
  if (list == nullptr) return axes;
  for (const NcObjRecord* o = list->first_object; o != nullptr; o = o->next) {
    const bool virtual_axis = o->type == ncV_AXIS;
    // Unmapped objects are left out, and so are those without a user block: trace_sample reads
    // position and velocity from that block without testing the pointer again.
    if ((o->type != ncAXIS && !virtual_axis) || o->mapped == 0 || o->user == nullptr) continue;
    // The 49th byte stays zero, so a name that uses its full 48 bytes is still terminated.
    char name[49] = {};
    std::memcpy(name, static_cast<const char*>(o->user) + 28, 48);
    const uint8_t* values = published_variable(std::string(name) + "_trace", kTraceValuesSize);
    // A virtual axis is traced only when the application publishes its values.
    if (virtual_axis && values == nullptr) continue;
    // An axis named X1 gets the variables X1_trace and X1_camaut. A real axis is kept when both
    // are missing; its columns for set values then stay empty.
    axes.push_back({o, name, values,
                    published_variable(std::string(name) + "_camaut", kCamAutValuesSize)});
  }
  return axes;
}

// The object data record of an axis points at its word 20 to the library's
// PLCopenAxisState; 0 while the library has not linked it.
constexpr uint32_t kDataPlcopenState = 20;
// Byte offsets into the axis's user block, the same block that holds the name at offset 28.
constexpr uint32_t kAxisActPos = 1104;  // i32, drive units
constexpr uint32_t kAxisActVel = 1108;  // f32, drive units/s
// 10 ms in microseconds, the unit of run_for and of the trace's time counter.
constexpr uint64_t kTraceStepUs = 10000;

// Writes the column names in the order in which trace_sample writes the values. Both functions
// must change together, or the values end up under the wrong headings.
void trace_header(std::FILE* out, const std::vector<TraceAxis>& axes) {
  std::fputs("time_s", out);
  for (const TraceAxis& a : axes) {
    for (const char* column :
         {"state", "set_pos", "act_pos", "set_vel", "act_vel", "set_iq", "act_iq", "lag"}) {
      std::fprintf(out, ",%s_%s", a.name.c_str(), column);
    }
    // The same test stands in trace_sample, so an axis has either 8 or 14 columns in the header
    // and in every sample alike.
    if (a.camaut == nullptr) continue;
    for (const char* column :
         {"master_pos", "aut_set_pos", "slave_off", "rel_master", "aut_state", "cam_type"}) {
      std::fprintf(out, ",%s_%s", a.name.c_str(), column);
    }
  }
  std::fputc('\n', out);
}

// Copies the bytes because p need not be aligned for a float. They are taken in host order, which
// matches the little-endian variables on a little-endian host.
float f32_at(const uint8_t* p) {
  float v = 0.0f;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void trace_sample(std::FILE* out, uint64_t t_us, const std::vector<TraceAxis>& axes) {
  // Seconds with three decimals, made with integer arithmetic: 1250000 gives 1.250. Digits below a
  // millisecond are dropped, so 12500 gives 0.012.
  std::fprintf(out, "%" PRIu64 ".%03" PRIu64, t_us / 1000000, t_us % 1000000 / 1000);
  for (const TraceAxis& a : axes) {
    const NcObjRecord* o = a.object;
    const auto* user = static_cast<const uint8_t*>(o->user);
    unsigned state = 0;
    // Two steps lead to the state: the data record holds a 32-bit address, and the 16-bit state
    // lies at that address. A null at either step leaves the state at 0.
    if (o->data != nullptr) {
      const auto* word = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(
          moviq::get_u32le(static_cast<const uint8_t*>(o->data) + kDataPlcopenState)));
      if (word != nullptr) state = moviq::get_u16le(word);
    }
    // The cast turns the unsigned word back into a signed position, so 0xFFFFFFFF becomes -1.
    const auto pos = static_cast<int32_t>(moviq::get_u32le(user + kAxisActPos));
    const double vel = f32_at(user + kAxisActVel);
    // The bare commas keep the five columns that need the process variable, so the row still has
    // eight fields for this axis.
    if (a.values == nullptr) {
      std::fprintf(out, ",%u,,%" PRId32 ",,%.1f,,,", state, pos, vel);
    } else {
      const auto set_pos = static_cast<int32_t>(moviq::get_u32le(a.values));
      // The column order is not the variable's order: actual position and velocity from the
      // monitor data are slotted between the set values. The variable's fields lie at offsets 0,
      // 4, 8, 12 and 16, which fills its 20 bytes.
      std::fprintf(out, ",%u,%" PRId32 ",%" PRId32 ",%.1f,%.1f,%.3f,%.3f,%.1f", state, set_pos,
                   pos, static_cast<double>(f32_at(a.values + 4)), vel,
                   static_cast<double>(f32_at(a.values + 8)),
                   static_cast<double>(f32_at(a.values + 12)),
                   static_cast<double>(f32_at(a.values + 16)));
    }
    if (a.camaut == nullptr) continue;
    const uint8_t* c = a.camaut;
    // The two single-byte fields at 16 and 17 are widened to unsigned so that they print as
    // numbers and not as characters.
    std::fprintf(out, ",%" PRId32 ",%" PRId32 ",%" PRId32 ",%.3f,%u,%u",
                 static_cast<int32_t>(moviq::get_u32le(c)),
                 static_cast<int32_t>(moviq::get_u32le(c + 4)),
                 static_cast<int32_t>(moviq::get_u32le(c + 8)),
                 static_cast<double>(f32_at(c + 12)), unsigned{c[16]}, unsigned{c[17]});
  }
  std::fputc('\n', out);
}

int run(const std::string& folder, uint64_t run_us, bool objects, bool web,
        const std::string& trace_file) {
  std::string error;
  std::unique_ptr<oz::Controller> controller = oz::Controller::load_store(folder, &error);
  if (!controller) {
    std::fprintf(stderr, "moviq-vc: %s\n", error.c_str());
    return kExitBadStore;
  }
  // Opened before the boot, so a path that cannot be written ends the program before any simulated
  // time passes. Mode "w" empties an existing file.
  std::FILE* trace = nullptr;
  if (!trace_file.empty()) {
    trace = std::fopen(trace_file.c_str(), "w");
    if (trace == nullptr) {
      std::fprintf(stderr, "moviq-vc: cannot write the trace file '%s': %s\n",
                   oz::printable(trace_file).c_str(),
                   std::strerror(errno));
      return kExitBadStore;
    }
  }
  controller->boot();
  // With failures the controller is not run on and no web requests are made, but the logbook is
  // still printed further down because it helps to explain them.
  const std::vector<std::string> failures = controller->init_failures();
  if (failures.empty() && trace == nullptr) {
    controller->run_for(run_us);
  } else if (failures.empty()) {
    // The manager publishes its axes in its start-up, before the first cycle.
    const std::vector<TraceAxis> axes = trace_axes(*controller);
    trace_header(trace, axes);
    // The last step is shortened to end exactly at run_us: 25000 gives steps of 10000, 10000 and
    // 5000 with samples at 10, 20 and 25 ms. There is no sample at time 0, and a run of length 0
    // leaves just the header.
    for (uint64_t t = 0; t < run_us;) {
      const uint64_t step = run_us - t < kTraceStepUs ? run_us - t : kTraceStepUs;
      controller->run_for(step);
      t += step;
      trace_sample(trace, t, axes);
    }
  }
  // Closing writes out what is still buffered, so a full disk may show up first here. After a
  // failed boot this closes a file without a header.
  if (trace != nullptr && std::fclose(trace) != 0) {
    std::fprintf(stderr, "moviq-vc: cannot write the trace file '%s'\n",
                 oz::printable(trace_file).c_str());
    return kExitBadStore;
  }
  // The web requests run the controller on until they are answered.
  const std::string answers =
      web && failures.empty() ? "Web diagnostics:\n" + fixtures::dgx_answers_text(*controller) : "";
  // Read after the web requests, so that entries logged while they were being answered are
  // included.
  std::string logbook = controller->logbook_text();
  if (objects) logbook += nc_objects(*controller);
  logbook += answers;
  // Logbook, object lines, answers and failures are copies by now, so nothing below needs the
  // controller.
  controller.reset();
  std::fwrite(logbook.data(), 1, logbook.size(), stdout);
  // Flushed before the messages on stderr, so that the logbook comes first when both streams go to
  // the same place.
  std::fflush(stdout);
  for (const std::string& f : failures) {
    std::fprintf(stderr, "moviq-vc: %s\n", oz::printable(f).c_str());
  }
  if (!failures.empty()) return kExitBadStore;
  // Shows the requested time, without what the web requests added: 1500000 prints as 1.500000.
  std::fprintf(stderr, "moviq-vc: %s booted, ran %" PRIu64 ".%06" PRIu64 " s\n",
               oz::printable(folder).c_str(),
               run_us / 1000000, run_us % 1000000);
  if (!trace_file.empty()) {
    std::fprintf(stderr, "moviq-vc: trace in %s\n", oz::printable(trace_file).c_str());
  }
  return kExitOk;
}

// Parses what follows the command word, from argv[2] on, and starts the run once every argument
// has been accepted. The first fault ends parsing with the usage status.
int run_command(int argc, char** argv) {
  std::string folder;
  bool have_folder = false;
  std::string for_text;
  bool have_for = false;
  bool objects = false;
  bool web = false;
  std::string trace_file;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help takes effect when the loop reaches it, so a fault in an earlier argument is reported
    // instead. After --for or --trace the word is consumed as that option's value.
    if (is_help(argv[i])) {
      std::fputs(kRunUsage, stdout);
      std::fputs(kDetails, stdout);
      return kExitOk;
    }
    // rfind with position 0 tests for a prefix, so both '--for 250ms' and '--for=250ms' are
    // understood.
    if (arg == "--for" || arg.rfind("--for=", 0) == 0) {
      if (have_for) return usage_error("--for is given twice");
      if (arg == "--for") {
        if (i + 1 >= argc) return usage_error("--for needs a TIME (e.g. 1.5s, 250ms, 100us)");
        for_text = argv[++i];
      } else {
        // Skips the six characters of '--for='. The rest may be empty, which is why have_for and
        // not the text records that the option was given.
        for_text = arg.substr(6);
      }
      have_for = true;
    } else if (arg == "--objects") {
      objects = true;
    } else if (arg == "--web") {
      web = true;
    } else if (arg == "--trace") {
      // An empty trace_file can stand for "not given" because the next check refuses an empty
      // name.
      if (!trace_file.empty()) return usage_error("--trace is given twice");
      if (i + 1 >= argc || argv[i + 1][0] == 0) return usage_error("--trace needs a FILE");
      trace_file = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      // Catches '--trace=FILE' as well, since that option has just the two-word form. A folder
      // whose name starts with '-' has to be written as './-name'.
      return usage_error("unknown option '" + arg + "'");
    } else if (have_folder) {
      return usage_error("unexpected argument '" + arg + "' (one STORE only)");
    } else {
      folder = arg;
      have_folder = true;
    }
  }
  if (!have_folder) return usage_error("run needs a STORE folder");
  uint64_t run_us = 1000000;
  // The default of one second stays in place unless --for was given; then its text has to parse.
  if (have_for && !oz::parse_duration(for_text, &run_us)) {
    return usage_error("bad TIME '" + for_text + "' for --for (expected e.g. 1.5s, 250ms, 100us)");
  }
  return run(folder, run_us, objects, web, trace_file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    // Missing arguments are a usage error, so the text goes to stderr and stdout stays empty;
    // requested help goes to stdout with status 0.
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  if (is_help(argv[1])) {
    std::fputs(kUsage, stdout);
    std::fputs(kDetails, stdout);
    return kExitOk;
  }
  if (std::strcmp(argv[1], "run") == 0) return run_command(argc, argv);
  return usage_error(std::string("unknown command '") + argv[1] + "'");
}
