// The web diagnostics with the manager linked in and the virtual
// controller's test client playing the service: the request entry that
// ncalloc hands out, the task and FIFO made at the first request, the
// refusals of bad requests with their XML error answers, the initialisation
// errors, the answer memory, the object list with its idents, the axis and
// basic information, escaping, the drive names, the network-trace entries,
// and the bounded error answer.
#include "dgx_motion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "dgx_answers.h"
#include "dgx_client.h"
#include "kernel.h"
#include "manager_boot.h"
#include "nc_datmod.h"
#include "nc_mtc.h"
#include "nc_err_rec.h"
#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "nc_mutrc.h"
#include "oz/modstore.h"
#include "oz/rtk.h"
#include "text_utils.h"
#include "trace_entries.h"

namespace {

using fixtures::DgxAnswer;
using fixtures::DgxClient;
using fixtures::ManagerBoot;
using fixtures::ManagerSetup;

// The tests send requests through a client and look at the return value, the status in the request
// record, and the answer or error text. Tests of object data build the object list first, because
// its entries supply the idents and the axis, error and basic information is refused without it.
// They then read or alter the state from dgx_motion_state() and the NC list to see what a request
// left behind or to set up the next one. Expected error texts come from error_answer(), and
// untimed() takes the clock time out before the comparison.
constexpr uint32_t kRelease = DgxClient::kRelease;

// Gives the attributes of one object in the deployment text; name, type and node number vary and
// the rest is fixed. The interface type is written "Powerlink" here, while the object list answers
// it in capitals.
fixtures::XmlAttrs axis(const std::string& name, const std::string& type, const std::string& node) {
  return {{"Name", name},         {"Type", type},           {"InterfaceType", "Powerlink"},
          {"InterfaceName", "IF1"}, {"NodeNumber", node}, {"Channel", "1"}};
}

// The order of the three objects fixes the entry indices used throughout the tests: 0 is gAxis01,
// 1 the virtual axis, 2 gAxis02. The virtual axis shares node 7 with the first axis, so the two
// differ by name and type, not by node.
ManagerSetup web_setup() {
  ManagerSetup s = fixtures::default_manager_setup();
  s.depl_xml = fixtures::depl_xml({axis("gAxis01", "ncAXIS", "7"), axis("gVAxis01", "ncV_AXIS", "7"),
                                   axis("gAxis02", "ncAXIS", "8")});
  return s;
}

// Writes an address as the diagnostics write it in Ident attributes: the 32-bit address word as
// "0x" and eight capital hexadecimal digits.
std::string hex(const void* p) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(moviq::address_word(p)));
  return text;
}

// The error answer of `number` with `info` as its information text; `time`
// is a pattern of the time attribute.
std::string error_answer(uint16_t number, const std::string& text, const std::string& info,
                         const std::string& time = "") {
  // Nothing is escaped here, so text and info have to be passed as they appear in the answer. The
  // list name, the parameter text and the acknowledgement are empty for these errors.
  return "<DGX_Motion_ErrorList Name=\"\"> <ErrorRecord ParID=\"0\" Number=\"" +
         std::to_string(number) + "\" Text_ParID=\"\" Text_Number=\"" + text +
         "\" Text_Info=\"" + info + "\" Acknowledged=\"\" Time=\"" + time +
         "\" /> </DGX_Motion_ErrorList>";
}

// The error answer with its time taken out (checked to be a clock time).
std::string untimed(const std::string& answer) {
  // The pattern asks for six digits after the decimal point, so an answer with a shorter or longer
  // fraction counts as having no time.
  static const std::regex kTime(
      "Time=\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}\"");
  std::smatch m;
  // An answer without a clock time becomes a text that no expected answer equals, so a missing
  // time fails the comparison and the message shows the answer.
  if (!std::regex_search(answer, m, kTime)) return "no time in: " + answer;
  return m.prefix().str() + "Time=\"\"" + m.suffix().str();
}

// Boots the manager with web_setup() and opens the client, but sends no request. The object list
// is therefore still empty when a test body starts, and ident() and axis_struct() may be used only
// after dgxCREATE_NC_OBJ_LIST has succeeded.
class DgxMotion : public ::testing::Test {
 protected:
  explicit DgxMotion(const ManagerSetup& setup = web_setup()) : boot_(setup) {}
  void SetUp() override {
    boot_.boot();
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use the list
    // and the client without checking them again.
    ASSERT_NE(list(), nullptr) << boot_.controller().logbook_text();
    ASSERT_EQ(client_.open(), 0);
  }
  NcList* list() { return boot_.list(); }
  man::DgxMotionState& state() { return man::dgx_motion_state(); }
  // An ident is the address word of the list entry itself. A rebuild of the list therefore makes
  // idents taken earlier invalid, and a test has to call this again afterwards.
  uint32_t ident(uint32_t i) { return moviq::address_word(&state().objects.entries[i]); }
  // Follows the entry to its deployment record, from there to the object record, and ends at the
  // axis structure the application sees. Writing to that structure changes what the next axis
  // information reports.
  MOVIQAXIS_typ* axis_struct(uint32_t i) {
    return static_cast<MOVIQAXIS_typ*>(state().objects.entries[i].depl->object->user);
  }

  ManagerBoot boot_;
  // The client is built from the booted controller, so boot_ has to be declared before it: members
  // are constructed in order of declaration and destroyed in the opposite order.
  DgxClient client_{boot_.controller()};
};

TEST_F(DgxMotion, TheFirstRequestMakesTheTaskAndFifoAndTheTraceObjectCopyIsTheSecondSlot) {
  EXPECT_EQ(list()->web_present, 1);
  // Booting does not create the task; the ident stays 0 until the first request, which is compared
  // further down.
  EXPECT_EQ(list()->web_task.ident, 0u);
  // A FIFO of that name left from before is replaced.
  RTK_IDENT stale = 0;
  // Occupying the FIFO's name first shows that the request does not fail on it or take the old
  // FIFO over: the ident found under the name afterwards must differ from this one.
  ASSERT_EQ(RtkCreateFifo("MoviqDgxFifo", 16, 0, &stale), 0);
  const DgxAnswer a = client_.exchange(0, man::dgxCREATE_NC_OBJ_LIST);
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.status, 0);
  EXPECT_NE(list()->web_task.ident, 0u);
  EXPECT_STREQ(list()->web_task.name, "MoviqDgxTask");
  RTK_IDENT fifo = 0;
  EXPECT_EQ(RtkGetFifoIdent("MoviqDgxFifo", &fifo), 0);
  EXPECT_EQ(fifo, list()->web_fifo);
  EXPECT_NE(fifo, stale);

  // The diagnostics' own trace object: a copy whose record points to the
  // copy and to itself, with its own error section, one channel above.
  auto* copy = static_cast<NcMultiAxTraceObj*>(list()->trace_user2);
  ASSERT_NE(copy, nullptr);
  NcObjRecord* record = copy->head.nc_obj;
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record, list()->trace_obj);
  // A plain byte copy would still point into the original object. Record, user pointer and error
  // section therefore have to lead into the copy, or commands and errors of the two trace objects
  // would mix.
  EXPECT_EQ(record->self, record);
  EXPECT_EQ(record->user, copy);
  EXPECT_EQ(record->err_section, &copy->err);
  // The channel distinguishes the two trace objects later, because the starter mark of a running
  // trace is derived from it.
  EXPECT_EQ(record->channel, list()->trace_obj->channel + 1);
  EXPECT_EQ(copy->head.channel, record->channel);
  // The record's address is also stored inside the object as a 32-bit little-endian word at a
  // fixed offset, and it has to agree with the pointer in the head.
  EXPECT_EQ(moviq::get_u32le(reinterpret_cast<const uint8_t*>(copy) + ncTRACE_OBJ_RECORD_AT),
            moviq::address_word(record));
  EXPECT_EQ(man::dgx_trace_status(list()), 0);
}

