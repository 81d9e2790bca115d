// A whole controller in complete simulation: a generated cell of 1, 8 or 64
// simulated axes (one drive node per axis on one POWERLINK interface, the
// manager at 400 us) with the library, and an application program that
// keeps every axis moving back and forth with MC_Power and MC_MoveAbsolute.
//
// Printed per cell size:
// - axis_s/cpu_s: simulated axis-seconds per CPU-second of the process (all
//   its threads; the controller runs on one core);
// - manager%, library%, drive%, platform%: where that CPU time goes, from a
//   CPU-time profile: a SIGPROF timer samples the program counter of the
//   running thread, and each sample is charged to the shared object it falls
//   in (moviqman, moviq_mc, moviqsim; the rest is the virtual controller,
//   the application program, the C and C++ run-time and the system calls of
//   the task hand-overs);
// - mem/axis: the peak heap bytes of the controller (load, boot and run)
//   divided by the axes;
// - allocs: heap allocations during the measured run, after start-up (it
//   must be 0: no cyclic path allocates);
// - moves and errors: moves the program completed, and block errors (0).
// With `cam` 1 every axis is cam-coupled to the virtual axis of its drive
// instead: the virtual axis runs at a velocity (MC_MoveVelocity) and the
// real axis follows it through the drive's cam automat, programmed and
// started with MC_ZK_AutControl (one linear state, factor 1:1); `coupled`
// counts the axes in SynchronizedMotion at the end (all of them).
// BM_PowerlinkDriveCell runs the same cell with every drive on a POWERLINK
// node of its own (moviqnode.so, each node with its own load of moviqsim).
// BM_MeasuringCell runs the cell moving, then with every axis measuring:
// the drive's speed-loop test (identification mode 30, sub-mode 16385, its
// PRBS excitation and recording), started again whenever it ends,
// through the library's drive-parameter writes; it prints the CPU time per
// axis-cycle of both (moving_us, measuring_us, in us per axis and 400 us
// drive cycle) and their ratio (target: at most 1.25).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <signal.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_autcontrol.h"
#include "mc_zk_parid.h"
#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/vc.h"
#include "project.h"

// ---- heap accounting: every malloc of the process passes here ----

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {

std::atomic<uint64_t> g_allocs{0};      // allocations while counting
std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_in_use{0};       // bytes
std::atomic<int64_t> g_peak{0};         // bytes

void note_alloc(void* p) {
  if (p == nullptr) return;
  if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
  const int64_t now = g_in_use.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                      static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
void note_free(void* p) {
  if (p != nullptr) g_in_use.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  note_alloc(p);
  return p;
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  note_alloc(p);
  return p;
}
void* realloc(void* old, size_t size) {
  note_free(old);
  void* p = __libc_realloc(old, size);
  note_alloc(p != nullptr ? p : (size != 0 ? old : nullptr));
  return p;
}
void free(void* p) {
  note_free(p);
  __libc_free(p);
}
}

namespace {

// ---- CPU-time profile by program-counter samples ----

constexpr size_t kMaxSamples = 1u << 20;
std::array<uintptr_t, kMaxSamples> g_samples;
std::atomic<size_t> g_sample_count{0};

void on_prof(int, siginfo_t*, void* context) {
  const size_t i = g_sample_count.fetch_add(1, std::memory_order_relaxed);
  if (i >= kMaxSamples) return;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__i386__)
  g_samples[i] = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__x86_64__)
  g_samples[i] = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#else
  g_samples[i] = 0;
#endif
}

void profile(bool on) {
  if (on) {
    struct sigaction sa{};
    sa.sa_sigaction = on_prof;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPROF, &sa, nullptr);
    g_sample_count = 0;
  }
  itimerval t{};
  if (on) t.it_interval.tv_usec = t.it_value.tv_usec = 1000;  // every ms of CPU time
  setitimer(ITIMER_PROF, &t, nullptr);
}

