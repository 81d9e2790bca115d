// The manager's module-object and network-trace services in the default
// cell, asked for by an application program through NC actions and the
// module object's commands: the channel's parameter trace configured,
// started, polled and uploaded through the double buffer from the simulated
// drive; the network trace saved as an NC data module (type 30) and as
// ".bin" files, refused saves, and the reset of the ring; the multi-axis
// trace of both axes, standing and moving, saved as chart data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cell_app.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "module_fixtures.h"
#include "moviq/byte_access.h"
#include "moviq/nc_list.h"
#include "moviq/net_trace.h"
#include "oz/dataobj.h"
#include "oz/fileio.h"
#include "oz/modstore.h"
#include "oz/vc.h"

namespace {

constexpr uint16_t kSubjNetTrace = 404;
constexpr uint16_t kSwitchOn = 258;
constexpr uint16_t kSave = 341;
constexpr uint16_t kReset = 320;

class CellModuleObjects : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_library_cell("cell_modobj", [] {}, [this] {
      if (once_) {
        auto f = std::move(once_);
        once_ = nullptr;
        f();
      }
      if (every_cycle_) every_cycle_();
    }));
  }
  // The program runs `f` in its next cycle.
  void in_program(std::function<void()> f) {
    bool ran = false;
    once_ = [&ran, f = std::move(f)] {
      f();
      ran = true;
    };
    ASSERT_TRUE(run_until([&ran] { return ran; }));
  }
  uint16_t act(NcObjRecord* object, uint16_t subject, uint16_t action) {
    uint16_t answer = 0xFFFF;
    in_program([&] { answer = ncaction(object, subject, action); });
    return answer;
  }

  // ---- the network trace ----
  ncNET_GLOBAL* global() { return static_cast<ncNET_GLOBAL*>(list_->net_global); }
  NcObjRecord* global_object() { return global()->head.nc_obj; }
  uint8_t* ring_header() { return list_->trace32 != nullptr ? list_->trace32 : list_->trace16; }
  const uint8_t* ring() {
    return ring_header() + (list_->trace32 != nullptr ? sizeof(NetTraceHeader32) : sizeof(NetTraceHeader16));
  }
  uint32_t ring_bytes() const { return list_->trace_entries * 20; }
  // A save request; the error number, 0 when done.
  uint16_t save(const char* name, uint16_t kind, const char* device = "", uint16_t format = 0) {
    ncNET_GLOBAL* g = global();
    std::memset(g->save_name, 0, sizeof g->save_name);
    std::memcpy(g->save_name, name, strnlen(name, sizeof g->save_name));
    std::memset(g->save_device, 0, sizeof g->save_device);
    std::memcpy(g->save_device, device, strnlen(device, sizeof g->save_device));
    g->save_kind = kind;
    g->save_format = format;
    g->save_error_record = {};
    EXPECT_EQ(act(global_object(), kSubjNetTrace, kSave), 0);
    EXPECT_TRUE(run_until([g] { return g->save_done != 0 || g->save_error != 0; }, 3000000));
    if (g->save_done != 0) return 0;
    return g->save_error_record.error;
  }
  static std::vector<std::string> files(const std::string& device) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(oz::file_device_folder(device), ec)) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }
  static std::vector<uint8_t> host_file(const std::string& device, const std::string& name) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen((oz::file_device_folder(device) + "/" + name).c_str(), "rb");
    if (f == nullptr) return out;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return out;
  }
  void expect_trace_header(const uint8_t* h) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h)), "MTrcBinDat01");
    EXPECT_EQ(moviq::get_u16le(h + 16), 0x8000);
    EXPECT_EQ(moviq::get_u16le(h + 18), 48);
    EXPECT_EQ(moviq::get_u16le(h + 20), list_->man_version);
    EXPECT_EQ(moviq::get_u16le(h + 22), 1);
    EXPECT_EQ(moviq::get_u16le(h + 24), 1);
  }

  // ---- the channel's module object ----
  NcObjRecord* module_object() {
    NcModRecord* m = axis_->nc_obj->module;
    NcObjRecord* o = m->first_object;
    for (uint32_t i = 0; o != nullptr && i < m->obj_count; ++i, o = o->next) {
      if (o->type == ncMODULE && o->channel == axis_->nc_obj->channel) return o;
    }
    return nullptr;
  }
  // An ordinary command of the module object, queued by the program as the
  // dispatcher does once the object is free; waits for its end.
  void command(NcObjRecord* M, uint16_t number) {
    ASSERT_TRUE(run_until([M] { return M->cmd.semaphore == 0; }));
    in_program([M, number] {
      M->cmd = {};
      M->cmd.semaphore = 1;
      M->cmd.pending = 1;
      M->cmd.command = number;
    });
    ASSERT_TRUE(run_until([M] { return M->cmd.semaphore == 0; }, 3000000));
  }

  // ---- drive-parameter tables ----
  static std::string table_xml(const std::vector<fixtures::VtrParam>& params) {
    std::string x = "<?xml version=\"1.0\"?>\n<VantorParameterTable>\n";
    for (const fixtures::VtrParam& p : params) {
      x += "  <Parameter ID=\"" + std::to_string(p.id) + "\" Value=\"" + p.value + "\"";
      if (!p.version_from.empty()) x += " VersionFrom=\"" + p.version_from + "\"";
      if (p.disabled) x += " Disabled=\"TRUE\"";
      x += " Description=\"kept\"/>\n";
    }
    return x + "</VantorParameterTable>\n";
  }
  uint8_t* section() { return reinterpret_cast<uint8_t*>(axis_); }
  void install_table(const std::string& name, const std::vector<fixtures::VtrParam>& params) {
    std::string why;
    ASSERT_TRUE(controller_->install_module(
        fixtures::vtr_par_table_image(name, table_xml(params)), &why))
        << why;
  }
  std::string table_text(const char* name) {
    uint32_t ident = 0;
    if (ncda_id(16, name, &ident) != 0) return {};
    void* data = nullptr;
    uint32_t length = 0;
    uint32_t type = 0;
    if (ncda_inf(ident, &data, &length, &type) != 0) return {};
    return std::string(static_cast<const char*>(data), length);
  }
  // A table request of the section (subject 563): 0 when done, else the
  // axis's new error.
  uint16_t section_table(uint16_t action, const char* name, uint16_t kind = 0) {
    std::memset(section() + 272, 0, 32);
    std::memcpy(section() + 272, name, std::strlen(name));
    moviq::put_u16le(section() + 304, kind);
    section()[224] = 0;
    const uint32_t before = axis_->err.errors;
    if (act(axis_->nc_obj, 563, action) != 0) return 0xFFFF;
    run_until([&] { return section()[224] != 0 || axis_->err.errors != before; }, 3000000);
    if (section()[224] != 0) return 0;
    return last_error(axis_->nc_obj).error;
  }
  // The record last entered into the object's error list.
  static NcErrRecord last_error(const NcObjRecord* object) {
    const NcErrSection* s = object->err_section;
    NcErrRecord last = s->displayed;
    const NcFifo& h = object->err_fifo.header;
    uint16_t rd = h.rd_offset;
    bool full = (h.state & ncFIFO_FULL) != 0;
    while (h.entry_size != 0 && (rd != h.wr_offset || full)) {
      full = false;
      last = object->err_fifo.entries[(rd - 12) / h.entry_size].record;
      rd = static_cast<uint16_t>(rd + h.entry_size);
      if (rd >= h.end_offset) rd = 12;
    }
    return last;
  }
  // A request with the object's descriptor (subject 566).
  uint16_t descriptor_table(uint16_t action, uint8_t (&record)[40]) {
    const uint32_t before = axis_->err.errors;
    in_program([&] {
      axis_->request.data = record;
      ncaction(axis_->nc_obj, 566, action);
    });
    run_until([&] { return record[5] != 0 || axis_->err.errors != before; }, 3000000);
    if (record[5] != 0) return 0;
    return last_error(axis_->nc_obj).error;
  }
  uint32_t count() { return moviq::get_u32le(section() + 228); }

  // ---- the multi-axis trace ----
  // The program configures the trace object `t`: the set (113) and actual
  // (111) position of the first axis and of `second`, triggered when the
  // first axis's set position is above `threshold`.
  void configure_both_axes(NcMultiAxTraceObj* t, MOVIQAXIS_typ* second, float tracing, float sampling,
                           float threshold) {
    auto* b = reinterpret_cast<uint8_t*>(t);
    const auto f32 = [b](uint32_t at, float v) { std::memcpy(b + at, &v, 4); };
    in_program([&] {
      f32(96, tracing);
      f32(100, sampling);
      moviq::put_u32le(b + 112, moviq::address_word(axis_));
      moviq::put_u16le(b + 116, 113);
      b[118] = 40;  // above the threshold
      f32(120, threshold);
      const void* axes[] = {axis_, axis_, second, second};
      const uint16_t pars[] = {113, 111, 113, 111};
      for (uint32_t i = 0; i < 4; ++i) {
        moviq::put_u32le(b + 128 + 8 * i, moviq::address_word(axes[i]));
        moviq::put_u16le(b + 128 + 8 * i + 4, pars[i]);
      }
    });
  }

  std::function<void()> once_;
  std::function<void()> every_cycle_;  // run by the program in each cycle
};