TEST_F(DgxMotion, BadRequestsAreAnsweredWithTheirXmlErrorAnswer) {
  const std::string no_list = "DGX_Motion_Action: CREATE_NCOBJ_LIST must be called before this action";
  const std::string ident_zero = "DGX_Motion_Action: The NC object ident must be zero for this action";
  const std::string bad_ident = "DGX_Motion_Action: The NC object ident is invalid for this action";
  const std::string invalid = "DGX_Motion_Action: Invalid actionID";
  struct Case {
    uint32_t ident;
    uint32_t action;
    uint16_t number;
    std::string text;
    std::string info;
  };
  // A refusal is not a failed call: the entry returns 0, and the refusal shows in the status of
  // -1, the empty answer text and the error text. The action number in the information text keeps
  // its release bit, as in 0x8000000D for action 13.
  auto check = [&](const Case& c) {
    const DgxAnswer a = client_.ask(c.ident, c.action);
    SCOPED_TRACE(c.action);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.status, -1);
    EXPECT_EQ(a.text, "");
    EXPECT_EQ(untimed(a.error), error_answer(c.number, c.text, c.info));
  };
  // Before the list is built, and actions that are not there.
  for (const Case& c : std::vector<Case>{
           {0, man::dgxAXIS_INFO, 32753, no_list, "actionID: 0x00000003"},
           {0, man::dgxGET_NC_OBJ_LIST, 32753, no_list, "actionID: 0x0000000B"},
           {0, man::dgxBASIC_INFO, 32753, no_list, "actionID: 0x0000000C"},
           {0, 13, 32767, invalid, "actionID: 0x0000000D"},
           {0, 13 | kRelease, 32767, invalid, "actionID: 0x8000000D"},
           {0, 0, 32767, invalid, "actionID: 0x00000000"},
           {0, 0xFFFFFFFF, 32767, invalid, "actionID: 0xFFFFFFFF"},
           {4, man::dgxCREATE_NC_OBJ_LIST, 32759, ident_zero, "actionID: 0x00000002"},
       }) {
    check(c);
  }
  // From here on the list exists, so the same actions get past the missing-list error and the
  // ident is checked instead.
  ASSERT_EQ(client_.ask(0, man::dgxCREATE_NC_OBJ_LIST).status, 0);
  // Kept as a number on purpose: it is used again after the rebuild, when it is a stale ident.
  const uint32_t first = ident(0);
  // With a list: idents where none is taken, idents that name no entry.
  for (const Case& c : std::vector<Case>{
           {first, man::dgxGET_NC_OBJ_LIST, 32759, ident_zero, "actionID: 0x0000000B"},
           {first, man::dgxBASIC_INFO, 32759, ident_zero, "actionID: 0x0000000C"},
           {first, man::dgxBASIC_INFO | kRelease, 32759, ident_zero, "actionID: 0x8000000C"},
           {first + 4, man::dgxAXIS_INFO, 32758, bad_ident, "actionID: 0x00000003"},
           {1, man::dgxAXIS_INFO, 32758, bad_ident, "actionID: 0x00000003"},
           {0xFFFFFFFF, man::dgxAXIS_INFO | kRelease, 32758, bad_ident, "actionID: 0x80000003"},
       }) {
    check(c);
  }
  // An ident of the list before a rebuild names no entry of the new one.
  ASSERT_EQ(client_.ask(first, man::dgxAXIS_INFO).status, 0);
  ASSERT_EQ(client_.ask(0, man::dgxCREATE_NC_OBJ_LIST).status, 0);
  // The comparison below needs the new entries at another address; with the same address the old
  // ident would name a valid entry again.
  EXPECT_NE(ident(0), first);
  check({first, man::dgxAXIS_INFO, 32758, bad_ident, "actionID: 0x00000003"});
  // An entry whose record is not of an axis type.
  NcDeplRecord* d = state().objects.entries[1].depl;
  // The type is changed in the deployment record the entry points to, so the ident itself stays
  // valid and the type check is what refuses the request. It is set back below, and the same ident
  // is then accepted.
  d->obj_type = ncMODULE;
  check({ident(1), man::dgxAXIS_INFO, 32754,
         "DGX_Motion_Action: The NC object type is invalid for this action", "actionID: 0x00000003"});
  d->obj_type = ncV_AXIS;
  EXPECT_EQ(client_.ask(ident(1), man::dgxAXIS_INFO).status, 0);
}

TEST_F(DgxMotion, AReleaseFreesTheAnswerAndAnswersWithoutText) {
  // Taken before the first request, so that the difference below covers what building the list
  // leaves allocated.
  const uint64_t before = boot_.controller().kernel().allocated_bytes();
  const DgxAnswer list_answer = client_.ask(0, man::dgxCREATE_NC_OBJ_LIST);
  ASSERT_EQ(list_answer.status, 0);
  ASSERT_NE(state().objects.obj_list.text, nullptr);
  // The word at offset 28 of the request record carries the address of the answer text. It is the
  // same memory the state holds, so the text can be read only until a release or a new answer of
  // that kind frees it.
  EXPECT_EQ(moviq::get_u32le(client_.record() + 28), moviq::address_word(state().objects.obj_list.text));
  const DgxAnswer released = client_.ask(0, man::dgxCREATE_NC_OBJ_LIST | kRelease);
  EXPECT_EQ(released.status, 0);
  EXPECT_EQ(released.text, "");
  EXPECT_EQ(released.error, "");
  // The pointer has to be cleared with the memory, or the next request of this action would free
  // the block a second time.
  EXPECT_EQ(state().objects.obj_list.text, nullptr);
  // Requests and releases of every action, over and over, leave the OS
  // memory where the list's entries left it.
  const uint64_t with_list = boot_.controller().kernel().allocated_bytes();
  // With the list text released, what remains is one DgxNcObjEntry for each of the three deployed
  // objects.
  EXPECT_EQ(with_list - before, 3 * sizeof(man::DgxNcObjEntry));
  for (int round = 0; round < 3; ++round) {
    // The numbers are the actions for building the list, getting it, and reading axis, error and
    // basic information. With ident 0 the axis and error actions answer for the whole list.
    for (uint32_t action : {2u, 11u, 3u, 4u, 12u}) {
      ASSERT_EQ(client_.ask(0, action).status, 0) << action;
      ASSERT_EQ(client_.ask(0, action).status, 0) << action;  // the previous answer is freed
    }
    // Answers for a single axis are held in its entry, unlike those for ident 0, which are held in
    // the list state. They are not released one by one here; the rebuild below has to free them.
    ASSERT_EQ(client_.ask(ident(0), man::dgxAXIS_INFO).status, 0);
    ASSERT_EQ(client_.ask(ident(2), man::dgxAXIS_INFO).status, 0);
    ASSERT_EQ(client_.ask(ident(2), man::dgxERROR_INFO).status, 0);
    // A rebuild frees the answers the old entries held.
    ASSERT_EQ(client_.ask(0, man::dgxCREATE_NC_OBJ_LIST).status, 0);
    // Action 11 is missing from the releases, and the byte count still has to come out even: it
    // answers with the list text that the release of action 2 frees.
    for (uint32_t action : {2u, 3u, 4u, 12u}) ASSERT_EQ(client_.ask(0, action | kRelease).status, 0);
    // The count is compared in each round, so a block lost per round shows in the first one
    // instead of adding up unnoticed.
    EXPECT_EQ(boot_.controller().kernel().allocated_bytes(), with_list) << round;
  }
}

TEST_F(DgxMotion, AnAllocationFailureIs32756AndAFreeFailure32755) {
  ASSERT_EQ(client_.ask(0, man::dgxCREATE_NC_OBJ_LIST).status, 0);
  // The fault hits one allocation; the basic information asked again below succeeds without any
  // reset.
  boot_.controller().inject_fault("memory");
  DgxAnswer a = client_.ask(0, man::dgxBASIC_INFO);
  EXPECT_EQ(a.status, -1);
  EXPECT_EQ(untimed(a.error), error_answer(32756, "DGX_Motion_Action: Memory alloc error",
                                           "actionID: 0x0000000C"));
  // After a failed allocation no pointer may remain, since a later request or release would try to
  // free it.
  EXPECT_EQ(state().objects.basic_info.text, nullptr);
  // An answer whose memory the OS refuses to take back.
  ASSERT_EQ(client_.ask(0, man::dgxBASIC_INFO).status, 0);
  // The block is given back with its recorded length. Making that length 64 bytes too large lets
  // the OS refuse the free, which is how the error is provoked.
  state().objects.basic_info.length += 64;
  a = client_.ask(0, man::dgxBASIC_INFO | kRelease);
  EXPECT_EQ(a.status, -1);
  EXPECT_EQ(untimed(a.error), error_answer(32755, "DGX_Motion_Action: Memory free error",
                                           "actionID: 0x8000000C"));
  // A failed free does not block the action: the next request produces a new answer.
  EXPECT_EQ(client_.ask(0, man::dgxBASIC_INFO).status, 0);
}

