// Data blocks between the manager and the drive firmware of the default
// cell's simulated drives, requested by an application program through
// NC actions on the first axis: a cam profile downloaded from the program's
// memory into a slot of the drive and read back into memory (and refused
// into a buffer that is too short), and sent in parallel segment by segment
// in the manager's cycle; the slot read into an NC data module
// (type 27) and into a file, both downloaded into other slots; the drive's
// EPROM data block read into an NC data module (type 33) and its diagnosis
// data into memory; an upload that would replace a module of another type
// or a program module refused; a parameter sequence whose final ParID
// applies it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cell_app.h"
#include "library_cell.h"
#include "moviq/byte_access.h"
#include "moviq/cam_poly_data.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/dataobj.h"
#include "oz/modstore.h"
#include "oz/vc.h"

namespace {

constexpr uint16_t kSubjDataBlock = 162;
constexpr uint16_t kSubjCam = 282;
constexpr uint16_t kSubjSequence = 565;
constexpr uint16_t kSequenceDownload = 851;  // with the final ParID 752
constexpr uint16_t kDownload = 339;
constexpr uint16_t kUpload = 338;
constexpr uint16_t kRead = 265;

// The data-block section of the axis structure.
constexpr uint32_t kDone = 224;
constexpr uint32_t kLength = 228;
constexpr uint32_t kIdent = 232;
constexpr uint32_t kDevice = 240;
constexpr uint32_t kName = 272;
constexpr uint32_t kKind = 304;
constexpr uint32_t kParId = 306;
constexpr uint32_t kIndex1Par = 308;
constexpr uint32_t kIndex1 = 310;
constexpr uint32_t kBufLength = 316;
constexpr uint32_t kBuf = 320;

class CellDataBlocks : public fixtures::LibraryCellTest {
 protected:
  // The cell's project with the library; a derived fixture adds to it.
  virtual std::vector<cfgtest::CellEdit> edits() const {
    return {{"project.cfg", "deliverable moviqman\n",
             "deliverable moviqman\ndeliverable moviq_mc\n"}};
  }
  virtual const char* store_name() const { return "cell_dbl"; }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(
        cfgtest::cell_store(store_name(), edits()), store_name(), [] {}, [this] {
          if (once_) {
            auto f = std::move(once_);
            once_ = nullptr;
            f();
          }
        }));
  }
  uint8_t* section() { return reinterpret_cast<uint8_t*>(axis_); }
  uint32_t errors() const { return axis_->err.errors; }
  // The program asks for the action; 0 or the dispatcher's answer.
  uint16_t act(uint16_t subject, uint16_t action, void* data) {
    uint16_t answer = 0xFFFF;
    once_ = [&] {
      axis_->request.data = data;
      answer = ncaction(axis_->nc_obj, subject, action);
    };
    run_until([&answer] { return answer != 0xFFFF; });
    return answer;
  }
  // A request of the section: waits for its done flag or a new error.
  bool section_request(uint16_t action) {
    section()[kDone] = 0;
    const uint32_t before = errors();
    if (act(kSubjDataBlock, action, nullptr) != 0) return false;
    return run_until([&] { return section()[kDone] != 0 || errors() != before; }, 3000000) &&
           section()[kDone] != 0;
  }
  void name(const char* n) { std::strcpy(reinterpret_cast<char*>(section() + kName), n); }
  void read_into(std::vector<uint8_t>& buffer) {
    moviq::put_u32le(section() + kBuf, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.data())));
    moviq::put_u32le(section() + kBufLength, static_cast<uint32_t>(buffer.size()));
  }

  // The program's profile of 16 polynomials into slot `index`, from its
  // memory through the object's descriptor.
  void download_profile(uint16_t index) {
    uint8_t record[40] = {};
    ASSERT_NO_FATAL_FAILURE(start_download(index, record));
    ASSERT_NO_FATAL_FAILURE(await_download(record));
  }
  // The download asked for (the action answered), and its end awaited.
  void start_download(uint16_t index, uint8_t (&record)[40]) {
    ASSERT_NO_FATAL_FAILURE(download_record(index, record));
    ASSERT_EQ(act(kSubjCam, kDownload, record), 0);
  }
  // The profile and the object's descriptor of its download into `index`.
  void download_record(uint16_t index, uint8_t (&record)[40]) {
    profile_.x_period = 3600;
    profile_.y_period = 1000;
    profile_.poly_count = 16;
    for (int i = 0; i < 16; ++i) {
      profile_.poly[i].a[0] = 62.5f * static_cast<float>(i);
      profile_.poly[i].a[1] = 62.5f / 225.0f;
      profile_.poly[i].x_end = 225.0f * static_cast<float>(i + 1);
    }
    ASSERT_GT(length_, 492u);  // three segments
    moviq::put_u32le(record + 12, length_);
    moviq::put_u32le(record + 16, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&profile_)));
    moviq::put_u16le(record + 32, index);
  }
  void await_download(const uint8_t (&record)[40]) {
    ASSERT_TRUE(run_until([&record] { return record[5] != 0 || record[6] != 0; }, 3000000));
    ASSERT_EQ(record[6], 0) << axis_->err.displayed.error;
    EXPECT_EQ(record[5], 1);
    EXPECT_EQ(moviq::get_u32le(record), length_);
  }
  void slot(uint16_t index) {
    moviq::put_u16le(section() + kParId, 500);
    moviq::put_u16le(section() + kIndex1Par, 501);
    moviq::put_u16le(section() + kIndex1, index);
  }
  // Slot `index` read into memory (a buffer 20 bytes longer than it).
  void read_slot(uint16_t index, std::vector<uint8_t>& buffer) {
    buffer.assign(length_ + 20, 0xEE);
    slot(index);
    read_into(buffer);
    ASSERT_TRUE(section_request(kRead)) << axis_->err.displayed.error;
    EXPECT_EQ(moviq::get_u32le(section() + kLength), length_);
  }

  // The NC module information bytes an upload sets in data module
  // `module`: type (0), block ParID (2, 3), index values 1 (6, 7) and 2
  // (10, 11), and byte 8.
  static std::vector<uint8_t> module_info(const char* module) {
    void* header = nullptr;
    uint32_t length = 0;
    if (MO_read(module, 0, &header, &length) != 0 || length < 40) return {};
    const auto* info = static_cast<const uint8_t*>(header) + 28;
    std::vector<uint8_t> out;
    for (int at : {0, 2, 3, 6, 7, 8, 10, 11}) out.push_back(info[at]);
    return out;
  }

  std::function<void()> once_;
  CamPolyDataN<16> profile_{};
  const uint32_t length_ = cam_poly_data_size(16);
};