enum Share : unsigned { kManager, kLibrary, kDrive, kPlatform, kShares };

struct Range {
  uintptr_t begin, end;
  Share share;
};

int add_range(dl_phdr_info* info, size_t, void* data) {
  auto* ranges = static_cast<std::vector<Range>*>(data);
  const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  const std::string file = std::filesystem::path(name).filename().string();
  Share share = kPlatform;
  // The virtual controller loads a code module as a numbered copy, such as
  // "2-moviq_mc.so".
  if (file.find("moviqman") != std::string::npos) share = kManager;
  else if (file.find("moviq_mc") != std::string::npos) share = kLibrary;
  else if (file.find("moviqsim") != std::string::npos) share = kDrive;
  if (share == kPlatform) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    const uintptr_t b = info->dlpi_addr + ph.p_vaddr;
    ranges->push_back({b, b + ph.p_memsz, share});
  }
  return 0;
}

// The samples' shares, while the modules are loaded.
std::array<double, kShares> shares() {
  std::vector<Range> ranges;
  dl_iterate_phdr(add_range, &ranges);
  std::array<uint64_t, kShares> n{};
  const size_t count = std::min(g_sample_count.load(), kMaxSamples);
  for (size_t i = 0; i < count; ++i) {
    Share s = kPlatform;
    for (const Range& r : ranges) {
      if (g_samples[i] >= r.begin && g_samples[i] < r.end) {
        s = r.share;
        break;
      }
    }
    ++n[s];
  }
  std::array<double, kShares> out{};
  for (unsigned s = 0; s < kShares; ++s) out[s] = count != 0 ? 100.0 * n[s] / count : 0.0;
  return out;
}