TEST_F(DgxMotion, TheObjectListAxisAndBasicInformationAreSingleLineTexts) {
  const DgxAnswer objects = client_.ask(0, man::dgxCREATE_NC_OBJ_LIST);
  ASSERT_EQ(objects.status, 0);
  char version[man::ncVERSION_TEXT_SIZE];
  man::nc_version_to_string(list()->man_version, version);
  // Builds the expected element of one object. The ident is computed from the entry's address at
  // the time of the call, so the lambda has to run after the list has been built.
  auto object = [&](uint32_t i, const char* name, const char* type, const char* node) {
    return std::string("<NcObject Name=\"") + name +
           "\" InterfaceName=\"IF1\" InterfaceType=\"POWERLINK\" Type=\"" + type +
           "\" NodeNumber=\"" + node + "\" Channel=\"1\" NcSwId=\"MOVIQ\" Ident=\"" +
           hex(&state().objects.entries[i]) + "\" HwNameDrive=\"VANTOR Simulation\" />";
  };
  EXPECT_EQ(objects.text, std::string("<DGX_Motion_NcObjList NcSwId=\"MOVIQ\" NcSwVersionString=\"") +
                              version + "\" NcObjNum=\"3\" NcObjErrorListLen=\"20\">" +
                              object(0, "gAxis01", "ncAXIS", "7") +
                              object(1, "gVAxis01", "ncV_AXIS", "7") +
                              object(2, "gAxis02", "ncAXIS", "8") + "</DGX_Motion_NcObjList>");
  // Getting the list must not rebuild it: the text, idents included, equals the earlier answer, so
  // idents the service already holds stay valid.
  EXPECT_EQ(client_.ask(0, man::dgxGET_NC_OBJ_LIST).text, objects.text);

  // The status of the first axis as its structure shows it.
  MOVIQAXIS_typ* a = axis_struct(0);
  // Position, speed, digital inputs and alarm are reached by byte offset in the axis structure:
  // position at 1104, speed at 1108, the inputs from 328 to 333 and the alarm byte at 1112.
  auto* bytes = reinterpret_cast<uint8_t*>(a);
  a->homed = 1;
  a->ctrl_on = 1;
  a->sim_on = 0;
  // The value 7 shows that any non-zero subject is reported as MovementActive="1" and is not
  // printed itself.
  a->move_subject = 7;
  moviq::put_u32le(bytes + 1104, static_cast<uint32_t>(-123456));
  // The nearest float to -1234.5678 is about -1234.56775, so four decimals give -1234.5677. The
  // expected text is right although the last digit differs from the literal.
  const float speed = -1234.5678f;
  std::memcpy(bytes + 1108, &speed, sizeof speed);
  // The six input bytes are cleared first, then three of them are set. The mixed pattern of ones
  // and zeros would reveal two inputs exchanged in the answer, which equal values would hide.
  for (uint32_t at = 328; at <= 333; ++at) bytes[at] = 0;
  bytes[333] = 1;  // enable
  bytes[331] = 1;  // trigger 1
  bytes[329] = 1;  // positive end switch
  bytes[1112] = 1;
  const std::string first =
      "<DGX_Motion_AxisInfo Name=\"gAxis01\" Drive=\"VANTOR Simulation\"> <Status HomingOK=\"1\" ControllerON=\"1\" "
      "SimulationON=\"0\" MovementActive=\"1\" Position=\"-123456\" Speed=\"-1234.5677\" "
      "DigInEnable=\"1\" DigInTrigger1=\"1\" DigInTrigger2=\"0\" DigInPosHwLimit=\"1\" "
      "DigInNegHwLimit=\"0\" DigInRefSwitch=\"0\" Alarm=\"1\" /> </DGX_Motion_AxisInfo>";
  const DgxAnswer one = client_.ask(ident(0), man::dgxAXIS_INFO);
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(one.text, first);
  // A virtual axis answers like an axis.
  const DgxAnswer virtual_axis = client_.ask(ident(1), man::dgxAXIS_INFO);
  ASSERT_EQ(virtual_axis.status, 0);
  // rfind with start position 0 compares just the beginning of the text, so the status values of
  // the virtual axis are left open.
  EXPECT_EQ(virtual_axis.text.rfind("<DGX_Motion_AxisInfo Name=\"gVAxis01\" Drive=\"VANTOR Simulation\"> <Status ", 0), 0u)
      << virtual_axis.text;
  // All axes: one element per entry, in entry order.
  const DgxAnswer all = client_.ask(0, man::dgxAXIS_INFO);
  ASSERT_EQ(all.status, 0);
  // The first two elements are compared in full and the third by its start, which proves the order
  // and that nothing stands between the elements.
  EXPECT_EQ(all.text.rfind(first + virtual_axis.text + "<DGX_Motion_AxisInfo Name=\"gAxis02\"", 0), 0u)
      << all.text;
  EXPECT_EQ(all.text.find('\n'), std::string::npos);

  EXPECT_EQ(client_.ask(0, man::dgxBASIC_INFO).text,
            "<DGX_Motion_BasicInfo ParTraceStatus=\"0\" ParTraceZkModName=\"-\" AxesConfigured=\"3\" "
            "AxesInError=\"1\" />");
  // The trace status follows the running trace's starter mark.
  list()->mtrace_owner = static_cast<uint8_t>(list()->trace_obj->channel + 2);
  // The starter mark is a trace object's channel plus one. The diagnostics' copy lies one channel
  // above the application's trace object, so channel + 2 means started by the diagnostics, status
  // 1, and channel + 1 started by the application, status 2.
  EXPECT_EQ(man::dgx_trace_status(list()), 1);
  list()->mtrace_owner = static_cast<uint8_t>(list()->trace_obj->channel + 1);
  EXPECT_EQ(man::dgx_trace_status(list()), 2);
  // A stop request takes precedence over the starter: the status becomes 3 while the mark still
  // names the application.
  list()->mtrace_stop = 1;
  EXPECT_EQ(man::dgx_trace_status(list()), 3);
  EXPECT_EQ(client_.ask(0, man::dgxBASIC_INFO).text.rfind("<DGX_Motion_BasicInfo ParTraceStatus=\"3\"", 0), 0u);
  // No trace was really started, so the marks are put back to idle before the fixture is torn
  // down.
  list()->mtrace_owner = 0;
  list()->mtrace_stop = 0;
}

TEST_F(DgxMotion, NamesAreEscapedAndDriveNamesFollowTheModule) {
  ASSERT_EQ(client_.ask(0, man::dgxCREATE_NC_OBJ_LIST).status, 0);
  // The deployment record takes a pointer and a length, and it belongs to the booted manager.
  // Static storage keeps the characters valid after the test body has ended.
  static const char kName[] = "A&<\">B";
  NcDeplRecord* d = state().objects.entries[0].depl;
  d->name = NcDeplText{kName, static_cast<uint32_t>(std::strlen(kName))};
  // The name is kept in two places. Both are changed, because the object list and the axis
  // information are each compared with the escaped form below.
  std::snprintf(axis_struct(0)->name, sizeof axis_struct(0)->name, "%s", kName);
  NcModRecord* m = d->object->module;
  const DgxAnswer objects = client_.ask(0, man::dgxGET_NC_OBJ_LIST);
  EXPECT_NE(objects.text.find("<NcObject Name=\"A&amp;&lt;&quot;&gt;B\" InterfaceName=\"IF1\""),
            std::string::npos)
      << objects.text;
  EXPECT_EQ(client_.ask(ident(0), man::dgxAXIS_INFO).text.rfind(
                "<DGX_Motion_AxisInfo Name=\"A&amp;&lt;&quot;&gt;B\" Drive=\"VANTOR Simulation\"> <Status ", 0),
            0u);

  // The drive name: simulated, drive over I/O, the hardware's order text
  // (at most 19 characters), "-" without one.
  const uint16_t if_code = m->if_code;
  // Interface kind and code belong to the running manager, so they are saved here and put back
  // after the loop.
  const uint8_t if_kind = m->if_kind;
  struct Case {
    uint8_t kind;
    uint16_t code;
    const char* hw;
    const char* name;
  };
  // The rows follow the order of decision: kind 2 gives the simulation name whatever the hardware
  // says, then the KPD interface code gives its own name, and otherwise the hardware text is used.
  // The 20-digit row is cut to 19 characters, and the last row shows that the name is escaped as
  // well.
  for (const Case& c : {Case{2, if_code, "", "VANTOR Simulation"},
                        Case{0, uint16_t{ncIF_CODE_BASE + ncIF_KPD}, "", "VANTOR KPD"},
                        Case{0, if_code, "8V1010.00-2", "8V1010.00-2"},
                        Case{0, if_code, "12345678901234567890", "1234567890123456789"},
                        Case{0, if_code, "<&>", "&lt;&amp;&gt;"}}) {
    m->if_kind = c.kind;
    m->if_code = c.code;
    std::memset(m->hw_info, 0, 24);
    // The first byte marks the hardware text as present, and the text starts four bytes further.
    // The longest row has 20 characters and fills the 24 cleared bytes completely, so no
    // terminator remains among them.
    m->hw_info[0] = c.hw[0] != 0 ? 1 : 0;
    std::memcpy(m->hw_info + 4, c.hw, std::strlen(c.hw));
    const std::string text = client_.ask(ident(0), man::dgxAXIS_INFO).text;
    EXPECT_NE(text.find(std::string("Drive=\"") + c.name + "\">"), std::string::npos) << text;
  }
  m->if_kind = if_kind;
  m->if_code = if_code;
}

TEST_F(DgxMotion, RequestsAreTracedWhenTheTraceConfigurationAsksForIt) {
  ASSERT_EQ(client_.ask(0, man::dgxCREATE_NC_OBJ_LIST).status, 0);
  // Collects the trace entries whose data start with the given 16-bit id. It reads the trace anew
  // at each call, so the result covers what has been recorded since the trace was switched on.
  auto entries_of = [&](uint16_t id) {
    std::vector<fixtures::TraceEntry> out;
    for (const fixtures::TraceEntry& e : fixtures::trace_entries(list())) {
      if (moviq::get_u16le(e.data.data()) == id) out.push_back(e);
    }
    return out;
  };
  // The network trace records from here on.
  if (list()->trace32 != nullptr) {
    // The manager holds either the 32-bit or the 16-bit form of the trace header, and the enable
    // byte has a different offset in each, so the one present has to be picked.
    list()->trace32[offsetof(NetTraceHeader32, enabled)] = 1;
  } else {
    ASSERT_NE(list()->trace16, nullptr);
    list()->trace16[offsetof(NetTraceHeader16, enabled)] = 1;
  }
  ASSERT_EQ(client_.ask(0, man::dgxGET_NC_OBJ_LIST).status, 0);
  // The trace is recording at this point, but the bit in trace_cfg_word is still clear: a
  // successful request leaves no entry of its own without it.
  EXPECT_TRUE(entries_of(man::ncDGX_TRACE_QUEUED).empty());
  EXPECT_TRUE(entries_of(man::ncDGX_TRACE_DONE).empty());
  list()->trace_cfg_word = man::ncDGX_TRACE_CFG_BIT;
  ASSERT_EQ(client_.ask(ident(2), man::dgxAXIS_INFO).status, 0);
  const auto queued = entries_of(man::ncDGX_TRACE_QUEUED);
  const auto done = entries_of(man::ncDGX_TRACE_DONE);
  // One request gives one entry when it is queued and one when it is done. The equal tag, compared
  // below, ties the two together.
  ASSERT_EQ(queued.size(), 1u);
  ASSERT_EQ(done.size(), 1u);
  // On the axis's module, with its type and channel, and the action id.
  EXPECT_EQ(moviq::get_u32le(done[0].data.data() + 2), man::dgxAXIS_INFO);
  EXPECT_EQ(done[0].marks[2], ncAXIS);
  // The axis is deployed on channel "1", while the mark holds 0.
  EXPECT_EQ(done[0].marks[3], 0);
  EXPECT_EQ(done[0].tag, queued[0].tag);
  // With the bit cleared again the failed request below is still recorded: failures are traced
  // whatever the configuration says.
  list()->trace_cfg_word = 0;
  ASSERT_EQ(client_.ask(0, 13).status, -1);
  const auto failed = entries_of(man::ncDGX_TRACE_FAILED);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(moviq::get_u32le(failed[0].data.data() + 2), 13u);
  // The data of this entry are packed: the id takes bytes 0 and 1, the action bytes 2 to 5, and
  // the error number follows at 6.
  EXPECT_EQ(moviq::get_u16le(failed[0].data.data() + 6), 32767);
  const auto error = entries_of(man::ncDGX_TRACE_ERROR);
  ASSERT_FALSE(error.empty());
  // The error entry has another layout, with the number directly behind the id. The last one is
  // taken, since the trace may hold earlier errors.
  EXPECT_EQ(moviq::get_u16le(error.back().data.data() + 2), 32767);
  EXPECT_EQ(moviq::get_u32le(error.back().data.data() + 4), 0u);
  EXPECT_EQ(failed[0].marks[2], 0);  // no object: the manager's entry
}