TEST_F(CellDataBlocks, ACamProfileGoesIntoADriveSlotAndComesBack) {
  ASSERT_NO_FATAL_FAILURE(download_profile(3));
  // Read back from slot 3 into memory.
  std::vector<uint8_t> buffer;
  ASSERT_NO_FATAL_FAILURE(read_slot(3, buffer));
  EXPECT_EQ(std::memcmp(buffer.data(), &profile_, length_), 0);
  EXPECT_EQ(buffer[length_], 0xEE);  // nothing behind the block

  // A buffer one byte short is refused, and the drive's read is closed.
  std::vector<uint8_t> short_buffer(length_ - 1);
  read_into(short_buffer);
  EXPECT_FALSE(section_request(kRead));
  EXPECT_EQ(axis_->err.displayed.error, 32328);
  ASSERT_NO_FATAL_FAILURE(read_slot(3, buffer));
}

// A module whose network output has a class of its own (here the
// manager's) has its cam downloads sent in parallel: segment by segment in
// the manager's cycle, the drive's answers awaited there.
TEST_F(CellDataBlocks, ParallelDownloadToASimulatedDrive) {
  NcModRecord* m = axis_->nc_obj->module;
  m->own_output_class = 1;
  m->output_class = list_->man_class;
  ASSERT_NO_FATAL_FAILURE(download_profile(6));
  EXPECT_EQ(list_->cam_transfers[1], 1u);
  std::vector<uint8_t> buffer;
  ASSERT_NO_FATAL_FAILURE(read_slot(6, buffer));
  EXPECT_EQ(std::memcmp(buffer.data(), &profile_, length_), 0);
}