// The hottest functions of the samples, as "share% function (object)".
std::vector<std::string> hottest(size_t n) {
  std::map<std::string, uint64_t> by_function;
  const size_t count = std::min(g_sample_count.load(), kMaxSamples);
  for (size_t i = 0; i < count; ++i) {
    Dl_info info{};
    std::string name = "?";
    if (dladdr(reinterpret_cast<void*>(g_samples[i]), &info) != 0) {
      const std::string object = std::filesystem::path(info.dli_fname != nullptr ? info.dli_fname : "?").filename();
      std::string function = "?";
      if (info.dli_sname != nullptr) {
        int status = 0;
        char* d = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        function = status == 0 && d != nullptr ? d : info.dli_sname;
        std::free(d);
      }
      name = function + " (" + object + ")";
    }
    ++by_function[name];
  }
  std::vector<std::pair<uint64_t, std::string>> sorted;
  for (const auto& [name, k] : by_function) sorted.emplace_back(k, name);
  std::sort(sorted.rbegin(), sorted.rend());
  std::vector<std::string> out;
  for (size_t i = 0; i < sorted.size() && i < n; ++i) {
    char share[16];
    std::snprintf(share, sizeof share, "%5.1f%% ", 100.0 * sorted[i].first / count);
    out.push_back(share + sorted[i].second);
  }
  return out;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// ---- the generated cell ----

constexpr uint32_t kAppTaskClass = 3;  // 10 ms
constexpr int32_t kPeriod = 8000000;   // drive units
constexpr uint8_t kAccessLookUp = 0x40;
constexpr int32_t kDistance = 20000;   // units: two revolutions

std::string axis_name(unsigned i) { return "gAxis" + std::to_string(i + 1); }
std::string virtual_axis_name(unsigned i) { return "gVAxis" + std::to_string(i + 1); }

// The default cell's project with `axes` axes, one per drive node, all in
// complete simulation: simulated in the manager's buffers, or (`plk`) each
// a drive on a POWERLINK node of its own with its own load of the firmware;
// with `venc` every axis's virtual encoder following the position
// controller's reference (mode 1, from a drive-parameter table), with `fw`
// every axis's field weakening by law 1 (ParID 870, from a drive-parameter
// table), with `rc` every axis's repetitive speed control learning over one
// revolution of its position encoder (512 cells, cut-off 20 Hz, started by
// the same table), with `cam` also the virtual axis of every drive (with
// the cell's init parameters and the same period); built into
// `folder`/store: the store, "" on failure.
std::string build_cell(const std::filesystem::path& folder, unsigned axes, bool venc, bool fw, bool rc, bool plk,
                       bool cam = false) {
  namespace fs = std::filesystem;
  const fs::path project = folder / "project";
  fs::create_directories(project);
  for (const char* f : {"project.cfg", "nc_config.xml", "axis.ipar", "vaxis.ipar"}) {
    fs::copy(fs::path(MOVIQ_SOURCE_DIR) / "examples/cell" / f, project / f);
  }
  std::ifstream in(project / "project.cfg");
  std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  for (const auto& [old_text, new_text] :
       {std::pair<std::string, std::string>{"deliverable moviqman\n", "deliverable moviqman\ndeliverable moviq_mc\n"},
        {"init-parameters ipvax vaxis.ipar\n", cam ? "init-parameters ipvax vaxis.ipar\n" : ""}}) {
    const size_t at = cfg.find(old_text);
    if (at == std::string::npos) return "";
    cfg.replace(at, old_text.size(), new_text);
  }
  const bool table_needed = venc || fw || rc;
  if (table_needed) {
    cfg += "drive-parameters venc venc.xml\n";
    std::ofstream table(project / "venc.xml", std::ios::trunc);
    table << "<?xml version=\"1.0\"?>\n<VantorParameters>\n";
    if (venc) table << "  <Group Name=\"Virtual encoder\">\n    <Parameter ID=\"1320\" Value=\"1\"/>\n  </Group>\n";
    if (fw) table << "  <Group Name=\"Flux\">\n    <Parameter ID=\"870\" Value=\"1\"/>\n  </Group>\n";
    if (rc) {
      table << "  <Group Name=\"Repetitive control\">\n    <Parameter ID=\"1244\" Value=\"9\"/>\n"
            << "    <Parameter ID=\"1248\" Value=\"1\"/>\n    <Parameter ID=\"1240\" Value=\"20\"/>\n"
            << "    <Parameter ID=\"1237\" Value=\"258\"/>\n  </Group>\n";
    }
    table << "</VantorParameters>\n";
  }
  if (plk) {
    const std::string mark = "simulation-mark 3";
    const size_t at = cfg.find(mark);
    if (at == std::string::npos) return "";
    cfg.replace(at, mark.size(), "simulation-mark 0");
    cfg += "powerlink IF1 bus 1 cycle 400us\n";
    for (unsigned i = 0; i < axes; ++i) {
      cfg += "plk-node IF1 " + std::to_string(i + 1) +
             " input 76 output 32 device moviqnode.so simulation 2\n";
    }
  }
  std::ofstream(project / "project.cfg", std::ios::trunc) << cfg;
  std::ofstream map(project / "moviqmap.xml", std::ios::trunc);
  map << "<?xml version=\"1.0\"?>\n<NcDeployment>\n"
      << "  <NcObject Type=\"ncMANAGER\" Name=\"gMoviqMan\"/>\n";
  for (unsigned i = 0; i < axes; ++i) {
    map << "  <NcObject Type=\"ncAXIS\" Name=\"" << axis_name(i)
        << "\" InterfaceType=\"Powerlink\" InterfaceName=\"IF1\" NodeNumber=\"" << i + 1
        << "\" Channel=\"1\"" << (plk ? "" : " VantorSimulation=\"COMPLETE\"")
        << " InitParameterModule=\"ipax\"" << (table_needed ? " VantorParameterModule=\"venc\"" : "")
        << " PLCopen_ModPos=\"" << kPeriod << ",1\"/>\n";
    if (!cam) continue;
    map << "  <NcObject Type=\"ncV_AXIS\" Name=\"" << virtual_axis_name(i)
        << "\" InterfaceType=\"Powerlink\" InterfaceName=\"IF1\" NodeNumber=\"" << i + 1
        << "\" Channel=\"1\"" << (plk ? "" : " VantorSimulation=\"COMPLETE\"")
        << " InitParameterModule=\"ipvax\" PLCopen_ModPos=\"" << kPeriod << ",1\"/>\n";
  }
  map << "</NcDeployment>\n";
  map.close();
  cfgtool::BuiltStore built;
  std::string error;
  cfgtool::BuildOptions options;
  options.code_folder = MOVIQSIM_DIR;
  const fs::path store = folder / "store";
  if (!cfgtool::build_project(project.string(), options, &built, &error) ||
      !cfgtool::write_store(built, store.string(), &error)) {
    fprintf(stderr, "cell of %u axes: %s\n", axes, error.c_str());
    return "";
  }
  return store.string();
}

float axis_f32(const MOVIQAXIS_typ* a, uint32_t offset) {
  return std::bit_cast<float>(moviq::get_u32le(reinterpret_cast<const uint8_t*>(a) + offset));
}

// The application: every axis powered and moved on by two revolutions at
// its full speed and acceleration, a new move as soon as the last one is
// done (in the positive direction, around the period).
struct AxisApp {
  MOVIQAXIS_typ* axis = nullptr;
  MC_Power_typ pwr{};
  MC_MoveAbsolute_typ abs{};
  int32_t target = 0;  // drive units, within the period
};

// A cam-coupled axis: the virtual axis of its drive at a velocity, the
// real axis following it through its cam automat.
struct CamApp {
  MOVIQAXIS_typ* master = nullptr;
  MC_Power_typ pwr{};
  MC_MoveVelocity_typ vel{};
  MC_ZK_AutControl_typ ctl{};
  mc::CamAutConfig config{};
};
constexpr float kMasterVelocity = 8000.0f;  // units/s: the virtual axes allow 10,000
constexpr uint16_t kLinearCam = 0xFFFF;
constexpr uint16_t kCoupled = 2051;  // SynchronizedMotion under the cam automat
const mc::McObj* mc_obj(const MOVIQAXIS_typ* a) { return static_cast<const mc::McObj*>(a->nc_obj->mc_obj); }

// A measuring axis: its tuning runs started through drive-parameter
// writes, one request at a time (`step`), again whenever one ends.
struct Measure {
  MC_ZK_WriteParID_typ write{};
  MC_ZK_ReadParID_typ read{};
  uint32_t value = 0;
  uint8_t step = 0;
};

// What a measuring axis writes before each start, and then the start.
struct TuneWrite {
  uint16_t parid;
  uint32_t value;
};
constexpr TuneWrite kTuneWrites[] = {
    {995, 30},      // autotuning
    {1125, 16385},  // the speed-loop test
    {997, 258},     // start
};
constexpr uint16_t kIdentState = 996;
constexpr uint16_t kAnyType = 0xFFFF;

struct App {
  void (*power)(MC_Power_typ*) = nullptr;
  void (*move_absolute)(MC_MoveAbsolute_typ*) = nullptr;
  void (*write_parid)(MC_ZK_WriteParID_typ*) = nullptr;
  void (*read_parid)(MC_ZK_ReadParID_typ*) = nullptr;
  void (*move_velocity)(MC_MoveVelocity_typ*) = nullptr;
  void (*aut_control)(MC_ZK_AutControl_typ*) = nullptr;
  std::vector<AxisApp> axes;  // sized before boot, never resized
  std::vector<Measure> measures;
  std::vector<CamApp> cams;   // with cam coupling only, sized before boot
  bool moving = false;
  bool measuring = false;
  uint64_t moves = 0;
  uint64_t errors = 0;
  uint64_t runs = 0;  // tuning runs started

  void init() {
    void* p = nullptr;
    if (sysSymFindByName("MC_Power", &p) == 0) power = reinterpret_cast<decltype(power)>(p);
    if (sysSymFindByName("MC_MoveAbsolute", &p) == 0) move_absolute = reinterpret_cast<decltype(move_absolute)>(p);
    if (sysSymFindByName("MC_ZK_WriteParID", &p) == 0) write_parid = reinterpret_cast<decltype(write_parid)>(p);
    if (sysSymFindByName("MC_ZK_ReadParID", &p) == 0) read_parid = reinterpret_cast<decltype(read_parid)>(p);
    if (sysSymFindByName("MC_MoveVelocity", &p) == 0) move_velocity = reinterpret_cast<decltype(move_velocity)>(p);
    if (sysSymFindByName("MC_ZK_AutControl", &p) == 0) aut_control = reinterpret_cast<decltype(aut_control)>(p);
  }
  // The cam-coupled axes: once powered, each master at its velocity and
  // each automat enabled, programmed and started, one edge after the other.
  void couple() {
    for (size_t i = 0; i < axes.size(); ++i) {
      AxisApp& a = axes[i];
      CamApp& c = cams[i];
      a.pwr.Axis = a.axis;
      c.pwr.Axis = c.vel.Axis = c.master;
      c.ctl.Slave = a.axis;
      power(&a.pwr);
      power(&c.pwr);
      if (moving && a.pwr.Status != 0 && c.pwr.Status != 0) {
        c.ctl.Enable = 1;
        if (c.ctl.Valid != 0) c.ctl.InitData = 1;
        if (c.ctl.InitDone != 0) c.ctl.Start = 1;
        // The master starts once the slave follows it.
        if (mc_obj(a.axis)->PLCopenAxisState == kCoupled) {
          c.vel.Velocity = kMasterVelocity;
          c.vel.Acceleration = c.vel.Deceleration = 10.0f * kMasterVelocity;
          c.vel.Execute = 1;
        }
      }
      move_velocity(&c.vel);
      aut_control(&c.ctl);
      if (c.ctl.Error != 0 && c.ctl.Enable != 0) {
        ++errors;
        c.ctl.Enable = 0;  // counted once
      }
      errors += c.vel.Error;
    }
  }
  // One request of a ParID block, Execute held until Done or Error: true in
  // the cycle it ended.
  template <class Block>
  bool request(Block& b, void (*fn)(Block*), MOVIQAXIS_typ* axis, uint16_t parid, uint32_t* value) {
    if (b.Execute != 0 && (b.Done != 0 || b.Error != 0)) {
      errors += b.Error;
      b.Execute = 0;
      fn(&b);
      return true;
    }
    b.Axis = axis;
    b.ParID = parid;
    b.DataAddress = value;
    b.DataType = kAnyType;
    b.Execute = 1;
    fn(&b);
    return false;
  }
  // The measuring axes. The power blocks are not called: the drive switches
  // its controller on and off itself, and a power block would take the
  // axis back.
  void measure() {
    for (size_t i = 0; i < axes.size(); ++i) {
      Measure& m = measures[i];
      MOVIQAXIS_typ* axis = axes[i].axis;
      if (m.step < std::size(kTuneWrites)) {
        const TuneWrite& w = kTuneWrites[m.step];
        m.value = w.value;
        if (request(m.write, write_parid, axis, w.parid, &m.value)) {
          if (w.parid == 997) ++runs;
          ++m.step;
        }
      } else {
        if (m.read.Execute == 0) m.value = 0;
        // Ended: started again.
        if (request(m.read, read_parid, axis, kIdentState, &m.value) && m.value == 0) m.step = std::size(kTuneWrites) - 1;
      }
    }
  }
  void cyclic() {
    if (power == nullptr || move_absolute == nullptr || write_parid == nullptr || read_parid == nullptr) return;
    if (measuring) return measure();
    if (!cams.empty()) {
      if (move_velocity != nullptr && aut_control != nullptr) couple();
      return;
    }
    for (AxisApp& a : axes) {
      if (a.axis == nullptr) continue;
      a.pwr.Axis = a.abs.Axis = a.axis;
      power(&a.pwr);
      if (moving && a.pwr.Status != 0) {
        if (a.abs.Done != 0 || a.abs.Error != 0) {
          moves += a.abs.Done;
          errors += a.abs.Error;
          a.abs.Execute = 0;
        } else if (a.abs.Busy == 0 && a.abs.Execute == 0) {
          const auto* obj = static_cast<const mc::McObj*>(a.axis->nc_obj->mc_obj);
          const float factor = static_cast<float>(obj->modulo.factor);
          a.target = (a.target + kDistance) % kPeriod;
          a.abs.Position = static_cast<float>(a.target) / factor;
          a.abs.Velocity = axis_f32(a.axis, 376) / factor;
          a.abs.Acceleration = axis_f32(a.axis, 384) / factor;
          a.abs.Deceleration = axis_f32(a.axis, 388) / factor;
          a.abs.Execute = 1;
        }
      }
      move_absolute(&a.abs);
    }
  }
};

// The controller of `store` booted with the application `app` in its task
// class and every axis of it found; null with `error` set when that fails.
std::unique_ptr<oz::Controller> boot_cell(const std::string& store, unsigned axes, App& app, std::string* error,
                                          bool cam = false) {
  std::unique_ptr<oz::Controller> vc = oz::Controller::load_store(store, error);
  if (vc == nullptr) return nullptr;
  app.axes.resize(axes);
  app.measures.resize(axes);
  if (cam) app.cams.resize(axes);
  vc->add_program(kAppTaskClass, "Motion", [&app] { app.cyclic(); }, [&app] { app.init(); });
  vc->boot();
  for (unsigned i = 0; i < axes; ++i) {
    uint32_t user = 0;
    if (ncaccess(kAccessLookUp, axis_name(i).c_str(), &user) != 0 || user == 0) {
      *error = "an axis is missing";
      return nullptr;
    }
    app.axes[i].axis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    if (!cam) continue;
    if (ncaccess(kAccessLookUp, virtual_axis_name(i).c_str(), &user) != 0 || user == 0) {
      *error = "a virtual axis is missing";
      return nullptr;
    }
    CamApp& c = app.cams[i];
    c.master = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    // One linear state, slave and master factor 1:1, started at once.
    c.config.Master = c.master;
    c.config.StartState = 1;
    c.config.StartInterval = static_cast<float>(kPeriod);
    c.config.MaxMasterVelocity = 2.0f * kMasterVelocity;
    c.config.State[1].CamDataIndex = kLinearCam;
    c.config.State[1].MasterFactor = 1000;
    c.config.State[1].SlaveFactor = 1000;
    c.ctl.DataAddress = &c.config;
    c.ctl.Deceleration = 100000.0f;
  }
  return vc;
}

void run_cell_bench(benchmark::State& state, bool plk) {
  namespace fs = std::filesystem;
  const auto axes = static_cast<unsigned>(state.range(0));
  const bool venc = state.range(1) != 0;
  const bool fw = state.range(2) != 0;
  const bool rc = state.range(3) != 0;
  const bool cam = state.range(4) != 0;
  char folder_template[] = "/tmp/moviq_cell_bench_XXXXXX";
  const char* made = mkdtemp(folder_template);
  if (made == nullptr) return state.SkipWithError("no scratch folder");
  const fs::path folder(made);
  const std::string store = build_cell(folder, axes, venc, fw, rc, plk, cam);
  if (store.empty()) return state.SkipWithError("the cell does not build");

  const int64_t heap_before = g_in_use.load();
  g_peak = heap_before;
  {
    App app;
    std::string error;
    std::unique_ptr<oz::Controller> vc = boot_cell(store, axes, app, &error, cam);
    if (vc == nullptr) return state.SkipWithError(error.c_str());
    auto all = [&app](auto&& holds) {
      for (const AxisApp& a : app.axes) {
        if (!holds(a)) return false;
      }
      return true;
    };
    if (!vc->run_until([&] { return all([](const AxisApp& a) { return mc_obj(a.axis)->PLCopenAxisState == mc::mcSTATE_DISABLED; }); },
                       20000000)) {
      return state.SkipWithError("the axes do not start up");
    }
    for (AxisApp& a : app.axes) a.pwr.Enable = 1;
    for (CamApp& c : app.cams) c.pwr.Enable = 1;
    if (!vc->run_until([&] { return all([](const AxisApp& a) { return a.pwr.Status != 0; }); }, 5000000)) {
      return state.SkipWithError("the axes do not power on");
    }
    app.moving = true;
    vc->run_for(500000);  // every axis under way
    if (cam && !vc->run_until([&] {
          return all([](const AxisApp& a) { return mc_obj(a.axis)->PLCopenAxisState == kCoupled; });
        }, 5000000)) {
      return state.SkipWithError("the axes do not couple");
    }

    // Simulated time per iteration: 5 s of 64 axes, as long for fewer axes
    // in axis-seconds, so that every size gets a like number of samples.
    const uint64_t run_us = 5000000ull * 64 / axes;
    uint64_t simulated_us = 0;
    g_allocs = 0;
    profile(true);
    const double cpu0 = cpu_seconds();
    for (auto _ : state) {
      g_counting = true;
      vc->run_for(run_us);
      g_counting = false;
      simulated_us += run_us;
    }
    const double cpu = cpu_seconds() - cpu0;
    profile(false);
    const std::array<double, kShares> s = shares();
    std::fprintf(stderr, "hottest functions with %u axes (%zu samples):\n", axes,
                 std::min(g_sample_count.load(), kMaxSamples));
    for (const std::string& line : hottest(12)) std::fprintf(stderr, "  %s\n", line.c_str());
    const int64_t peak = g_peak.load() - heap_before;

    state.counters["axis_s/cpu_s"] = static_cast<double>(axes) * 1e-6 * static_cast<double>(simulated_us) / cpu;
    state.counters["manager%"] = s[kManager];
    state.counters["library%"] = s[kLibrary];
    state.counters["drive%"] = s[kDrive];
    state.counters["platform%"] = s[kPlatform];
    state.counters["mem/axis"] = benchmark::Counter(static_cast<double>(peak) / axes, benchmark::Counter::kDefaults,
                                                    benchmark::Counter::kIs1024);
    state.counters["allocs"] = static_cast<double>(g_allocs.load());
    state.counters["moves"] = static_cast<double>(app.moves);
    state.counters["errors"] = static_cast<double>(app.errors);
    if (cam) {
      double coupled = 0.0;
      for (const AxisApp& a : app.axes) coupled += mc_obj(a.axis)->PLCopenAxisState == kCoupled ? 1.0 : 0.0;
      state.counters["coupled"] = coupled;
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}
// The cell of `axes` axes moving, then measuring: the CPU time per
// axis-cycle of each.
void BM_MeasuringCell(benchmark::State& state) {
  namespace fs = std::filesystem;
  const auto axes = static_cast<unsigned>(state.range(0));
  char folder_template[] = "/tmp/moviq_cell_bench_XXXXXX";
  const char* made = mkdtemp(folder_template);
  if (made == nullptr) return state.SkipWithError("no scratch folder");
  const fs::path folder(made);
  const std::string store = build_cell(folder, axes, false, false, false, false);
  if (store.empty()) return state.SkipWithError("the cell does not build");
  {
    App app;
    std::string error;
    std::unique_ptr<oz::Controller> vc = boot_cell(store, axes, app, &error);
    if (vc == nullptr) return state.SkipWithError(error.c_str());
    const auto all_in = [&app](uint16_t s) {
      for (const AxisApp& a : app.axes) {
        if (mc_obj(a.axis)->PLCopenAxisState != s) return false;
      }
      return true;
    };
    if (!vc->run_until([&] { return all_in(mc::mcSTATE_DISABLED); }, 20000000)) {
      return state.SkipWithError("the axes do not start up");
    }
    for (AxisApp& a : app.axes) a.pwr.Enable = 1;
    if (!vc->run_until([&] { return all_in(mc::mcSTATE_STANDSTILL); }, 5000000)) {
      return state.SkipWithError("the axes do not power on");
    }
    app.moving = true;
    vc->run_for(500000);
    // Simulated time of each phase: 2 s of 64 axes, as long for fewer axes
    // in axis-seconds.
    const uint64_t run_us = 2000000ull * 64 / axes;
    const double cycles = static_cast<double>(axes) * static_cast<double>(run_us) / 400.0;
    double moving_cpu = 0.0, measuring_cpu = 0.0;
    for (auto _ : state) {
      const double c0 = cpu_seconds();
      vc->run_for(run_us);
      moving_cpu += cpu_seconds() - c0;
    }
    app.moving = false;
    for (AxisApp& a : app.axes) a.pwr.Enable = 0;
    if (!vc->run_until([&] { return all_in(mc::mcSTATE_DISABLED); }, 5000000)) {
      return state.SkipWithError("the axes do not power off");
    }
    app.measuring = true;
    vc->run_for(1000000);  // every axis measuring
    const uint64_t runs_before = app.runs;
    for (int64_t i = 0; i < state.iterations(); ++i) {
      const double c0 = cpu_seconds();
      vc->run_for(run_us);
      measuring_cpu += cpu_seconds() - c0;
    }
    const double n = static_cast<double>(state.iterations());
    const double moving_us = 1e6 * moving_cpu / (n * cycles);
    const double measuring_us = 1e6 * measuring_cpu / (n * cycles);
    state.counters["moving_us"] = moving_us;
    state.counters["measuring_us"] = measuring_us;
    state.counters["ratio"] = moving_us > 0.0 ? measuring_us / moving_us : 0.0;
    state.counters["runs"] = static_cast<double>(app.runs - runs_before);
    state.counters["errors"] = static_cast<double>(app.errors);
    double axis_errors = 0.0;  // what the axes' error lists hold (a failed run's 10100)
    for (const AxisApp& a : app.axes) axis_errors += a.axis->err.errors;
    state.counters["axis_errors"] = axis_errors;
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

void BM_CompleteSimulationCell(benchmark::State& state) { run_cell_bench(state, false); }
// The same cell with every drive on a POWERLINK node.
void BM_PowerlinkDriveCell(benchmark::State& state) { run_cell_bench(state, true); }

// Second argument 1: every axis's virtual encoder in mode 1 as well; third
// argument 1: every axis's field weakening by law 1; fourth argument 1:
// every axis's repetitive speed control; fifth argument 1: every axis
// cam-coupled to its drive's virtual axis instead of moving on its own.
BENCHMARK(BM_CompleteSimulationCell)
    ->ArgNames({"axes", "venc", "fw", "rc", "cam"})
    ->Args({1, 0, 0, 0, 0})
    ->Args({8, 0, 0, 0, 0})
    ->Args({64, 0, 0, 0, 0})
    ->Args({64, 1, 0, 0, 0})
    ->Args({64, 0, 1, 0, 0})
    ->Args({64, 0, 0, 1, 0})
    ->Args({1, 0, 0, 0, 1})
    ->Args({64, 0, 0, 0, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MeasuringCell)
    ->ArgNames({"axes"})
    ->Args({1})
    ->Args({64})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PowerlinkDriveCell)
    ->ArgNames({"axes", "venc", "fw", "rc", "cam"})
    ->Args({1, 0, 0, 0, 0})
    ->Args({8, 0, 0, 0, 0})
    ->Args({64, 0, 0, 0, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