TEST_F(DgxMotion, AFifoThatCannotBeWrittenGivesTheErrorAnswerNotDone) {
  ASSERT_EQ(client_.ask(0, man::dgxCREATE_NC_OBJ_LIST).status, 0);
  // The list was built before the fault is set, so the task and the FIFO already exist and it is
  // the write for the next request that fails.
  boot_.controller().inject_fault("fifo-write:MoviqDgxFifo");
  const DgxAnswer a = client_.ask(0, man::dgxGET_NC_OBJ_LIST);
  // Unlike a refused action, a request that never reached the task also gives a non-zero return
  // value.
  EXPECT_NE(a.result, 0);
  EXPECT_EQ(a.status, -1);
  EXPECT_EQ(a.text, "");
  // This answer is compared without untimed(), because its time attribute is empty.
  EXPECT_EQ(a.error, error_answer(32738, "Error writing into DGX Motion FIFO", "actionID: 0x0000000B"));
  // The fault applies to one write, and the entry recovers without being opened again.
  EXPECT_EQ(client_.ask(0, man::dgxGET_NC_OBJ_LIST).status, 0);
}

TEST(DgxMotionEntry, NcallocRefusesTheEntryWithoutAnAxisOfThisManager) {
  ManagerSetup s = fixtures::default_manager_setup();
  // The deployment holds a manager object and no axis, which is the condition under which ncalloc
  // gives no entry.
  s.depl_xml = fixtures::depl_xml({{{"Name", "gMoviqMan"}, {"Type", "ncMANAGER"}}});
  ManagerBoot boot(s);
  boot.boot();
  DgxClient client(boot.controller());
  EXPECT_EQ(client.open(), 10703);
  // The client has no entry to call, so a request gives back the same error number as opening did.
  EXPECT_EQ(client.ask(0, man::dgxCREATE_NC_OBJ_LIST).result, 10703);
}

TEST(DgxMotionEntry, TheEntryWithoutNcListOrInstaller) {
  // This call has to come before the manager is booted, because the entry looks for the NC list
  // and finds none yet. The request pointer is null here too, so the result also shows that the
  // list is checked before the record.
  EXPECT_EQ(man::DgxMotionAction_Frame(0, 2, nullptr), man::ncDGX_NO_NC_LIST);
  ManagerBoot boot(web_setup());
  boot.boot();
  uint8_t record[man::ncDGX_REQ_SIZE] = {};
  EXPECT_EQ(man::DgxMotionAction_Frame(0, 2, nullptr), man::ncDGX_NO_REQUEST);
  // Without the installer the task and FIFO cannot be made. The call is refused with its own
  // number, and the first word of the record stays 0.
  boot.list()->web_installer = nullptr;
  EXPECT_EQ(man::DgxMotionAction_Frame(0, 2, record), man::ncDGX_NO_INSTALLER);
  EXPECT_EQ(moviq::get_u32le(record), 0u);
}

// Initialisation errors: every request is answered at once with the error,
// and its two logbook lines are written once.
struct InitErrorCase {
  const char* name;
  // The two hooks differ in time: functions are taken from the controller before the manager
  // boots, while faults in creating the task or FIFO are set after it, ready for the first
  // request.
  std::function<void(oz::Controller&)> before_boot;
  std::function<void(oz::Controller&)> after_boot;
  uint16_t number;
  std::string text;
  // The complete list of expected log lines in order, compared as a whole.
  std::vector<std::string> log;
};

class DgxMotionInitError : public ::testing::TestWithParam<InitErrorCase> {};

// The error arises at the first request and is kept, so the later requests have to report it again
// without repeating the attempt's log lines.
TEST_P(DgxMotionInitError, EveryRequestAnswersItAndItIsLoggedOnce) {
  const InitErrorCase& c = GetParam();
  ManagerBoot boot(web_setup());
  // A row gives nullptr for a hook it does not need, which makes an empty std::function that must
  // not be called.
  if (c.before_boot) c.before_boot(boot.controller());
  boot.boot();
  ASSERT_NE(boot.list(), nullptr);
  if (c.after_boot) c.after_boot(boot.controller());
  DgxClient client(boot.controller());
  ASSERT_EQ(client.open(), 0);
  // Action 13 does not exist, yet it gets the initialisation error as well: that check comes
  // before the action is looked at.
  for (uint32_t action : {2u, 12u, 13u}) {
    const DgxAnswer a = client.ask(0, action);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.status, -1);
    char info[32];
    std::snprintf(info, sizeof info, "actionID: 0x%08X", action);
    EXPECT_EQ(a.error, error_answer(c.number, c.text, info));
  }
  std::vector<std::string> logged;
  // The logbook also holds lines from booting. Source, event number and the words DGX or Rtk pick
  // out the ones belonging to this error.
  for (const oz::LogEntry& e : boot.controller().logbook()) {
    if (e.source == oz::LogSource::ER_write_string && e.event == 10560 &&
        (e.text.find("DGX") != std::string::npos || e.text.find("Rtk") != std::string::npos)) {
      logged.push_back(e.text);
    }
  }
  // Three requests have been made by now, so a line written at each of them would appear three
  // times and fail the comparison.
  EXPECT_EQ(logged, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DgxMotionInitError,
    ::testing::Values(
        InitErrorCase{"NoClock",
                      [](oz::Controller& c) { c.remove_symbol("_siosClockGetTime"); },
                      nullptr, 32752,
                      "DGX_Motion Action not possible: OZ function does not exist (see Logger)",
                      {"DGX Motion: siosClockGetTime()", "DGX Motion: OZ function missing"}},
        InitErrorCase{"NoDateConversion",
                      [](oz::Controller& c) { c.remove_symbol("DT_TO_DTStructure"); },
                      nullptr, 32752,
                      "DGX_Motion Action not possible: OZ function does not exist (see Logger)",
                      {"DGX Motion: DT_TO_DTStructure()", "DGX Motion: OZ function missing"}},
        InitErrorCase{"TaskCreation", nullptr,
                      [](oz::Controller& c) { c.inject_fault("task-create:MoviqDgxTask"); },
                      32741, "Error creating DGX Motion task (see Logger)",
                      {"Error of RtkCreateTask(): 3002", "Error creating DGX Motion Task"}},
        InitErrorCase{"FifoCreation", nullptr,
                      [](oz::Controller& c) { c.inject_fault("fifo-create:MoviqDgxFifo"); },
                      32739, "Error creating DGX Motion FIFO (see Logger)",
                      {"Error of RtkCreateFifo(): 3002", "Error creating DGX Motion Fifo"}}),
    [](const ::testing::TestParamInfo<InitErrorCase>& i) { return std::string(i.param.name); });

TEST(DgxMotionErrorAnswer, LongTextsAreShortenedBeforeEscapingSoTheAnswerStaysWellFormed) {
  // Escaping makes the texts much longer: 127 ampersands become 635 characters and 127 quotes 762.
  // A check of the unescaped lengths alone would not bound the answer.
  const std::string amps(127, '&');
  const std::string quotes(127, '"');
  const std::string plain(127, 'x');
  char out[man::ncDGX_RECORD_SIZE];
  // The buffer is filled with non-zero bytes, so the terminator found below was written by the
  // function.
  std::memset(out, 0x55, sizeof out);
  const NcErrRecord record{4711, 32767, 0};
  const uint32_t n = man::DgxMotion_CreateXmlErrorAnswer(record, amps.c_str(), quotes.c_str(),
                                                         plain.c_str(), "1", "", out);
  const std::string answer(out);
  EXPECT_EQ(answer.size(), n);
  EXPECT_LT(n, man::ncDGX_RECORD_SIZE);
  // The answer uses the record almost fully: at most seven bytes of it lie behind the text's last
  // character. A few may stay free, since an entity that does not fit is left out whole.
  EXPECT_GT(n, man::ncDGX_RECORD_SIZE - 8);
  EXPECT_EQ(answer.rfind("<DGX_Motion_ErrorList Name=\"\"> <ErrorRecord ParID=\"4711\" Number=\"32767\" "
                         "Text_ParID=\"&amp;",
                         0),
            0u);
  const std::string tail = "\" Acknowledged=\"1\" Time=\"\" /> </DGX_Motion_ErrorList>";
  // The size is checked first, because the subtraction in the next line would wrap for a shorter
  // answer and substr would throw.
  ASSERT_GE(answer.size(), tail.size());
  EXPECT_EQ(answer.substr(answer.size() - tail.size()), tail);
  // Every entity is whole.
  for (size_t at = answer.find('&'); at != std::string::npos; at = answer.find('&', at + 1)) {
    // An '&' in the answer can come just from an escaped character, so whatever follows it has to
    // complete one of the two entities; a cut inside one fails here.
    EXPECT_TRUE(answer.compare(at, 5, "&amp;") == 0 || answer.compare(at, 6, "&quot;") == 0) << at;
  }
  // Short texts are left as they are.
  const uint32_t short_length = man::DgxMotion_CreateXmlErrorAnswer(record, "P", "E", "I", "", "", out);
  EXPECT_EQ(short_length, std::strlen(out));
  EXPECT_STREQ(out,
               "<DGX_Motion_ErrorList Name=\"\"> <ErrorRecord ParID=\"4711\" Number=\"32767\" "
               "Text_ParID=\"P\" Text_Number=\"E\" Text_Info=\"I\" Acknowledged=\"\" Time=\"\" /> "
               "</DGX_Motion_ErrorList>");
}