TEST_F(CellModuleObjects, TheChannelsTraceIsStartedPolledAndUploadedFromTheDrive) {
  NcObjRecord* M = module_object();
  ASSERT_NE(M, nullptr);
  auto* u = static_cast<NcModuleObj*>(M->user);
  u->test_par_ids[0] = 584;
  u->test_par_ids[3] = 586;
  u->trigger_par_id = 584;
  u->trigger_event = 0;
  u->rec_time = 0.1f;
  u->sample_time = 0.001f;
  ASSERT_EQ(act(M, 304, 260), 0);
  ASSERT_TRUE(run_until([M] { return M->cmd.semaphore == 0; }, 3000000));
  ASSERT_EQ(u->cmd_error.error, 0);
  ASSERT_EQ(u->err.errors, 0u) << u->err.displayed.error;
  EXPECT_EQ(u->trace_state, 20);
  EXPECT_NE(u->trace_flags & ncMTF_RUNNING, 0);
  // Polled until the drive has finished.
  for (int i = 0; i < 100 && (u->trace_flags & ncMTF_RUNNING) != 0; ++i) {
    run_until([] { return false; }, 20000);
    ASSERT_NO_FATAL_FAILURE(command(M, 605));
  }
  ASSERT_LT(u->trace_state, 2);
  EXPECT_EQ(u->trace_flags & ncMTF_RUNNING, 0);

  // The upload: its length, then the buffers one after the other.
  ASSERT_EQ(act(M, 304, 338), 0);
  ASSERT_TRUE(run_until([M] { return M->cmd.semaphore == 0; }, 3000000));
  ASSERT_EQ(u->cmd_error.error, 0);
  uint8_t* record = u->area9;
  const uint32_t length = moviq::get_u32le(record + ncUPL_LENGTH);
  ASSERT_GT(length, 2u * 252);
  std::vector<uint8_t> data;
  for (int i = 0; i < 20; ++i) {
    ASSERT_NO_FATAL_FAILURE(command(M, 603));
    ASSERT_EQ(u->cmd_error.error, 0);
    const uint32_t index = moviq::get_u32le(list_->module_obj_block + ncUPL_DB_INDEX);
    // A full buffer was handed over and the other became current; the last
    // stays current.
    uint8_t* full = index == 0 ? list_->area9_end : list_->area9_10;
    uint8_t* current = index == 0 ? list_->area9_10 : list_->area9_end;
    uint8_t* b = current[0] == ncUPL_LAST ? current : full;
    ASSERT_NE(b[0], 0);
    const uint16_t n = moviq::get_u16le(b + ncUPL_BUF_LENGTH);
    data.insert(data.end(), b + ncUPL_BUF_DATA, b + ncUPL_BUF_DATA + n);
    const bool last = b[0] == ncUPL_LAST;
    b[0] = 0;  // emptied
    if (last) break;
  }
  ASSERT_EQ(data.size(), length);
  EXPECT_GT(moviq::get_u32le(data.data()), 0u);  // samples
  EXPECT_EQ(moviq::get_u16le(data.data() + 20), 584);
  EXPECT_EQ(moviq::get_u16le(data.data() + 24), 586);
  EXPECT_EQ(moviq::get_u16le(data.data() + 28), 0);
}

