// The trace configuration saved and loaded as ".mtc" text through the
// application's NC actions on its trace object (subject 305: 341 save, 276
// load), as an NC data module and as a file: the exact text, the round trip
// back into the object, a text written by hand, the save's checks, and
// loads that fail leaving the object as it was.
#include "nc_mtc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "manager_boot.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "nc_action.h"
#include "nc_datmod.h"
#include "nc_list_fixture.h"
#include "nc_mutrc.h"
#include "nc_mutrc_command.h"
#include "oz/fileio.h"
#include "oz/modstore.h"

namespace {

using namespace man;
using fixtures::ManagerBoot;
using fixtures::ManagerSetup;
using Bytes = std::vector<uint8_t>;

fixtures::XmlAttrs axis(const std::string& name, const std::string& type, const std::string& node) {
  return {{"Name", name},           {"Type", type},       {"InterfaceType", "Powerlink"},
          {"InterfaceName", "IF1"}, {"NodeNumber", node}, {"Channel", "1"}};
}

ManagerSetup axes_setup() {
  ManagerSetup s = fixtures::default_manager_setup();
  s.depl_xml = fixtures::depl_xml({axis("gAxis01", "ncAXIS", "7"), axis("gVAxis01", "ncV_AXIS", "7"),
                                   axis("gAxis02", "ncAXIS", "8")});
  return s;
}

std::string file_text(const std::string& name) {
  std::ifstream in(oz::file_device_folder("C:") + "/" + name, std::ios::binary);
  return in ? std::string{std::istreambuf_iterator<char>(in), {}} : "(no file)";
}

void write_file(const std::string& name, const std::string& text) {
  std::ofstream(oz::file_device_folder("C:") + "/" + name, std::ios::binary) << text;
}

class MtcFile : public ::testing::Test {
 protected:
  MtcFile() : boot_(axes_setup()) {}
  void SetUp() override {
    boot_.boot();
    ASSERT_NE(list(), nullptr) << boot_.controller().logbook_text();
    obj_ = list()->trace_obj;
    ASSERT_NE(obj_, nullptr);
    t_ = static_cast<NcMultiAxTraceObj*>(obj_->user);
    std::strcpy(t_->save_device, "C:");
  }
  NcList* list() { return boot_.list(); }
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(t_); }
  NcDeplRecord* depl(const std::string& name) {
    for (uint32_t i = 0; i < list()->depl_count; ++i) {
      NcDeplRecord& r = list()->depl[i];
      if (r.object != nullptr && std::string(r.name.text, r.name.length) == name) return &r;
    }
    ADD_FAILURE() << name;
    return nullptr;
  }
  void* user(const std::string& name) { return depl(name)->object->user; }
  void set_f32(uint32_t at, float v) { std::memcpy(bytes() + at, &v, sizeof v); }
  void point(uint32_t i, const void* object, uint16_t par_id) {
    moviq::put_u32le(bytes() + ncMTRC_POINTS_AT + 8 * i, moviq::address_word(object));
    moviq::put_u16le(bytes() + ncMTRC_POINTS_AT + 8 * i + 4, par_id);
  }
  void trigger(const void* object, uint16_t par_id, uint8_t event) {
    moviq::put_u32le(bytes() + ncMTRC_TRIGGER_OBJ_AT, moviq::address_word(object));
    moviq::put_u16le(bytes() + ncMTRC_TRIGGER_PAR_AT, par_id);
    bytes()[ncMTRC_TRIGGER_EVENT_AT] = event;
  }
  void target(int16_t kind, const char* name) {
    t_->save_kind = kind;
    std::snprintf(t_->save_name, sizeof t_->save_name, "%s", name);
  }
  Bytes config() const { return Bytes(t_->config, t_->config + sizeof t_->config); }
  // The NC action on the application's trace object, its command run by
  // the idle task and ended: the command's error, also the last of the
  // object's error list when there is one.
  NcErrRecord act(uint16_t action) {
    trace_work(t_)->cmd_error = {};
    const size_t errors = fixtures::error_list(obj_).size();
    EXPECT_EQ(ncaction_hw_execute(obj_, ncSUBJECT_TRACE_CONFIG, action, ncOPT_NOT_MAN_CLASS), 0);
    EXPECT_EQ(obj_->cmd.command, action == ncACTION_SAVE ? 611 : 610);
    rzt_mutrc_command_execute(list(), moviq::address_word(obj_), moviq::address_word(t_));
    EXPECT_EQ(obj_->cmd.step, 2);
    const NcErrRecord e = trace_work(t_)->cmd_error;
    mutrc_obj_command_execute(list(), obj_);
    EXPECT_EQ(obj_->cmd.semaphore, 0);
    const std::vector<NcErrRecord> after = fixtures::error_list(obj_);
    if (e.error != 0) {
      EXPECT_GT(after.size(), errors);
      EXPECT_EQ(after.empty() ? NcErrRecord{} : after.back(), e);
    }
    EXPECT_EQ(t_->save_done, e.error == 0 ? 1 : 0);
    EXPECT_EQ(t_->save_error, e.error == 0 ? 0 : 1);
    return e;
  }
  std::string module_text(const char* name) {
    void* data = nullptr;
    uint32_t length = 0;
    if (MO_read(name, 2, &data, &length) != 0) return "(no module)";
    const auto* text = static_cast<const char*>(data);
    return std::string(text, strnlen(text, length));
  }