// The error lists: records entered through the manager's error service,
// some of them acknowledged, their time stamps set to known clock times.
TEST_F(DgxMotion, ErrorListsAreNewestFirstWithThePendingRecordsUnacknowledged) {
  // The error information needs the object list like the other axis actions, and an ident four
  // bytes beside a valid one names no entry.
  EXPECT_EQ(client_.ask(0, man::dgxERROR_INFO).status, -1);  // no list yet
  ASSERT_EQ(client_.ask(0, man::dgxCREATE_NC_OBJ_LIST).status, 0);
  EXPECT_EQ(client_.ask(ident(0) + 4, man::dgxERROR_INFO).status, -1);
  NcObjRecord* o = state().objects.entries[0].depl->object;
  // A list without records keeps its element and has a single blank between the tags; with records
  // that blank is not there.
  const std::string empty = "<DGX_Motion_ErrorList Name=\"gAxis01\"> </DGX_Motion_ErrorList>";
  DgxAnswer a = client_.ask(ident(0), man::dgxERROR_INFO);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.text, empty);

  // Five records, three of them acknowledged: the two newest are pending.
  for (uint16_t number : {4007, 4005, 4007, 1, 4005}) {
    // The number doubles as the information value, so a record can be recognised in the answer.
    // Record 1 has parameter ID 0, which gives an empty parameter text; the others use 114.
    const NcErrRecord r{number == 1 ? uint16_t{0} : uint16_t{114}, number, number};
    man::write_err_rec(o, &r);
  }
  // Three acknowledgements take the three oldest records, so the fourth and fifth written stay
  // pending and are answered with Acknowledged="0".
  for (int i = 0; i < 3; ++i) man::nc_err_rec_acknowledge(o);
  // The stamps are overwritten directly in the FIFO: 1000000000 seconds is 2001-09-09T01:46:40,
  // and the 123456789 nanoseconds are cut, not rounded, to .123456.
  for (NcErrFifoEntry& e : o->err_fifo.entries) {
    e.seconds = 1000000000;
    e.nanoseconds = 123456789;
  }
  // Entry 0 is the first record written. A time of zero is answered as an empty attribute, not as
  // a date in 1970.
  o->err_fifo.entries[0].seconds = 0;  // the oldest has no time
  o->err_fifo.entries[0].nanoseconds = 0;
  auto record = [](const char* par, const char* number, const char* par_text, const char* text,
                   const char* ack, const char* time) {
    return std::string("<ErrorRecord ParID=\"") + par + "\" Number=\"" + number +
           "\" Text_ParID=\"" + par_text + "\" Text_Number=\"" + text + "\" Text_Info=\"Info: " +
           number + "\" Acknowledged=\"" + ack + "\" Time=\"" + time + "\" />";
  };
  const char* set_speed = "CTRL Position controller: Set speed";
  const char* lag = "Lag error stop limit exceeded";
  const char* drive_error = "Controller cannot be switched on: Drive in error state";
  const char* t = "2001-09-09T01:46:40.123456";
  // The order is the reverse of writing: 4005, 1, 4007, 4005, 4007.
  const std::string five =
      "<DGX_Motion_ErrorList Name=\"gAxis01\">" + record("114", "4005", set_speed, drive_error, "0", t) +
      record("0", "1", "", "Invalid parameter ID", "0", t) + record("114", "4007", set_speed, lag, "1", t) +
      record("114", "4005", set_speed, drive_error, "1", t) +
      record("114", "4007", set_speed, lag, "1", "") + "</DGX_Motion_ErrorList>";
  a = client_.ask(ident(0), man::dgxERROR_INFO);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.text, five);

  // All axes: the lists concatenated in entry order.
  const std::string others =
      "<DGX_Motion_ErrorList Name=\"gVAxis01\"> </DGX_Motion_ErrorList>"
      "<DGX_Motion_ErrorList Name=\"gAxis02\"> </DGX_Motion_ErrorList>";
  // The lists of the other axes appear although they are empty, so the service can count one
  // element per entry.
  EXPECT_EQ(client_.ask(0, man::dgxERROR_INFO).text, five + others);

  // A FIFO that has wrapped: the 20 newest of 27 records, newest first,
  // all acknowledged.
  for (uint16_t i = 1; i <= 27; ++i) {
    // The counter goes into the information value. Each record is acknowledged before the next is
    // written, so none is pending at the end, and 27 records in a list of 20 leave the numbers 27
    // down to 8.
    const NcErrRecord r{0, 4007, i};
    man::write_err_rec(o, &r);
    while (o->err_section->errors + o->err_section->warnings != 0) man::nc_err_rec_acknowledge(o);
  }
  a = client_.ask(ident(0), man::dgxERROR_INFO);
  ASSERT_EQ(a.status, 0);
  std::string infos;
  // Reduces the answer to pairs of information value and acknowledgement, such as "27:1", which
  // keeps the comparison independent of times and texts.
  static const std::regex kInfo("Text_Info=\"Info: ([0-9]+)\" Acknowledged=\"([01])\"");
  for (auto m = std::sregex_iterator(a.text.begin(), a.text.end(), kInfo); m != std::sregex_iterator();
       ++m) {
    infos += (*m)[1].str() + ":" + (*m)[2].str() + " ";
  }
  EXPECT_EQ(infos,
            "27:1 26:1 25:1 24:1 23:1 22:1 21:1 20:1 19:1 18:1 17:1 16:1 15:1 14:1 13:1 12:1 11:1 "
            "10:1 9:1 8:1 ");
  // A release frees the answers; the list stays readable.
  EXPECT_EQ(client_.ask(ident(0), man::dgxERROR_INFO | kRelease).status, 0);
  EXPECT_EQ(state().objects.entries[0].error_list.text, nullptr);
  // The list of all axes is kept apart from those of the single entries, so it needs its own
  // release with ident 0.
  EXPECT_EQ(client_.ask(0, man::dgxERROR_INFO | kRelease).status, 0);
  EXPECT_EQ(state().objects.error_list_all.text, nullptr);
}

// The exit function: only one the service handed over by its typed call,
// named by its address in the input text, with a non-zero argument.
std::vector<uint32_t> g_exit_calls;
// Records its argument, so the test can see both the number of calls and the value passed.
void service_exit(uint32_t argument) { g_exit_calls.push_back(argument); }
void other_service_exit(uint32_t) {}

TEST_F(DgxMotion, TheExitFunctionIsOneTheServiceHandedOverAndTheInputTextIsChecked) {
  ASSERT_EQ(DgxClient::register_exit_function(&service_exit), 0);
  // A second function is handed over after the first, and the first still has to be accepted
  // below: registering adds a function and does not replace the earlier one.
  ASSERT_EQ(DgxClient::register_exit_function(&other_service_exit), 0);
  EXPECT_EQ(DgxClient::register_exit_function(nullptr), RTK_ERR_PARAM);
  const std::string fn = hex(reinterpret_cast<const void*>(&service_exit));
  auto input = [](const std::string& attributes) {
    return "<DGX_Motion_DefineExitFunction" + attributes + " />";
  };
  const std::string text = "DGX_Motion_Action: ";
  struct Case {
    std::string input;
    uint16_t number;
    std::string text;
  };
  // Followed by the eight digits of the address, this text still has the numeric value of
  // service_exit, because the zeros in front change nothing. It is refused for its length.
  const std::string long_value = "0x" + std::string(79, '0');  // 81 characters
  // The rows follow the order of the checks: the text's length, an element at all, the element's
  // name, the function, then its argument. The address 0x10 is not zero, but it was never handed
  // over, and it gets the same error as a missing one.
  for (const Case& c : std::vector<Case>{
           {"", 32765, "Length of XML input data is zero"},
           {"no element", 32763, "No XML element in input data"},
           {"<DGX_Motion_LoadParTraceConfig ZkModName=\"a\" />", 32762,
            "The first XML element in input data is invalid"},
           {"<DGX_Motion_DefineExitFunctionX />", 32762, "The first XML element in input data is invalid"},
           {input(" PtrFunctionPar=\"5\""), 32761, "Pointer of exit function is zero or not defined"},
           {input(" PtrFunction=\"0\" PtrFunctionPar=\"5\""), 32761,
            "Pointer of exit function is zero or not defined"},
           {input(" PtrFunction=\"0x10\" PtrFunctionPar=\"5\""), 32761,
            "Pointer of exit function is zero or not defined"},
           {input(" PtrFunction=\"" + long_value + fn.substr(2) + "\" PtrFunctionPar=\"5\""), 32761,
            "Pointer of exit function is zero or not defined"},
           {input(" PtrFunction=\"" + fn + "\""), 32760,
            "Pointer of exit function arguments is zero or not defined"},
           {input(" PtrFunction=\"" + fn + "\" PtrFunctionPar=\"0\""), 32760,
            "Pointer of exit function arguments is zero or not defined"},
           {input(" PtrFunction=\"" + fn + "\" PtrFunctionPar=5"), 32760,
            "Pointer of exit function arguments is zero or not defined"},
       }) {
    SCOPED_TRACE(c.input);
    const DgxAnswer a = client_.ask_with(0, man::dgxDEFINE_EXIT_FUNCTION, c.input);
    EXPECT_EQ(a.status, -1);
    EXPECT_EQ(untimed(a.error), error_answer(c.number, text + c.text, "actionID: 0x00000001"));
    // A refused request must leave nothing behind, since the manager would call a stored function
    // when it exits.
    EXPECT_EQ(list()->web_exit_fn, nullptr);
  }
  // No input text at all, a length past the end of memory, an ident.
  DgxAnswer a = client_.ask(0, man::dgxDEFINE_EXIT_FUNCTION);
  EXPECT_EQ(untimed(a.error), error_answer(32766, text + "Pointer of XML input data is zero",
                                           "actionID: 0x00000001"));
  // Offsets 20 and 24 of the request record hold the address and length of the input text.
  // 0xFFFFFF00 + 0x200 passes the end of the 32-bit range, so the buffer is refused before
  // anything is read from it.
  moviq::put_u32le(client_.record() + 20, 0xFFFFFF00u);
  moviq::put_u32le(client_.record() + 24, 0x200);
  a = client_.ask(0, man::dgxDEFINE_EXIT_FUNCTION);
  // The record is reused by the client, so the false address and length are cleared before the
  // next request.
  moviq::put_u32le(client_.record() + 20, 0);
  moviq::put_u32le(client_.record() + 24, 0);
  EXPECT_EQ(untimed(a.error), error_answer(32764, text + "Error initializing memory buffer for XML parser",
                                           "actionID: 0x00000001"));
  EXPECT_EQ(client_.ask_with(4, man::dgxDEFINE_EXIT_FUNCTION, input("")).status, -1);

  // Decimal or hexadecimal, unknown attributes ignored; a release does nothing.
  const std::string decimal = std::to_string(moviq::address_word(reinterpret_cast<const void*>(&service_exit)));
  a = client_.ask_with(0, man::dgxDEFINE_EXIT_FUNCTION,
                       input(" Comment=\"x\" PtrFunction=\"" + decimal + "\" PtrFunctionPar=\"0x1234\""));
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.text, "");
  EXPECT_EQ(list()->web_exit_fn, reinterpret_cast<void*>(&service_exit));
  EXPECT_EQ(list()->web_exit_arg, 0x1234u);
  // The release succeeds and keeps the function stored, because this action has no answer memory
  // to free.
  EXPECT_EQ(client_.ask(0, man::dgxDEFINE_EXIT_FUNCTION | kRelease).status, 0);
  EXPECT_EQ(list()->web_exit_fn, reinterpret_cast<void*>(&service_exit));
  // The manager calls it with its argument when it exits; the next
  // controller starts with no function handed over.
  g_exit_calls.clear();
  boot_.controller().power_cycle();
  // Comparing with a list of one element proves a single call with the argument given in the
  // request.
  EXPECT_EQ(g_exit_calls, std::vector<uint32_t>{0x1234});
  EXPECT_EQ(WebSvcExitFunctionOf(moviq::address_word(reinterpret_cast<const void*>(&service_exit))),
            nullptr);
}