TEST_F(CellModuleObjects, TheNetworkTraceIsSavedAsADataModuleAndAsFiles) {
  ASSERT_EQ(act(global_object(), kSubjNetTrace, kSwitchOn), 0);
  ASSERT_NE(ring_header(), nullptr);
  ASSERT_GT(list_->trace_entries, 0u);
  run_until([] { return false; }, 50000);

  ASSERT_EQ(save("nettrace", 0), 0);
  uint32_t ident = 0;
  ASSERT_EQ(ncda_id(30, "nettrace", &ident), 0);
  void* data = nullptr;
  uint32_t length = 0;
  uint32_t type = 0;
  ASSERT_EQ(ncda_inf(ident, &data, &length, &type), 0);
  EXPECT_EQ(type, 30u);
  ASSERT_EQ(length, 48 + ring_bytes());
  const auto* saved = static_cast<const uint8_t*>(data);
  expect_trace_header(saved);
  // The first entry of the ring (written long before the save) as it stands.
  EXPECT_EQ(std::memcmp(saved + 48, ring(), 20), 0);
  void* header = nullptr;
  uint32_t header_length = 0;
  ASSERT_EQ(MO_read("nettrace", 0, &header, &header_length), 0);
  const auto* info = static_cast<const uint8_t*>(header) + 28;
  EXPECT_EQ(info[0], 30);
  EXPECT_EQ(info[1], 0x80);
  EXPECT_EQ(moviq::get_u16be(info + 8), list_->man_version);
  // Recording goes on after the save.
  EXPECT_EQ(ring_header()[4], 1);

  ASSERT_EQ(save("ntr", 1, "C:"), 0);
  const std::vector<uint8_t> file = host_file("C:", "ntr.bin");
  ASSERT_EQ(file.size(), 48 + ring_bytes());
  expect_trace_header(file.data());

  ASSERT_EQ(save("stamped", 2, "C:"), 0);
  bool found = false;
  for (const std::string& f : files("C:")) {
    if (f.rfind("stamped", 0) == 0 && f.size() > std::string("stamped.bin").size() &&
        f.substr(f.size() - 4) == ".bin") {
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(CellModuleObjects, AFaultySaveRequestIsRefusedAndEntered) {
  fixtures::DataModuleSpec other;
  other.name = "mtrace";
  other.kind = 31;
  other.sections = {fixtures::Bytes(16, 0)};
  std::string why;
  ASSERT_TRUE(controller_->install_module(fixtures::data_module_image(other), &why)) << why;
  struct Case {
    const char* name;
    uint16_t kind;
    uint16_t format;
    uint16_t error;
    uint32_t info;
  };
  const Case cases[] = {
      {"x", 3, 0, 32410, 3},      // no such target kind
      {"x", 0, 1, 32428, 1},      // no such format
      {"", 0, 0, 32401, 0},       // no name
      {"mtrace", 0, 0, 32133, 0x1E1F},  // a module of the multi-axis trace's type
  };
  for (const Case& c : cases) {
    const uint32_t before = global()->err.errors;
    EXPECT_EQ(save(c.name, c.kind, "", c.format), c.error) << c.name << " " << c.kind;
    EXPECT_EQ(global()->save_error_record.info, c.info) << c.error;
    EXPECT_EQ(global()->save_done, 0);
    EXPECT_GT(global()->err.errors, before) << c.error;
  }
}

TEST_F(CellModuleObjects, AResetAfterASaveLeavesAnEmptyRingWithANewStartTime) {
  ASSERT_EQ(act(global_object(), kSubjNetTrace, kSwitchOn), 0);
  ASSERT_EQ(save("before", 0), 0);
  const uint32_t start = list_->trace_reset_time;
  ASSERT_EQ(act(global_object(), kSubjNetTrace, kReset), 0);
  ASSERT_TRUE(run_until([this] { return global()->trace_reset_requested == 0; }));
  EXPECT_NE(list_->trace_reset_time, start);
  EXPECT_EQ(global()->save_done, 0);
  EXPECT_EQ(list_->trace_wrapped, 0);
  EXPECT_EQ(ring_header()[4], 1);  // recording goes on
  // Only what was written since the reset: the ring behind the write index is zeros.
  const uint32_t index = list_->trace32 != nullptr ? moviq::get_u32le(ring_header() + 16)
                                                   : moviq::get_u16le(ring_header());
  for (uint32_t i = index * 20; i < ring_bytes(); ++i) ASSERT_EQ(ring()[i], 0) << i;
}

}  // namespace

namespace {

constexpr uint16_t kDownload = 339;
constexpr uint16_t kUpload = 338;

TEST_F(CellModuleObjects, ATableGoesIntoTheDriveAndTheDrivesValuesIntoACopyOfATable) {
  ASSERT_NO_FATAL_FAILURE(install_table("vtrset", {{584, "123", ""}, {586, "2.5", ""}, {585, "7", ""}}));
  ASSERT_EQ(section_table(kDownload, "vtrset"), 0) << axis_->err.displayed.error;
  EXPECT_EQ(count(), 3u);
  // The template keeps its layout; only its Value texts change.
  ASSERT_NO_FATAL_FAILURE(install_table("vtrget", {{584, "0", ""}, {586, "0", ""}, {585, "1", "", true}}));
  const std::string before = table_text("vtrget");
  ASSERT_EQ(section_table(kUpload, "vtrget"), 0) << axis_->err.displayed.error;
  EXPECT_EQ(count(), 2u);
  const std::string after = table_text("vtrget");
  std::string expected = before;
  expected.replace(expected.find("Value=\"0\""), 9, "Value=\"123\"");
  const size_t second = expected.find("Value=\"0\"");
  ASSERT_NE(second, std::string::npos);
  expected.replace(second, 9, "Value=\"2.5\"");
  EXPECT_EQ(after.substr(0, expected.size()), expected);
}

TEST_F(CellModuleObjects, AnUploadedTextIsSizedFromTheValuesRead) {
  // Values far longer than the template's short texts.
  ASSERT_NO_FATAL_FAILURE(install_table("vtrbig", {{586, "-123456.789", ""}, {584, "-2000000000", ""}}));
  ASSERT_EQ(section_table(kDownload, "vtrbig"), 0);
  std::vector<fixtures::VtrParam> many;
  for (int i = 0; i < 30; ++i) many.push_back({static_cast<uint16_t>(i % 2 == 0 ? 586 : 584), "", ""});
  ASSERT_NO_FATAL_FAILURE(install_table("vtrmany", many));
  ASSERT_EQ(section_table(kUpload, "vtrmany"), 0) << axis_->err.displayed.error;
  EXPECT_EQ(count(), 30u);
  const std::string text = table_text("vtrmany");
  size_t found = 0;
  for (size_t at = text.find("-2000000000"); at != std::string::npos; at = text.find("-2000000000", at + 1)) ++found;
  EXPECT_EQ(found, 15u);
}

TEST_F(CellModuleObjects, ParametersNewerThanTheDriveAreLeftOut) {
  ASSERT_NO_FATAL_FAILURE(install_table("vtrnew", {{584, "5", "0xFFFF"}, {586, "1.0", "65535"}}));
  ASSERT_EQ(section_table(kDownload, "vtrnew"), 0);
  EXPECT_EQ(count(), 0u);
}

TEST_F(CellModuleObjects, TheRippleIndexIsWrittenAndSelectsTheValuesReadAfterIt) {
  ASSERT_NO_FATAL_FAILURE(install_table("vtrrip", {{882, "1", ""}, {584, "0", ""}}));
  ASSERT_EQ(section_table(kUpload, "vtrrip"), 0) << axis_->err.displayed.error;
  const std::string text = table_text("vtrrip");
  EXPECT_NE(text.find("ID=\"882\" Value=\"1\""), std::string::npos) << text;
}

TEST_F(CellModuleObjects, TableRequestsWithFaultySourcesAreRefused) {
  ASSERT_NO_FATAL_FAILURE(install_table("vtrbad", {{584, "abc", ""}}));
  ASSERT_NO_FATAL_FAILURE(install_table("vtrres", {{0x8500, "1", ""}}));
  EXPECT_EQ(section_table(kDownload, ""), 32170);
  EXPECT_EQ(section_table(kDownload, "vtrbad", 2), 32410);
  EXPECT_EQ(section_table(kDownload, "vtrbad"), 32156);
  EXPECT_EQ(last_error(axis_->nc_obj).info, 584u);
  EXPECT_EQ(section_table(kDownload, "vtrres"), 32191);
  EXPECT_EQ(last_error(axis_->nc_obj).info, 3u);
  EXPECT_EQ(section_table(kUpload, "vtrmiss"), 32131);

  // Through the object's descriptor.
  static const char text[] = "<VantorParameterTable><Parameter ID=\"584\" Value=\"9\"/></VantorParameterTable>";
  struct Case {
    const char* what;
    const char* name;
    bool data;
    uint32_t length;
    uint16_t action;
    uint16_t error;
  };
  const Case cases[] = {
      {"a name and data", "vtrbad", true, sizeof text - 1, kDownload, 32140},
      {"no data", "", false, 10, kDownload, 32138},
      {"no length", "", true, 0, kDownload, 32139},
      {"upload from memory", "", true, sizeof text - 1, kUpload, 32140},
      {"upload without a name", "", false, 0, kUpload, 32170},
      {"text in memory", "", true, sizeof text - 1, kDownload, 0},
  };
  for (const Case& c : cases) {
    uint8_t record[40] = {};
    std::memcpy(record + 20, c.name, std::strlen(c.name));
    if (c.data) moviq::put_u32le(record + 16, moviq::address_word(text));
    moviq::put_u32le(record + 12, c.length);
    EXPECT_EQ(descriptor_table(c.action, record), c.error) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(moviq::get_u32le(record), 1u) << c.what;
    }
  }
}

// The multi-axis trace of both axes, started with upload by the program's
// NC action as the library sends it: triggered on the first axis's set
// position, polled and saved as chart data with a row per sample.
TEST_F(CellModuleObjects, TheMultiAxisTraceOfBothAxesIsSavedAsChartData) {
  MOVIQAXIS_typ* second = disabled_axis("gAxis02");
  ASSERT_NE(second, nullptr);
  NcObjRecord* trace = list_->trace_obj;
  ASSERT_NE(trace, nullptr);
  auto* t = static_cast<NcMultiAxTraceObj*>(trace->user);
  ASSERT_NO_FATAL_FAILURE(configure_both_axes(t, second, 0.02f, 0.002f, -1000.0f));  // triggered at once
  in_program([&] {
    std::strcpy(t->save_name, "both");
    std::strcpy(t->save_device, "C:");
    t->save_kind = 1;
    t->save_format = 1;
  });
  constexpr uint16_t kStartWithUpload = 601;
  ASSERT_EQ(act(trace, 304, kStartWithUpload), 0);
  ASSERT_TRUE(run_until([t] { return t->save_done != 0 || t->save_error != 0; }, 5000000));
  ASSERT_EQ(t->save_error, 0) << trace_work(t)->cmd_error.error;
  const std::vector<uint8_t> file = host_file("C:", "both.csv");
  const std::string text(file.begin(), file.end());
  // Four channels; ten samples each.
  size_t headers = 0, rows = 0;
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    (text.compare(at, 2, "% ") == 0 ? headers : rows) += 1;
  }
  EXPECT_EQ(headers, 4u);
  EXPECT_EQ(rows, 10u);
  EXPECT_NE(text.find("ParID=113"), std::string::npos);
  // The end of the command gives the manager's trace back.
  EXPECT_TRUE(run_until([this] { return list_->mtrace_owner == 0; }));
}

// A trace of a move of both axes: started by the program's plain start,
// triggered when the first axis's set position passes the threshold
// mid-move, and saved as chart data by the program's save once the drives
// have finished. Columns: time and value per channel, the second axis's
// block first and the trigger's last.
TEST_F(CellModuleObjects, TheMultiAxisTraceOfAMoveStartsAtTheTriggerAndEndsAtBothTargets) {
  MOVIQAXIS_typ* second = disabled_axis("gAxis02");
  ASSERT_NE(second, nullptr);
  struct Axis {
    MOVIQAXIS_typ* axis = nullptr;
    MC_Power_typ pwr{};
    MC_Home_typ hm{};
    MC_MoveAbsolute_typ mv{};
  };
  struct App {
    decltype(&MC_Power) power = nullptr;
    decltype(&MC_Home) home = nullptr;
    decltype(&MC_MoveAbsolute) move = nullptr;
    Axis axes[2];
  };
  auto app = std::make_shared<App>();
  app->axes[0].axis = axis_;
  app->axes[1].axis = second;
  in_program([&app] {
    app->power = fixtures::bind_block<decltype(app->power)>("MC_Power");
    app->home = fixtures::bind_block<decltype(app->home)>("MC_Home");
    app->move = fixtures::bind_block<decltype(app->move)>("MC_MoveAbsolute");
  });
  ASSERT_NE(app->move, nullptr);
  every_cycle_ = [app] {
    for (Axis& a : app->axes) {
      a.pwr.Axis = a.hm.Axis = a.mv.Axis = a.axis;
      app->power(&a.pwr);
      app->home(&a.hm);
      app->move(&a.mv);
    }
  };
  for (Axis& a : app->axes) ASSERT_NO_FATAL_FAILURE(power_on_and_home(a.pwr, a.hm));

  constexpr float kThreshold = 10000.0f;
  // The second axis is still moving at the trigger: it moves the other way
  // with the same profile, started in the same cycle.
  constexpr int32_t kTargets[2] = {20000, -30000};
  NcObjRecord* trace = list_->trace_obj;
  ASSERT_NE(trace, nullptr);
  auto* t = static_cast<NcMultiAxTraceObj*>(trace->user);
  ASSERT_NO_FATAL_FAILURE(configure_both_axes(t, second, 1.6f, 0.02f, kThreshold));
  constexpr uint16_t kSubjTrace = 304, kStart = 260;
  ASSERT_EQ(act(trace, kSubjTrace, kStart), 0);
  run_until([] { return false; }, 100000);  // 100 ms: the drives wait for the trigger
  ASSERT_GT(t->trace_state, 1) << trace_work(t)->cmd_error.error;
  ASSERT_NE(list_->mtrace_owner, 0);
  for (unsigned i = 0; i < 2; ++i) {
    MC_MoveAbsolute_typ& mv = app->axes[i].mv;
    mv.Position = static_cast<float>(kTargets[i]);
    mv.Velocity = 20000.0f;
    mv.Acceleration = mv.Deceleration = 200000.0f;
    mv.Execute = 1;
  }
  ASSERT_TRUE(run_until([this] { return list_->mtrace_owner == 0; }, 5000000)) << int{t->trace_state};
  for (Axis& a : app->axes) EXPECT_EQ(a.mv.Done, 1) << a.mv.ErrorID;

  in_program([t] {
    std::strcpy(t->save_name, "move");
    std::strcpy(t->save_device, "C:");
    t->save_kind = 1;
    t->save_format = 1;
  });
  ASSERT_EQ(act(trace, kSubjTrace, kSave), 0);
  ASSERT_TRUE(run_until([t] { return t->save_done != 0 || t->save_error != 0; }, 3000000));
  ASSERT_EQ(t->save_error, 0) << trace_work(t)->cmd_error.error;
  every_cycle_ = nullptr;

  const std::vector<uint8_t> file = host_file("C:", "move.csv");
  const std::string text(file.begin(), file.end());
  std::vector<std::vector<double>> rows;  // time, value per channel
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    if (text.compare(at, 2, "% ") == 0) continue;
    std::vector<double> row;
    for (size_t f = at; f < end;) {
      const size_t comma = std::min(text.find(',', f), end);
      row.push_back(std::strtod(text.substr(f, comma - f).c_str(), nullptr));
      f = comma + 1;
    }
    ASSERT_EQ(row.size(), 8u) << text.substr(at, end - at);
    rows.push_back(row);
  }
  ASSERT_GE(rows.size(), 40u) << text;
  // Columns of the trigger's axis: 4..7; of the second axis: 0..3.
  const std::vector<double>& first = rows.front();
  const std::vector<double>& last = rows.back();
  EXPECT_NEAR(first[4], 0.0, 1e-6);
  EXPECT_GE(first[5], kThreshold);
  EXPECT_LT(first[5], kThreshold + 10.0);
  EXPECT_NEAR(rows[1][4] - first[4], 0.02, 1e-6);
  EXPECT_NEAR(last[5], kTargets[0], 1.0);
  EXPECT_NEAR(last[7], kTargets[0], 5.0);
  EXPECT_NEAR(last[1], kTargets[1], 1.0);
  EXPECT_NEAR(last[3], kTargets[1], 5.0);
  // On the common time axis the second axis mirrors the first: its set
  // position at its own first time is the first axis's there, negated.
  EXPECT_GE(first[0], first[4]);
  EXPECT_LT(first[0], first[4] + 0.02);
  EXPECT_NEAR(first[1], -(first[5] + 20000.0 * (first[0] - first[4])), 1.0);
}

}  // namespace
