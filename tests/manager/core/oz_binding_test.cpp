// Binding of OS functions by name into the OS function table, against the
// virtual controller's real symbol tables (names removed to play an older
// OS), and the module-store and memory operations.
#include "oz_binding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "moviq/byte_access.h"
#include "oz/image.h"
#include "oz/vc.h"

namespace {

struct Logged {
  uint16_t event;
  uint32_t info;
  uint8_t severity;
  std::string text;
  bool operator==(const Logged&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Logged& e) {
  return os << "{" << e.event << ", " << e.info << ", " << int{e.severity} << ", \"" << e.text
            << "\"}";
}

std::vector<Logged> logged(const oz::Controller& c) {
  std::vector<Logged> out;
  for (const oz::LogEntry& e : c.logbook()) {
    if (e.source == oz::LogSource::ER_write_string) {
      out.push_back({e.event, e.info, e.severity, e.text});
    }
  }
  return out;
}

const char* const kNewerSet[] = {
    "_moGetFirst",   "_moGetNext",      "_moFindByName", "_moHandleToDataObjId",
    "_moGetNameRef", "_moGetModulePtr", "_moGetType",    "_moGetMemType",
    "_moAttach",     "_moDetach",       "_moOffset",     "_moReadS",
    "_moGetVersion", "_moGetRevision",  "_ZK_installEx"};

bool os_has(const char* name) {
  void* address = nullptr;
  return sysSymFindByName(name, &address) == 0;
}

struct BindingCase {
  const char* title;
  std::vector<std::string> removed;
  uint16_t result;
  uint8_t older_interface;
  std::vector<Logged> log;
};

const std::vector<BindingCase>& binding_cases() {
  static const std::vector<BindingCase> k = {
      {"newer set complete", {}, 0, 0, {}},
      {"older set only",
       std::vector<std::string>(std::begin(kNewerSet), std::end(kNewerSet)),
       0,
       1,
       {}},
      {"newer set incomplete, older complete", {"_moReadS"}, 0, 1, {}},
      {"both sets incomplete: one entry per missing function with its set's mask",
       {"_moGetNext", "_moReadS", "_SS_get_tab", "_MO_modul_search"},
       1,
       0,
       {{10760, 0x802, 1, "\"_moGetNext\" (see info)"},
        {10760, 0x802, 1, "\"_moReadS\" (see info)"},
        {10760, 6, 1, "\"_SS_get_tab\" (see info)"},
        {10760, 6, 1, "\"_MO_modul_search\" (see info)"}}},
      {"required task-class function missing",
       {"_cypGetTcNo"},
       1,
       0,
       {{10560, 0, 1, "_cypGetTcNo"}}},
      {"both required functions missing",
       {"_TcGetCurrentProgramId", "_cypGetTcNo"},
       1,
       0,
       {{10560, 0, 1, "_TcGetCurrentProgramId"}, {10560, 0, 1, "_cypGetTcNo"}}},
      {"time-stamp function missing is only reported",
       {"_siosGetTimeStamp"},
       0,
       0,
       {{10561, 0, 2, "_siosGetTimeStamp"}}},
      {"optional functions missing are silent",
       {"_siosClockGetTime", "DT_TO_DTStructure", "_UserLogEvent", "_CopyZkmModuleByName"},
       0,
       0,
       {}},
  };
  return k;
}

class InitOzFunctMatrix : public ::testing::TestWithParam<size_t> {};

TEST_P(InitOzFunctMatrix, BindsAndLogs) {
  const BindingCase& c = binding_cases()[GetParam()];
  SCOPED_TRACE(c.title);
  oz::Controller controller;
  for (const std::string& name : c.removed) controller.remove_symbol(name);

  NcOzFunctTable table;
  std::memset(&table, 0x5A, sizeof table);
  EXPECT_EQ(man::InitOzFunct(&table), c.result);
  EXPECT_EQ(table.older_mo_interface, c.older_interface);

  EXPECT_EQ(logged(controller), c.log);

  if (c.result != 0) return;
  // Every entry is the OS's function, or 0 when the OS lacks it.
  EXPECT_EQ(table.moGetFirst == nullptr, !os_has("_moGetFirst"));
  EXPECT_EQ(table.moReadS == nullptr, !os_has("_moReadS"));
  EXPECT_EQ(reinterpret_cast<void*>(table.moFindByName),
            os_has("_moFindByName") ? reinterpret_cast<void*>(&oz_moFindByName) : nullptr);
  EXPECT_EQ(table.TcGetCurrentProgramId, &oz_TcGetCurrentProgramId);
  EXPECT_EQ(table.cypGetTcNo, &oz_cypGetTcNo);
  EXPECT_EQ(table.siosGetTimeStamp == nullptr, !os_has("_siosGetTimeStamp"));
  EXPECT_EQ(table.siosClockGetTime == nullptr, !os_has("_siosClockGetTime"));
  EXPECT_EQ(table.DT_TO_DTStructure_fn == nullptr, !os_has("DT_TO_DTStructure"));
  EXPECT_EQ(table.CopyZkmModuleByName == nullptr, !os_has("_CopyZkmModuleByName"));
  if (c.older_interface == 1) {
    EXPECT_EQ(table.SS_get_tab, &oz_SS_get_tab);
    EXPECT_EQ(table.ZK_install, &oz_ZK_install);
    EXPECT_EQ(table.MO_modul_search, &oz_MO_modul_search);
  } else {
    EXPECT_EQ(table.SS_get_tab, nullptr);  // the older set is not bound
    EXPECT_EQ(table.MO_modul_search, nullptr);
  }
}

std::string case_name(const ::testing::TestParamInfo<size_t>& p) {
  std::string name = binding_cases()[p.param].title;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, InitOzFunctMatrix,
                         ::testing::Range<size_t>(0, binding_cases().size()), case_name);

TEST(InitOzFunct, DynamicProgramsNeedDeleteAndACreator) {
  const struct {
    std::vector<std::string> removed;
    uint8_t possible;
  } cases[] = {
      {{}, 1},
      {{"_cypCreateDynamicProg"}, 1},
      {{"_cypCreateDynamicProgEx"}, 1},
      {{"_cypCreateDynamicProg", "_cypCreateDynamicProgEx"}, 0},
      {{"_cypDeleteDynamicProg"}, 0},
  };
  for (const auto& c : cases) {
    oz::Controller controller;
    for (const std::string& name : c.removed) controller.remove_symbol(name);
    NcOzFunctTable table{};
    ASSERT_EQ(man::InitOzFunct(&table), 0);
    EXPECT_EQ(table.dyn_programs, c.possible) << testing::PrintToString(c.removed);
  }
}

TEST(OzFunctionLookup, MissingFunctionsAreLoggedBySeverity) {
  oz::Controller controller;
  void* address = reinterpret_cast<void*>(1);
  EXPECT_EQ(man::get_p_global_function("noSuchFunction", &address, 1), 1);
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(man::get_p_global_function("noSuchFunction", &address, 2), 1);
  EXPECT_EQ(man::get_p_global_function("noSuchFunction", &address, 0), 1);
  EXPECT_EQ(man::get_p_oz_function("_noSuchSymbol", &address, 1), 1);
  EXPECT_EQ(man::get_p_oz_function("_noSuchSymbol", &address, 2), 1);
  EXPECT_EQ(man::get_p_oz_function("_noSuchSymbol", &address, 3), 1);
  EXPECT_EQ(man::get_p_global_function("ncda_wr", &address, 1), 0);
  EXPECT_EQ(address, reinterpret_cast<void*>(&ncda_wr));

  std::vector<oz::LogEntry> log = controller.logbook();
  // The global-function form carries the look-up status as information.
  void* ignored = nullptr;
  const uint32_t status = SystemGotSearch("noSuchFunction", &ignored);
  ASSERT_NE(status, 0u);
  const std::vector<Logged> expected = {
      {10560, status, 1, "\"noSuchFunction\" (see info)"},
      {10561, status, 2, "\"noSuchFunction\" (see info)"},
      {10560, 0, 1, "_noSuchSymbol"},
      {10561, 0, 2, "_noSuchSymbol"},
  };
  EXPECT_EQ(logged(controller), expected);
}

TEST(OzFunctionLookup, NcdaWrIsRequired) {
  oz::Controller controller;
  auto list = std::make_unique<NcList>();
  EXPECT_EQ(man::nc_read_ncda_fun(list.get()), 0);
  EXPECT_EQ(list->ncda_wr, &ncda_wr);
  controller.remove_symbol("ncda_wr");
  EXPECT_EQ(man::nc_read_ncda_fun(list.get()), 1);
  EXPECT_EQ(list->ncda_wr, nullptr);
  ASSERT_EQ(logged(controller).size(), 1u);
  EXPECT_EQ(logged(controller)[0].event, 10560);
  EXPECT_EQ(logged(controller)[0].text, "\"ncda_wr\" (see info)");
}

TEST(FileFunctions, AllSevenFromTheControllersTables) {
  oz::Controller controller;
  auto list = std::make_unique<NcList>();
  std::memset(&list->file_functions, 0x5A, sizeof list->file_functions);
  man::nc_read_fileio_fun(list.get());
  const NcFileIoFunct& f = list->file_functions;
  EXPECT_EQ(f.available, 1);
  EXPECT_EQ(f.FileCreate, &FileCreate);
  EXPECT_EQ(f.FileOpen, &FileOpen);
  EXPECT_EQ(f.FileClose, &FileClose);
  EXPECT_EQ(f.FileRead, &FileRead);
  EXPECT_EQ(f.FileWrite, &FileWrite);
  EXPECT_EQ(f.FileCopy, &FileCopy);
  EXPECT_EQ(f.FileDelete, &FileDelete);
  EXPECT_TRUE(logged(controller).empty());
}

TEST(FileFunctions, FileCopyMissingLeavesFileDeleteUnbound) {
  oz::Controller controller;
  controller.remove_symbol("FileCopy");
  auto list = std::make_unique<NcList>();
  std::memset(&list->file_functions, 0x5A, sizeof list->file_functions);
  man::nc_read_fileio_fun(list.get());
  const NcFileIoFunct& f = list->file_functions;
  EXPECT_EQ(f.available, 0);
  EXPECT_EQ(f.FileWrite, &FileWrite);
  EXPECT_EQ(f.FileCopy, nullptr);
  EXPECT_EQ(f.FileDelete, nullptr);         // although the controller offers it
  EXPECT_TRUE(logged(controller).empty());  // silent
}

// A look-up that records the names it is asked for and offers every name
// of the controller's table but one.
std::vector<std::string> g_asked;
const char* g_withheld = nullptr;
uint16_t recording_lookup(const char* name, void** address) {
  g_asked.emplace_back(name);
  if (std::strcmp(name, g_withheld) == 0) {
    *address = nullptr;
    return 1;
  }
  return SystemGotSearch(name, address);
}

TEST(FileFunctions, NothingIsLookedUpBehindTheFirstMissingOne) {
  oz::Controller controller;
  g_asked.clear();
  g_withheld = "FileCopy";
  auto list = std::make_unique<NcList>();
  man::nc_read_fileio_fun(list.get(), &recording_lookup);
  EXPECT_EQ(g_asked, (std::vector<std::string>{"FileCreate", "FileOpen", "FileClose", "FileRead",
                                               "FileWrite", "FileCopy"}));
}

TEST(TaskClassPriority, NineMinusTheClass) {
  const struct {
    uint8_t task_class;
    uint8_t priority;
  } cases[] = {{0, 0}, {1, 8}, {4, 5}, {8, 1}, {9, 0}, {255, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(man::nc_taskclass_priority(c.task_class), c.priority) << int{c.task_class};
  }
}

TEST(SystemMemory, AllocationAndFailure) {
  {
    oz::Controller controller;
    void* p = nullptr;
    ASSERT_EQ(man::ncMemAlloc(64, &p), 0);
    ASSERT_NE(p, nullptr);
    man::ncMemFree(p, 64);
  }
  oz::ControllerConfig config;
  config.memory_limit = 0;
  oz::Controller controller(config);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(man::ncMemAlloc(64, &p), -1);
  EXPECT_EQ(p, nullptr);
}

// A data module with two sections behind section 0.
std::vector<uint8_t> data_module_image() {
  oz::image::ModuleSpec plan;
  plan.name = "testmod";
  plan.nc_info[0] = 15;
  plan.sections = {{1, 2, 3, 4, 5}, {10, 11, 12, 13, 14, 15, 16, 17}};
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(oz::image::build(plan, &image, &error)) << error;
  return image;
}

TEST(ModuleStore, SectionDataThroughTheBigEndianSectionTable) {
  const std::vector<uint8_t> image = data_module_image();
  oz::image::ModuleView view;
  std::string error;
  ASSERT_TRUE(oz::image::parse(image.data(), static_cast<uint32_t>(image.size()), &view, &error));
  ASSERT_GE(view.section_start.size(), 3u);
  // The helper agrees with the parsed section table and the section contents.
  for (uint8_t s = 0; s < 3; ++s) {
    EXPECT_EQ(man::ptrMoSectionData(image.data(), s, 2), image.data() + view.section_start[s] + 2);
  }
  EXPECT_EQ(*man::ptrMoSectionData(image.data(), 2, 3), 13);
  EXPECT_EQ(man::ptrMoHeaderData(image.data(), 28), image.data() + 28);

  // A section start above 255 shows the byte order.
  uint8_t big[300] = {};
  moviq::put_u32be(big + 32 + 4 * 1, 0x0110);
  EXPECT_EQ(man::ptrMoSectionData(big, 1, 5), big + 0x0110 + 5);
}

TEST(ModuleStore, ReadThroughEitherInterface) {
  oz::Controller controller;
  const std::vector<uint8_t> image = data_module_image();
  std::string error;
  ASSERT_TRUE(controller.install_module(image, &error)) << error;
  NcOzFunctTable table{};
  ASSERT_EQ(man::InitOzFunct(&table), 0);

  // Newer interface: the module's handle.
  MO_HANDLE handle = 0;
  ASSERT_EQ(table.moFindByName("testmod", &handle), 0);
  const man::NcMoHandle newer{&table, handle, nullptr};
  ASSERT_EQ(man::ncMoAttach(&newer, 0), 0);
  uint8_t bytes[8] = {};
  EXPECT_EQ(man::ncMoRead(&newer, bytes, 0, 4), 4);
  EXPECT_EQ(std::memcmp(bytes, image.data(), 4), 0);
  EXPECT_EQ(man::ncMoDetach(&newer), 0);

  // Older interface: a copy from the module's address.
  const man::NcMoHandle older{&table, 0, image.data()};
  EXPECT_EQ(man::ncMoAttach(&older, 0), 1);
  EXPECT_EQ(man::ncMoDetach(&older), 1);
  std::memset(bytes, 0, sizeof bytes);
  EXPECT_EQ(man::ncMoRead(&older, bytes, 2, 6), 6);
  EXPECT_EQ(std::memcmp(bytes, image.data() + 2, 6), 0);

  const man::NcMoHandle none{&table, 0, nullptr};
  EXPECT_EQ(man::ncMoRead(&none, bytes, 0, 4), -1);
}

}  // namespace