TEST_F(CellDataBlocks, TheProfileTravelsThroughADataModuleAndAFileIntoOtherSlots) {
  ASSERT_NO_FATAL_FAILURE(download_profile(3));
  slot(3);
  moviq::put_u16le(section() + kKind, 0);
  name("camslot3");
  ASSERT_TRUE(section_request(kUpload)) << axis_->err.displayed.error;
  uint32_t ident = 0;
  ASSERT_EQ(ncda_id(27, "camslot3", &ident), 0);
  EXPECT_EQ(moviq::get_u32le(section() + kIdent), ident);
  void* data = nullptr;
  uint32_t data_length = 0;
  uint32_t type = 0;
  ASSERT_EQ(ncda_inf(ident, &data, &data_length, &type), 0);
  EXPECT_EQ(type, 27u);
  ASSERT_EQ(data_length, length_);
  EXPECT_EQ(std::memcmp(data, &profile_, length_), 0);
  // Type, block ParID and the index value, big-endian.
  EXPECT_EQ(module_info("camslot3"), (std::vector<uint8_t>{27, 0x01, 0xF4, 0, 3, 16, 0, 0}));
  // Into a file on "C:".
  moviq::put_u16le(section() + kKind, 1);
  std::strcpy(reinterpret_cast<char*>(section() + kDevice), "C:");
  name("cam3.bin");
  ASSERT_TRUE(section_request(kUpload)) << axis_->err.displayed.error;
  EXPECT_EQ(moviq::get_u32le(section() + kLength), length_);
  EXPECT_EQ(moviq::get_u32le(section() + kIdent), 0u);

  // The module into slot 4, the file into slot 5.
  slot(4);
  moviq::put_u16le(section() + kKind, 0);
  name("camslot3");
  ASSERT_TRUE(section_request(kDownload)) << axis_->err.displayed.error;
  EXPECT_EQ(moviq::get_u32le(section() + kLength), length_);
  slot(5);
  moviq::put_u16le(section() + kKind, 1);
  name("cam3.bin");
  ASSERT_TRUE(section_request(kDownload)) << axis_->err.displayed.error;
  for (uint16_t s : {4, 5}) {
    std::vector<uint8_t> buffer;
    ASSERT_NO_FATAL_FAILURE(read_slot(s, buffer));
    EXPECT_EQ(std::memcmp(buffer.data(), &profile_, length_), 0) << s;
  }
}

TEST_F(CellDataBlocks, TheEpromBlockGoesIntoADataModuleAndTheDiagnosisIntoMemory) {
  moviq::put_u16le(section() + kParId, 10256);
  moviq::put_u16le(section() + kKind, 0);
  name("eprom1");
  ASSERT_TRUE(section_request(kUpload)) << axis_->err.displayed.error;
  const uint32_t length = moviq::get_u32le(section() + kLength);
  EXPECT_GT(length, 0u);
  uint32_t ident = 0;
  ASSERT_EQ(ncda_id(33, "eprom1", &ident), 0);
  void* data = nullptr;
  uint32_t data_length = 0;
  uint32_t type = 0;
  ASSERT_EQ(ncda_inf(ident, &data, &data_length, &type), 0);
  EXPECT_EQ(type, 33u);
  EXPECT_EQ(data_length, length);
  EXPECT_EQ(module_info("eprom1"), (std::vector<uint8_t>{33, 0x28, 0x10, 0, 0, 16, 0, 0}));

  std::vector<uint8_t> buffer(4096);
  moviq::put_u16le(section() + kParId, 1000);
  read_into(buffer);
  ASSERT_TRUE(section_request(kRead)) << axis_->err.displayed.error;
  EXPECT_GT(moviq::get_u32le(section() + kLength), 0u);
}

TEST_F(CellDataBlocks, AnUploadReplacesOnlyADataModuleOfItsOwnType) {
  moviq::put_u16le(section() + kParId, 10256);
  moviq::put_u16le(section() + kKind, 0);
  name("eprom1");
  ASSERT_TRUE(section_request(kUpload)) << axis_->err.displayed.error;
  ASSERT_TRUE(section_request(kUpload)) << axis_->err.displayed.error;  // replaces its own kind
  uint32_t ident = 0;
  ASSERT_EQ(ncda_id(33, "eprom1", &ident), 0);

  // A cam slot would go into a module of type 27: the type-33 module stays.
  slot(1);
  const uint32_t before = errors();
  EXPECT_FALSE(section_request(kUpload));
  EXPECT_EQ(errors(), before + 1);
  EXPECT_EQ(axis_->err.displayed.error, 32133);
  EXPECT_EQ(axis_->err.displayed.info, 27u * 256 + 33);
  EXPECT_EQ(ncda_id(33, "eprom1", &ident), 0);
  EXPECT_NE(ncda_id(27, "eprom1", &ident), 0);

  // The name of the library's program module is no data module's.
  name("moviq_mc");
  EXPECT_FALSE(section_request(kUpload));
  EXPECT_EQ(errors(), before + 2);
  EXPECT_NE(ncda_id(27, "moviq_mc", &ident), 0);
}

TEST_F(CellDataBlocks, AParameterSequenceGoesDownAndItsFinalParIdAppliesIt) {
  // Format 2 entries {u16 ParID, u16 spare, 8-byte value}.
  uint8_t entries[12] = {};
  const float velocity = 23456.0f;
  moviq::put_u16le(entries, 161);
  std::memcpy(entries + 4, &velocity, sizeof velocity);
  uint8_t record[40] = {};
  moviq::put_u32le(record + 12, sizeof entries);
  moviq::put_u32le(record + 16, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entries)));
  moviq::put_u16le(record + 32, 2);
  moviq::put_u16le(record + 36, 2);
  ASSERT_EQ(act(kSubjSequence, kSequenceDownload, record), 0);
  ASSERT_TRUE(run_until([&record] { return record[5] != 0 || record[6] != 0; }, 3000000));
  ASSERT_EQ(record[6], 0) << axis_->err.displayed.error;
  EXPECT_EQ(moviq::get_u32le(record), 6u);  // one entry sent
  controller_->run_for(50000);
  const uint32_t w = fixtures::read_drive_par_id(
      axis_, 161, [this](std::function<void()> f) { once_ = std::move(f); },
      [this](const std::function<bool()>& done) { return run_until(done); });
  float applied = 0.0f;
  std::memcpy(&applied, &w, sizeof applied);
  EXPECT_EQ(applied, velocity);
}