  ManagerBoot boot_;
  NcObjRecord* obj_ = nullptr;
  NcMultiAxTraceObj* t_ = nullptr;
};

// Configuration -> text -> configuration -> text, as a data module and as
// a file: the trigger off, on a traced point, and on an object that is no
// point and whose name needs escaping.
TEST_F(MtcFile, AConfigurationSavedAndLoadedGivesTheSameTextAndBytes) {
  static const char kName[] = "V&<1";
  depl("gVAxis01")->name = NcDeplText{kName, static_cast<uint32_t>(std::strlen(kName))};
  void* a1 = user("gAxis01");
  void* a2 = user("gAxis02");
  void* v1 = user(kName);
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string trigger;   // the Trigger element's attributes behind the times
    std::string channels;  // the Channel elements
  };
  const std::string ch1 = "<Channel Traced=\"True\" NcObject=\"gAxis01\" ID=\"111\" />\n";
  const std::string ch2 = "<Channel Traced=\"True\" NcObject=\"gAxis02\" ID=\"112\" />\n";
  const std::vector<Case> cases{
      {"trigger off",
       [&] {
         set_f32(ncMTRC_DELAY_AT, 0.1f);
         point(0, a1, 111);
         point(1, a2, 112);
       },
       "Delay=\"0.1\" Threshold=\"0\" Window=\"0\" Condition=\"ncOFF\" NetTriggerDelay=\"0\" />", ch1 + ch2},
      {"trigger on a traced point",
       [&] {
         trigger(a2, 112, 44);
         set_f32(ncTRACE_THRESHOLD_AT, 3.5f);
         set_f32(ncMTRC_WINDOW_AT, 1.5e-05f);
         set_f32(ncMTRC_NET_DELAY_AT, -0.002f);
         point(0, a1, 111);
         point(7, a2, 112);
       },
       "Delay=\"0\" Threshold=\"3.5\" Window=\"1.5e-05\" Condition=\"ncABOVE_WINDOW+ncENTRY\" "
       "NetTriggerDelay=\"-0.002\" NcObject=\"gAxis02\" ID=\"112\" />",
       ch1 + ch2},
      {"trigger named, not traced",
       [&] {
         trigger(v1, 31, 24);
         point(3, a1, 111);
         point(4, a1, 0);  // no ParID: no data point
         point(99, a2, 112);
       },
       "Delay=\"0\" Threshold=\"0\" Window=\"0\" Condition=\"ncIN_WINDOW+ncENTRY\" NetTriggerDelay=\"0\" "
       "NcObject=\"V&amp;&lt;1\" ID=\"31\" />",
       "<Channel Traced=\"False\" NcObject=\"V&amp;&lt;1\" ID=\"31\" />\n" + ch1 + ch2},
  };
  for (const Case& c : cases) {
    for (const int16_t kind : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (kind == 0 ? ", data module" : ", file"));
      std::memset(t_->config, 0, sizeof t_->config);
      set_f32(ncMTRC_SAMPLE_TIME_AT, 0.0004f);
      set_f32(ncMTRC_REC_TIME_AT, 2.5f);
      c.setup();
      target(kind, "TrcCfgRt");
      const std::string expected =
          std::string("<Trace>\n") + (kind == 0 ? "<FileDescription Name=\"\" />\n" : "") +
          "<Configuration Type=\"PARID\" Active=\"true\">\n<Sampling SamplingTime=\"0.0004\" "
          "TracingTime=\"2.5\">\n<Trigger " +
          c.trigger + "\n</Sampling>\n<Channels>\n" + c.channels + "</Channels>\n</Configuration>\n</Trace>";
      auto saved = [&] { return kind == 0 ? module_text("TrcCfgRt") : file_text("TrcCfgRt.mtc"); };
      ASSERT_EQ(act(ncACTION_SAVE).error, 0);
      EXPECT_EQ(saved(), expected);
      if (kind == 0) {
        EXPECT_NE(t_->save_request, 0u);
        void* head = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(MO_read("TrcCfgRt", 0, &head, &length), 0);
        EXPECT_EQ(static_cast<const uint8_t*>(head)[28], 32);  // the module's NC module type
      }
      // Loaded into a cleared object: the points packed in text order.
      Bytes packed(sizeof t_->config, 0);
      std::memcpy(packed.data(), t_->config, ncMTRC_POINTS_AT - ncMTC_CONFIG_AT);
      for (uint32_t i = 0, n = 0; i < ncMTRC_POINTS; ++i) {
        const uint8_t* slot = t_->config + ncMTRC_POINTS_AT - ncMTC_CONFIG_AT + 8 * i;
        if (moviq::get_u32le(slot) != 0 && moviq::get_u16le(slot + 4) != 0) {
          std::memcpy(packed.data() + ncMTRC_POINTS_AT - ncMTC_CONFIG_AT + 8 * n++, slot, 6);
        }
      }
      std::memset(t_->config, 0, sizeof t_->config);
      ASSERT_EQ(act(ncACTION_LOAD).error, 0);
      EXPECT_EQ(config(), packed);
      EXPECT_EQ(t_->save_request != 0, kind == 0);
      // Saved again, byte for byte the same.
      ASSERT_EQ(act(ncACTION_SAVE).error, 0);
      EXPECT_EQ(saved(), expected);
    }
  }
}