// The network trace saved through the web: an NC data module of type 30
// named by the clock's day-and-time key with "_h"; recording goes on.
TEST_F(DgxMotion, TheNetworkTraceIsSavedAsADataModuleNamedByTheClock) {
  // Finds the saved modules by name: ten characters, the last two "_h". The walk over the module
  // list ends when the next call gives a non-zero status.
  auto modules = [] {
    std::vector<std::string> names;
    MO_HANDLE h = 0;
    for (uint16_t s = oz_moGetFirst(&h); s == 0; s = oz_moGetNext(h, &h)) {
      const char* name = oz_moGetNameRef(h);
      if (name != nullptr && std::string(name).size() == 10 && std::string(name).substr(8) == "_h") {
        names.push_back(name);
      }
    }
    return names;
  };
  ASSERT_TRUE(modules().empty());
  // The enable byte is read before saving and compared afterwards, which shows that recording was
  // put back as it was, on or off.
  const uint8_t enabled_before = list()->trace32 != nullptr
                                     ? list()->trace32[offsetof(NetTraceHeader32, enabled)]
                                     : list()->trace16[offsetof(NetTraceHeader16, enabled)];
  const DgxAnswer a = client_.ask(0, man::dgxSAVE_NET_TRACE);
  ASSERT_EQ(a.status, 0) << a.error;
  EXPECT_EQ(a.text, "");
  const std::vector<std::string> saved = modules();
  ASSERT_EQ(saved.size(), 1u);
  // The eight digits are two each for day, hour, minute and second, so the pattern bounds the
  // first digit of each pair. The key has no month.
  EXPECT_TRUE(std::regex_match(saved[0], std::regex("[0-3][0-9][0-2][0-9][0-5][0-9][0-5][0-9]_h")))
      << saved[0];
  void* data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(MO_read(saved[0].c_str(), 0, &data, &length), 0);
  // Byte 28 is read next, so the section must be at least that long.
  ASSERT_GT(length, 29u);
  EXPECT_EQ(static_cast<const uint8_t*>(data)[28], 30);  // the network trace's module type
  EXPECT_EQ(list()->trace32 != nullptr ? list()->trace32[offsetof(NetTraceHeader32, enabled)]
                                       : list()->trace16[offsetof(NetTraceHeader16, enabled)],
            enabled_before);
  EXPECT_EQ(client_.ask(4, man::dgxSAVE_NET_TRACE).status, -1);
}

// The parameter trace through the web: start, stop and its information
// with the trace object's errors, acknowledged as they are read.
TEST_F(DgxMotion, TheParameterTraceStartsStopsAndReportsItsErrorsThroughTheWeb) {
  // This prefix has no colon, because the "not allowed" texts continue the sentence directly; the
  // ident error adds the colon itself.
  const std::string text = "DGX_Motion_Action";
  // With no configuration loaded the module name is answered as "-".
  const std::string idle = "<DGX_Motion_ParTraceInfo ZkModName=\"-\" TraceStatus=\"0\" TraceError=\"0\" />";
  EXPECT_EQ(client_.ask(0, man::dgxPAR_TRACE_INFO).text, idle);
  DgxAnswer a = client_.ask(0, man::dgxSTART_PAR_TRACE);
  EXPECT_EQ(untimed(a.error), error_answer(32744, text + " not allowed (still no Trace configuration loaded)",
                                           "actionID: 0x00000008"));
  // Actions 8, 9 and 10 start, stop and report the trace. They concern the manager as a whole, so
  // an ident other than 0 is refused.
  for (uint32_t action : {8u, 9u, 10u}) {
    char info[32];
    std::snprintf(info, sizeof info, "actionID: 0x%08X", action);
    EXPECT_EQ(untimed(client_.ask(4, action).error),
              error_answer(32759, text + ": The NC object ident must be zero for this action", info));
  }
  // A start: the diagnostics' trace object's trace is queued, to be saved
  // under a generated name at its end.
  std::snprintf(state().trace_module, sizeof state().trace_module, "%s", "TrcCfg01");
  auto* own = static_cast<NcMultiAxTraceObj*>(list()->trace_user2);
  NcObjRecord* own_record = own->head.nc_obj;
  // Set to 0 so that the -1 found after the start is known to come from the request.
  own->save_kind = 0;
  // The name now in trace_module counts as a loaded configuration, so the start passes the check
  // that gave 32744 above.
  a = client_.ask(0, man::dgxSTART_PAR_TRACE);
  ASSERT_EQ(a.status, 0) << a.error;
  EXPECT_EQ(own->save_kind, -1);
  EXPECT_EQ(own_record->cmd.command, 600);
  // The starter mark is the channel of the diagnostics' trace object plus one, which is what the
  // trace status of 1 is derived from.
  EXPECT_EQ(list()->mtrace_owner, own_record->channel + 1);
  EXPECT_EQ(client_.ask(0, man::dgxPAR_TRACE_INFO).text,
            "<DGX_Motion_ParTraceInfo ZkModName=\"TrcCfg01\" TraceStatus=\"1\" TraceError=\"0\" />");
  // The trace object's errors, each acknowledged as it is read.
  for (uint16_t number : {32260, 32261}) {
    // The errors are entered directly at the trace object's record, so they reach the answer
    // without a trace having failed.
    const NcErrRecord r{0, number, 0};
    man::write_err_rec(own_record, &r);
  }
  a = client_.ask(0, man::dgxPAR_TRACE_INFO);
  EXPECT_EQ(a.text,
            "<DGX_Motion_ParTraceInfo ZkModName=\"TrcCfg01\" TraceStatus=\"1\" TraceError=\"1\"><ErrorRecord "
            "ParID=\"0\" Number=\"32260\" Text_ParID=\"\" Text_Number=\"Trace: No valid test data point is "
            "defined\" Text_Info=\"Info: 0\" Acknowledged=\"\" Time=\"\" /><ErrorRecord ParID=\"0\" Number=\"32261\" "
            "Text_ParID=\"\" Text_Number=\"Trace trigger: Invalid data\" Text_Info=\"Info: 0\" Acknowledged=\"\" "
            "Time=\"\" /></DGX_Motion_ParTraceInfo>");
  // Reading has acknowledged both errors: none is displayed any more, and the same request below
  // answers TraceError="0" without records.
  EXPECT_EQ(own->err.displayed.error, 0);
  EXPECT_EQ(client_.ask(0, man::dgxPAR_TRACE_INFO).text,
            "<DGX_Motion_ParTraceInfo ZkModName=\"TrcCfg01\" TraceStatus=\"1\" TraceError=\"0\" />");
  // Started by the diagnostics, it is not started again; nor while the
  // application's trace runs.
  EXPECT_EQ(untimed(client_.ask(0, man::dgxSTART_PAR_TRACE).error),
            error_answer(32746, text + " not allowed (Motion Trace already started by DGX)",
                         "actionID: 0x00000008"));
  // The stop asks the running trace to stop.
  own_record->cmd.pending = 0;  // the start has been served
  // The command slot still holds the start. Its pending mark and semaphore have to be clear before
  // the stop can put command 601 there.
  own_record->cmd.semaphore = 0;
  EXPECT_EQ(client_.ask(0, man::dgxSTOP_PAR_TRACE).status, 0);
  EXPECT_EQ(list()->mtrace_stop, 1);
  EXPECT_EQ(own_record->cmd.command, 601);
  EXPECT_EQ(man::dgx_trace_status(list()), 3);
  // The mark of the application's trace object replaces that of the diagnostics, so the same start
  // request is now refused with 32745 instead of 32746.
  list()->mtrace_owner = static_cast<uint8_t>(list()->trace_obj->channel + 1);
  list()->mtrace_stop = 0;
  EXPECT_EQ(untimed(client_.ask(0, man::dgxSTART_PAR_TRACE).error),
            error_answer(32745, text + " not allowed (Motion Trace already started by application)",
                         "actionID: 0x00000008"));
  list()->mtrace_owner = 0;
  EXPECT_EQ(client_.ask(0, man::dgxPAR_TRACE_INFO | kRelease).status, 0);
  EXPECT_EQ(state().objects.trace_info.text, nullptr);
}