// The cell with a drive on a POWERLINK node (node 3 of a 400 µs interface,
// its own firmware behind its boot loader) and parallel cam transfer
// configured: the cam transfer task installs, and a download to the
// POWERLINK drive runs in it beside one to a simulated drive in the
// manager's cycle.
class PlkCellDataBlocks : public CellDataBlocks {
 protected:
  std::vector<cfgtest::CellEdit> edits() const override {
    std::vector<cfgtest::CellEdit> e = CellDataBlocks::edits();
    e.push_back({"moviqmap.xml", "</NcDeployment>",
                 "  <NcObject Type=\"ncAXIS\" Name=\"gAxis03\" InterfaceType=\"Powerlink\" "
                 "InterfaceName=\"IF1\" NodeNumber=\"3\" Channel=\"1\" "
                 "InitParameterModule=\"ipax\"/>\n</NcDeployment>"});
    e.push_back({"nc_config.xml", "ManagerTaskClass=\"1\"",
                 "ManagerTaskClass=\"1\" ParallelCamTransfer=\"1\""});
    e.push_back({"project.cfg", "simulation-mark 3", "simulation-mark 0"});
    e.push_back({"project.cfg", "taskclass 3 cycle 10ms\n",
                 "taskclass 3 cycle 10ms\npowerlink IF1 bus 1 cycle 400us\n"
                 "plk-node IF1 3 input 76 output 32 device moviqnode.so vantor 4 hw 2 "
                 "ncsys 0x5085\n"});
    return e;
  }
  const char* store_name() const override { return "cell_dbl_plk"; }
};

TEST_F(PlkCellDataBlocks, ParallelDownloadsToAPowerlinkAndASimulatedDriveRunSideBySide) {
  EXPECT_NE(list_->cam_task.ident, 0u);
  MOVIQAXIS_typ* sim = axis_;
  MOVIQAXIS_typ* plk = disabled_axis("gAxis03");
  ASSERT_NE(plk, nullptr);
  uint8_t to_sim[40] = {};
  uint8_t to_plk[40] = {};
  ASSERT_NO_FATAL_FAILURE(download_record(6, to_sim));
  ASSERT_NO_FATAL_FAILURE(download_record(6, to_plk));
  // Both asked for in one cycle of the program; they run at the same time,
  // the simulated drive's in the manager's cycle, the POWERLINK drive's in
  // the cam transfer task.
  uint16_t answers[2] = {0xFFFF, 0xFFFF};
  once_ = [&] {
    sim->request.data = to_sim;
    answers[0] = ncaction(sim->nc_obj, kSubjCam, kDownload);
    plk->request.data = to_plk;
    answers[1] = ncaction(plk->nc_obj, kSubjCam, kDownload);
  };
  ASSERT_TRUE(run_until([&answers] { return answers[1] != 0xFFFF; }));
  EXPECT_EQ(answers[0], 0);
  EXPECT_EQ(answers[1], 0);
  auto ended = [](const uint8_t (&r)[40]) { return r[5] != 0 || r[6] != 0; };
  bool side_by_side = false;  // the task's download ran while the other was unfinished
  ASSERT_TRUE(run_until(
      [&] {
        side_by_side = side_by_side || ((plk->nc_obj->module->cam_parallel & 0x80) != 0 &&
                                        list_->cam_parallel_count == 1 && !ended(to_sim));
        return ended(to_sim) && ended(to_plk);
      },
      3000000));
  EXPECT_TRUE(side_by_side);
  EXPECT_EQ(to_sim[6], 0);
  EXPECT_EQ(to_plk[6], 0) << plk->err.displayed.error;
  EXPECT_EQ(list_->cam_transfers[0], 1u);  // in the cam transfer task
  EXPECT_EQ(list_->cam_transfers[1], 1u);  // in the manager's cycle
  for (MOVIQAXIS_typ* a : {sim, plk}) {
    axis_ = a;
    std::vector<uint8_t> buffer;
    ASSERT_NO_FATAL_FAILURE(read_slot(6, buffer));
    EXPECT_EQ(std::memcmp(buffer.data(), &profile_, length_), 0) << a->nc_obj->module->node;
  }
}

}  // namespace