// A save is refused before anything is written: the target, the trigger's
// event, object and ParID, the data points.
TEST_F(MtcFile, ASaveThatIsRefusedWritesNothing) {
  void* a1 = user("gAxis01");
  uint8_t stray[16] = {};
  struct Case {
    const char* what;
    std::function<void()> setup;
    NcErrRecord error;
  };
  const Case cases[] = {
      {"kind -1", [&] { target(-1, "TrcBad"); }, {0, 32410, 0}},
      {"kind 2", [&] { target(2, "TrcBad"); }, {0, 32410, 0}},
      {"no name", [&] { target(0, ""); }, {0, 32401, 0}},
      {"name fills its field", [&] { std::memset(t_->save_name, 'a', sizeof t_->save_name); }, {0, 32412, 0}},
      {"event not in the list", [&] { trigger(a1, 111, 33); }, {0, 32426, 33}},
      {"event without object", [&] { trigger(nullptr, 111, 40); }, {0, 32261, 0}},
      {"object no axis, event off", [&] { trigger(stray, 0, 0); }, {0, 32261, 0}},
      {"module object as trigger", [&] { trigger(list()->trace_obj, 111, 40); }, {0, 32261, 0}},
      {"ParID 0 with an event", [&] { trigger(a1, 0, 20); }, {0, 32427, 0}},
      {"point no object", [&] { point(5, stray, 200); }, {0, 32262, 5}},
      {"no point", [&] { point(0, nullptr, 0); }, {0, 32260, 0}},
      {"file name with a folder", [&] { target(1, "../TrcBad"); }, {0, 32406, FILE_ERR_BAD_NAME}},
      {"absolute file name", [&] { target(1, "/tmp/TrcBad"); }, {0, 32406, FILE_ERR_BAD_NAME}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(t_->config, 0, sizeof t_->config);
    point(0, a1, 111);
    target(0, "TrcBad");
    c.setup();
    EXPECT_EQ(act(ncACTION_SAVE), c.error);
    EXPECT_EQ(module_text("TrcBad"), "(no module)");
    EXPECT_EQ(file_text("TrcBad.mtc"), "(no file)");
  }
  // An existing module of that name of another type is not replaced.
  uint8_t info[ncDATMOD_INFO_SIZE] = {31};
  uint8_t* data = nullptr;
  uint32_t ident = 0;
  NcErrRecord e{};
  ASSERT_EQ(ncdatmod_create(list(), info, "TrcBad", 4, "abcd", 0, nullptr, &data, &ident, &e,
                            ncDATMOD_ATTRIBUTE, MO_MEMTYPE_MODULE),
            0);
  std::memset(t_->config, 0, sizeof t_->config);
  point(0, a1, 111);
  target(0, "TrcBad");
  EXPECT_EQ(act(ncACTION_SAVE), (NcErrRecord{0, 32133, 0x2000 + 31}));
  EXPECT_EQ(module_text("TrcBad").substr(0, 4), "abcd");
}

// A load that fails, from a module or a file, leaves the configuration as
// it was.
TEST_F(MtcFile, ALoadThatFailsLeavesTheObjectAsItWas) {
  point(0, user("gAxis01"), 111);
  trigger(user("gAxis02"), 112, 40);
  set_f32(ncMTRC_SAMPLE_TIME_AT, 0.001f);
  const Bytes before = config();
  auto make = [&](const char* name, uint8_t type, const std::string& text) {
    uint8_t info[ncDATMOD_INFO_SIZE] = {type};
    uint8_t* data = nullptr;
    uint32_t ident = 0;
    NcErrRecord e{};
    ASSERT_EQ(ncdatmod_create(list(), info, name, static_cast<uint32_t>(text.size()), text.data(), 0,
                              nullptr, &data, &ident, &e, ncDATMOD_ATTRIBUTE, MO_MEMTYPE_MODULE),
              0);
  };
  std::string many = "<Trace>\n<Configuration Type=\"PARID\" Active=\"true\">\n<Sampling SamplingTime=\"1\" "
                     "TracingTime=\"1\">\n</Sampling>\n<Channels>\n";
  for (int i = 0; i < 101; ++i) {
    many += "<Channel Traced=\"True\" NcObject=\"gAxis01\" ID=\"" + std::to_string(i + 1) + "\" />\n";
  }
  many += "</Channels>\n</Configuration>\n</Trace>";
  make("TrcMany", 32, many);
  make("TrcType", 31, many);
  make("TrcEmpty", 32, "");
  write_file("TrcMany.mtc", many);
  write_file("TrcShort.mtc", "<Trace/>");
  const std::string active = "<Configuration Type=\"PARID\" Active=\"true\">\n<Sampling SamplingTime=\"1\" "
                             "TracingTime=\"1\">\n</Sampling>\n<Channels>\n</Channels>\n</Configuration>\n";
  write_file("TrcTwo.mtc", "<Trace>\n" + active + active + "</Trace>");
  struct Case {
    const char* what;
    int16_t kind;
    const char* name;
    NcErrRecord error;
  };
  for (const Case& c : {
           Case{"kind 2", 2, "TrcMany", {0, 32410, 0}},
           Case{"no name", 0, "", {0, 32401, 0}},
           Case{"no such module", 0, "TrcNone", {0, 32131, 0}},
           Case{"module of another type", 0, "TrcType", {0, 32133, 0x2000 + 31}},
           Case{"empty data section", 0, "TrcEmpty", {0, 32136, 2}},
           Case{"101 channels, module", 0, "TrcMany", {0, 32429, 100}},
           Case{"101 channels, file", 1, "TrcMany", {0, 32429, 100}},
           Case{"too short", 1, "TrcShort", {0, 32151, 0}},
           Case{"two active configurations", 1, "TrcTwo", {0, 32422, 0}},
           Case{"no such file", 1, "TrcNone", {0, 32402, FILE_ERR_NOT_FOUND}},
           Case{"file name with a folder", 1, "../TrcMany", {0, 32402, FILE_ERR_BAD_NAME}},
       }) {
    SCOPED_TRACE(c.what);
    target(c.kind, c.name);
    t_->save_request = 0x1234;
    EXPECT_EQ(act(ncACTION_LOAD), c.error);
    EXPECT_EQ(config(), before);
    EXPECT_EQ(t_->save_request, 0u);
  }
}

// A text written by hand: an inactive configuration skipped, the active
// one's condition with blanks around its tokens, ncENTRY first.
TEST_F(MtcFile, AWrittenTextLoadsWithItsConditionInEitherTokenOrder) {
  write_file("TrcHand.mtc",
             "<Trace>\n<Configuration Type=\"PARID\" Active=\"false\">\n<Other />\n</Configuration>\n"
             "<Configuration Type=\"PARID\" Active=\"true\">\n<Sampling SamplingTime=\"0.001\" TracingTime=\"1\">\n"
             "<Trigger Condition=\" ncENTRY +  ncABOVE_WINDOW \" NcObject=\"gAxis02\" ID=\"112\" />\n</Sampling>\n"
             "<Channels>\n<Channel Traced=\"True\" NcObject=\"gAxis01\" ID=\"111\" />\n</Channels>\n"
             "</Configuration>\n</Trace>");
  target(1, "TrcHand");
  ASSERT_EQ(act(ncACTION_LOAD).error, 0);
  EXPECT_EQ(bytes()[ncMTRC_TRIGGER_EVENT_AT], 44);
  EXPECT_EQ(moviq::get_u32le(bytes() + ncMTRC_TRIGGER_OBJ_AT), moviq::address_word(user("gAxis02")));
  EXPECT_EQ(moviq::get_u32le(bytes() + ncMTRC_POINTS_AT), moviq::address_word(user("gAxis01")));
  // Saved, its condition takes the written form.
  target(1, "TrcHand2");
  ASSERT_EQ(act(ncACTION_SAVE).error, 0);
  EXPECT_NE(file_text("TrcHand2.mtc").find("Condition=\"ncABOVE_WINDOW+ncENTRY\""), std::string::npos);
}

}  // namespace