// A trace configuration module made from a ".mtc" text the service handed
// over: only from its buffer, with the file description inserted.
TEST_F(DgxMotion, ATraceConfigurationModuleIsMadeOnlyFromTextTheServiceHandedOver) {
  const std::string mtc =
      "<Trace>\n<Configuration Type=\"PARID\" Active=\"true\">\n</Configuration>\n</Trace>";
  // Equal content at another address shows that the address decides, not the characters.
  const std::string other = mtc;  // the same text, never handed over
  const std::string short_text = "<Trace></Trace>";
  const std::string not_trace = "<Tracer>\n<Configuration />\n</Tracer>";
  // The three texts are handed over and the copy is not. The faulty ones must be handed over too,
  // or they would fail on the address before their content is looked at.
  for (const std::string* t : {&mtc, &short_text, &not_trace}) ASSERT_EQ(DgxClient::hand_over(*t), 0);
  auto at = [](const std::string& t) { return hex(t.data()); };
  auto input = [](const std::string& attributes) {
    return "<DGX_Motion_CreateParTraceConfig" + attributes + " />";
  };
  // An empty argument leaves the attribute out altogether, which is how the rows test missing
  // attributes.
  auto attrs = [&](const std::string& file, const std::string& name, const std::string& len,
                   const std::string& address) {
    std::string a;
    if (!file.empty()) a += " FileName=\"" + file + "\"";
    if (!name.empty()) a += " ZkModName=\"" + name + "\"";
    if (!len.empty()) a += " DataLen=\"" + len + "\"";
    if (!address.empty()) a += " DataAddress=\"" + address + "\"";
    return input(a);
  };
  const std::string n = std::to_string(mtc.size());
  const std::string d = "DGX_Motion_Action: ";
  struct Case {
    std::string input;
    uint16_t number;
    std::string text;
    std::string info;
  };
  // A name of ten characters passes and the request fails on its length attribute, while eleven
  // characters are too many. A length one above the handed-over size is refused as well, so a
  // request cannot reach past the service's buffer.
  for (const Case& c : std::vector<Case>{
           {attrs("", "TrcCfg", n, at(mtc)), 32751, d + "FileName is not defined", ""},
           {attrs("f", "", n, at(mtc)), 32750, d + "ZkModName is not defined", ""},
           {attrs("f", "TrcCfg0123", "", at(mtc)), 32748, d + "DataLen is zero or defined", ""},
           {attrs("f", "TrcCfg01234", n, at(mtc)), 32749, d + "ZkModName is too long", ""},
           {attrs("f", "TrcCfg", "0", at(mtc)), 32748, d + "DataLen is zero or defined", ""},
           {attrs("f", "TrcCfg", n, ""), 32747, d + "DataAddress is zero or defined", ""},
           {attrs("f", "TrcCfg", n, at(other)), 32747, d + "DataAddress is zero or defined", ""},
           {attrs("f", "TrcCfg", std::to_string(mtc.size() + 1), at(mtc)), 32748,
            d + "DataLen is zero or defined", ""},
           {attrs("f", "TrcCfg", std::to_string(short_text.size()), at(short_text)), 32151,
            "Error initializing memory buffer for XML parser", "Info: 0"},
           {attrs("f", "TrcCfg", std::to_string(not_trace.size()), at(not_trace)), 32419,
            "MTC data: XML elements invalid or in wrong order", "Info: 0"},
       }) {
    SCOPED_TRACE(c.input);
    const DgxAnswer a = client_.ask_with(0, man::dgxCREATE_PAR_TRACE_CONFIG, c.input);
    EXPECT_EQ(a.status, -1);
    // Errors found in the request itself carry the action number as information; those found while
    // the text is processed carry "Info: 0".
    EXPECT_EQ(untimed(a.error),
              error_answer(c.number, c.text, c.info.empty() ? "actionID: 0x00000006" : c.info));
  }
  // A name of 10 characters; the file description (read from the request
  // with its entities turned back) escaped again behind the start tag.
  const DgxAnswer a =
      client_.ask_with(0, man::dgxCREATE_PAR_TRACE_CONFIG, attrs("a&amp;&lt;b", "TrcCfg0123", n, at(mtc)));
  ASSERT_EQ(a.status, 0) << a.error;
  void* data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(MO_read("TrcCfg0123", 0, &data, &length), 0);
  // Byte 28 of section 0 holds the module type, 32 for a trace configuration, and section 2 holds
  // the text.
  EXPECT_EQ(static_cast<const uint8_t*>(data)[28], 32);
  ASSERT_EQ(MO_read("TrcCfg0123", 2, &data, &length), 0);
  // strnlen keeps the read inside the section whether or not the stored text ends with a zero
  // byte.
  EXPECT_EQ(std::string(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), length)),
            "<Trace> <FileDescription Name=\"a&amp;&lt;b\" />\n<Configuration Type=\"PARID\" "
            "Active=\"true\">\n</Configuration>\n</Trace>");
  // Taken back, the text can no longer be named.
  ASSERT_EQ(DgxClient::take_back(mtc), 0);
  EXPECT_EQ(client_.ask_with(0, man::dgxCREATE_PAR_TRACE_CONFIG, attrs("f", "TrcCfg", n, at(mtc))).status,
            -1);
}

TEST(MtcCondition, BothTokenOrdersWithBlanksAndNothingElse) {
  struct Case {
    const char* text;
    int32_t event;
  };
  // The window conditions count in steps of ten, from 20 for inside to 50 for below, and ncENTRY
  // adds 4: above is 40, so with entry it is 44. Entry alone, a repeated token, two windows or
  // ncOFF with anything else have no value.
  for (const Case& c : std::vector<Case>{
           {"ncOFF", 0}, {" ncIN_WINDOW ", 20}, {"ncIN_WINDOW+ncENTRY", 24},
           {"ncENTRY+ncOUT_WINDOW", 34}, {"\tncENTRY +  ncABOVE_WINDOW ", 44},
           {"ncBELOW_WINDOW", 50}, {"ncBELOW_WINDOW+ncENTRY", 54},
           {"ncENTRY", -1}, {"ncOFF+ncENTRY", -1}, {"ncENTRY+ncOFF", -1},
           {"ncENTRY+ncENTRY", -1}, {"ncIN_WINDOW+ncOUT_WINDOW", -1},
           {"ncIN_WINDOW+ncENTRY+ncENTRY", -1}, {"ncin_window", -1}, {"", -1}, {"+", -1},
           {"ncIN_WINDOW ncENTRY", -1}}) {
    EXPECT_EQ(man::ParIDTraceTrigger_EventValue_for_ConditionText(c.text), c.event) << '"' << c.text << '"';
  }
  EXPECT_EQ(man::ParIDTraceTrigger_EventValue_for_ConditionText(nullptr), -1);
}

// A trace configuration module, made by action 6 from a text the service
// hands over, loaded by action 7 into the diagnostics' trace object; a
// faulty text or a refused load leaves the object and the remembered name
// as they were.
TEST_F(DgxMotion, ATraceConfigurationIsLoadedOnlyWhenTheWholeTextIsValid) {
  // Creates a module through action 6 and takes the text back at once. The loads that follow
  // therefore work from the module's own copy. Creation has to succeed for the faulty texts too,
  // since their contents are judged only at loading.
  auto make = [&](const std::string& name, const std::string& text) {
    EXPECT_EQ(DgxClient::hand_over(text), 0);
    const DgxAnswer a = client_.ask_with(
        0, man::dgxCREATE_PAR_TRACE_CONFIG,
        "<DGX_Motion_CreateParTraceConfig FileName=\"f\" ZkModName=\"" + name + "\" DataLen=\"" +
            std::to_string(text.size()) + "\" DataAddress=\"" + hex(text.data()) + "\" />");
    EXPECT_EQ(a.status, 0) << a.error;
    EXPECT_EQ(DgxClient::take_back(text), 0);
  };
  auto load = [&](const std::string& name) {
    return client_.ask_with(0, man::dgxLOAD_PAR_TRACE_CONFIG,
                            "<DGX_Motion_LoadParTraceConfig ZkModName=\"" + name + "\" />");
  };
  auto config = [](const std::string& sampling, const std::string& channels) {
    return "<Configuration Type=\"PARID\" Active=\"true\">\n" + sampling + "<Channels>\n" + channels +
           "</Channels>\n</Configuration>\n";
  };
  const std::string sampling = "<Sampling SamplingTime=\"0.0004\" TracingTime=\"2.5\">\n</Sampling>\n";
  auto channel = [](const std::string& traced, const std::string& object, const std::string& id) {
    return "<Channel Traced=\"" + traced + "\" NcObject=\"" + object + "\" ID=\"" + id + "\" />\n";
  };
  // The inactive configuration is skipped together with its unknown element. Type, Active and
  // Traced are compared without regard to case, and unknown attributes are passed over. Of the
  // four channels two remain: one is not traced and one has ID 0.
  const std::string good =
      "<Trace>\n<Configuration Type=\"PARID\" Active=\"false\">\n<Bogus />\n</Configuration>\n"
      "<Configuration Type=\"parid\" Active=\"TRUE\" Other=\"1\">\n"
      "<Sampling SamplingTime=\"0.0004\" Unknown=\"x\" TracingTime=\"2.5\">\n"
      "<Trigger Delay=\"0.1\" Threshold=\"3.5\" Window=\"0.25\" Condition=\" ncENTRY + ncABOVE_WINDOW \" "
      "NetTriggerDelay=\"0.002\" NcObject=\"gVAxis01\" ID=\"0x1F\" />\n</Sampling>\n<Channels>\n" +
      channel("False", "gVAxis01", "31") + channel("True", "gAxis01", "111") +
      channel("true", "gAxis02", "0") + channel("TRUE", "gAxis02", "112") +
      "</Channels>\n</Configuration>\n</Trace>";
  make("TrcCfg01", good);
  auto* own = static_cast<NcMultiAxTraceObj*>(list()->trace_user2);
  ASSERT_NE(own, nullptr);
  // The pattern differs from zero, so a byte that the load leaves alone, such as one behind the
  // last channel, is found below.
  std::memset(own->config, 0xAA, sizeof own->config);  // all of it is written
  DgxAnswer a = load("TrcCfg01");
  ASSERT_EQ(a.status, 0) << a.error;
  EXPECT_STREQ(state().trace_module, "TrcCfg01");
  const uint8_t* b = reinterpret_cast<const uint8_t*>(own);
  // Copies the four bytes at an offset from the start of the object, which avoids reading them
  // through a pointer of another type.
  auto f32 = [&](uint32_t at) {
    float v = 0;
    std::memcpy(&v, b + at, sizeof v);
    return v;
  };
  EXPECT_EQ(f32(man::ncMTRC_SAMPLE_TIME_AT), 0.0004f);
  EXPECT_EQ(f32(man::ncMTRC_REC_TIME_AT), 2.5f);
  EXPECT_EQ(f32(man::ncMTRC_DELAY_AT), 0.1f);
  EXPECT_EQ(f32(man::ncMTRC_NET_DELAY_AT), 0.002f);
  EXPECT_EQ(f32(ncTRACE_THRESHOLD_AT), 3.5f);
  EXPECT_EQ(f32(man::ncMTRC_WINDOW_AT), 0.25f);
  // 44 is above window, 40, plus entry, 4, although the text names the entry first and has blanks
  // around both words.
  EXPECT_EQ(b[man::ncMTRC_TRIGGER_EVENT_AT], 44);
  // The objects' structures, found by their deployment names.
  auto structure = [&](const std::string& name) -> uint32_t {
    // Records without an object are skipped. Names are compared by pointer and length, as
    // deployment names need not be terminated.
    for (uint32_t i = 0; i < list()->depl_count; ++i) {
      const NcDeplRecord& r = list()->depl[i];
      if (r.object != nullptr && std::string(r.name.text, r.name.length) == name) {
        return moviq::address_word(r.object->user);
      }
    }
    ADD_FAILURE() << name;
    return 0;
  };
  EXPECT_EQ(moviq::get_u32le(b + man::ncMTRC_TRIGGER_OBJ_AT), structure("gVAxis01"));
  // The ID is given as "0x1F" in the text, so hexadecimal numbers are accepted here as well.
  EXPECT_EQ(moviq::get_u16le(b + man::ncMTRC_TRIGGER_PAR_AT), 31);
  const uint8_t* points = b + man::ncMTRC_POINTS_AT;
  // A channel takes eight bytes, the address of the object's structure at 0 and the parameter ID
  // at 4. The second used channel follows directly at 8, without a gap for those left out.
  EXPECT_EQ(moviq::get_u32le(points), structure("gAxis01"));
  EXPECT_EQ(moviq::get_u16le(points + 4), 111);
  EXPECT_EQ(moviq::get_u32le(points + 8), structure("gAxis02"));
  EXPECT_EQ(moviq::get_u16le(points + 12), 112);
  // 100 channels of eight bytes make 800; the first 16 are in use and the rest has to be zero.
  for (uint32_t i = 16; i < 800; ++i) ASSERT_EQ(points[i], 0) << i;
  EXPECT_EQ(client_.ask(0, man::dgxPAR_TRACE_INFO).text,
            "<DGX_Motion_ParTraceInfo ZkModName=\"TrcCfg01\" TraceStatus=\"0\" TraceError=\"0\" />");

  std::string many;
  for (int i = 0; i < 101; ++i) many += channel("True", "gAxis01", std::to_string(i + 1));
  const std::string bad_trigger =
      "<Sampling SamplingTime=\"1\" TracingTime=\"1\">\n<Trigger Condition=\"ncIN_WINDOW\" "
      "NcObject=\"gAxis09\" ID=\"1\" />\n</Sampling>\n";
  auto trigger = [](const std::string& condition) {
    return "<Sampling SamplingTime=\"1\" TracingTime=\"1\">\n<Trigger Condition=\"" + condition +
           "\" />\n</Sampling>\n";
  };
  struct Case {
    std::string text;
    uint16_t number;
    std::string info;
  };
  // The rows go from the outer elements inwards: no active configuration, a missing Active
  // attribute, two active ones, missing or foreign elements, then trigger and channel data. The
  // last row has 101 channels and reports the limit of 100 as its information.
  const std::vector<Case> cases{
      {"<Trace>\n<Other />\n</Trace>", 32421, "Info: 0"},
      {"<Trace>\n<Configuration Type=\"PARID\" Active=\"false\" />\n</Trace>", 32421, "Info: 0"},
      {"<Trace>\n<Configuration Type=\"PARID\" />\n</Trace>", 32420, "Info: 0"},
      {"<Trace>\n" + config(sampling, "") + config(sampling, "") + "</Trace>", 32422, "Info: 0"},
      {"<Trace>\n" + config("", channel("True", "gAxis01", "1")) + "</Trace>", 32419, "Info: 0"},
      {"<Trace>\n" + config(sampling, "<Point />\n") + "</Trace>", 32419, "Info: 0"},
      {"<Trace>\n" + config("<Sampling><Start /></Sampling>\n", "") + "</Trace>", 32419, "Info: 0"},
      {"<Trace>\n" + config(bad_trigger, "") + "</Trace>", 32423, "Info: 0"},
      {"<Trace>\n" + config(trigger("ncOFF+ncENTRY"), "") + "</Trace>", 32424, "Info: 0"},
      {"<Trace>\n" + config(trigger("ncENTRY"), "") + "</Trace>", 32424, "Info: 0"},
      {"<Trace>\n" + config(sampling, channel("True", "gAxis09", "1")) + "</Trace>", 32425, "Info: 0"},
      {"<Trace>\n" + config(sampling, many) + "</Trace>", 32429, "Info: 100"},
  };
  // The snapshot holds the good configuration loaded above. Comparing with it after each refusal
  // shows that no part of a faulty text reaches the object, even when the fault comes late in it.
  std::vector<uint8_t> before(own->config, own->config + sizeof own->config);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text.substr(0, 200));
    // A name of its own for each row avoids a clash with the modules made before.
    const std::string name = "TrcBad" + std::to_string(i);
    make(name, cases[i].text);
    a = load(name);
    EXPECT_EQ(a.status, -1);
    EXPECT_NE(a.error.find("Number=\"" + std::to_string(cases[i].number) + "\""), std::string::npos)
        << a.error;
    EXPECT_NE(a.error.find("Text_Info=\"" + cases[i].info + "\""), std::string::npos) << a.error;
    EXPECT_EQ(std::vector<uint8_t>(own->config, own->config + sizeof own->config), before);
    EXPECT_STREQ(state().trace_module, "TrcCfg01");
  }
  // 100 channels are the most.
  many.erase(many.rfind("<Channel"));
  // With the last channel element cut off, 100 remain, with the IDs 1 to 100.
  make("TrcMax", "<Trace>\n" + config(sampling, many) + "</Trace>");
  a = load("TrcMax");
  ASSERT_EQ(a.status, 0) << a.error;
  // The offset of the points counts from the start of the object, so the start of config is
  // subtracted. Channel 100 begins at 8 * 99 = 792, and its parameter ID lies four bytes further.
  EXPECT_EQ(moviq::get_u16le(own->config + man::ncMTRC_POINTS_AT - man::ncMTC_CONFIG_AT + 8 * 99 + 4), 100);

  // The request: the name, a module that does not exist, the ident, the
  // diagnostics' own trace recording (not when the slot is held by the
  // application's trace).
  const std::string d = "DGX_Motion_Action: ";
  EXPECT_EQ(untimed(client_.ask_with(0, man::dgxLOAD_PAR_TRACE_CONFIG, "<DGX_Motion_LoadParTraceConfig />").error),
            error_answer(32750, d + "ZkModName is not defined", "actionID: 0x00000007"));
  EXPECT_EQ(untimed(load("TrcCfg01234").error),
            error_answer(32749, d + "ZkModName is too long", "actionID: 0x00000007"));
  a = load("TrcNone");
  EXPECT_NE(a.error.find("Number=\"32131\""), std::string::npos) << a.error;
  // A configuration module whose data section is empty.
  uint8_t info[man::ncDATMOD_INFO_SIZE] = {man::ncMTC_MODULE_TYPE};
  uint8_t* data = nullptr;
  uint32_t made = 0;
  NcErrRecord made_error{};
  ASSERT_EQ(man::ncdatmod_create(list(), info, "TrcEmpty", 0, nullptr, 0, nullptr, &data, &made,
                                 &made_error, man::ncDATMOD_ATTRIBUTE, MO_MEMTYPE_MODULE),
            0);
  a = load("TrcEmpty");
  EXPECT_NE(a.error.find("Number=\"32136\""), std::string::npos) << a.error;
  // The remembered name is still that of the last successful load.
  EXPECT_STREQ(state().trace_module, "TrcMax");
  EXPECT_EQ(client_.ask_with(4, man::dgxLOAD_PAR_TRACE_CONFIG,
                             "<DGX_Motion_LoadParTraceConfig ZkModName=\"TrcCfg01\" />")
                .status,
            -1);
  // State 2 counts as recording and blocks a load; state 21 below does not, and the load then
  // replaces the remembered name.
  own->trace_state = 2;
  a = load("TrcCfg01");
  EXPECT_NE(a.error.find("Number=\"32746\""), std::string::npos) << a.error;
  EXPECT_STREQ(state().trace_module, "TrcMax");
  own->trace_state = 21;
  EXPECT_EQ(load("TrcCfg01").status, 0);
  EXPECT_STREQ(state().trace_module, "TrcCfg01");
  own->trace_state = 0;
  EXPECT_EQ(client_.ask(0, man::dgxLOAD_PAR_TRACE_CONFIG | kRelease).status, 0);
}

}  // namespace
