// The boot loader and identity layer of a drive on a POWERLINK node, on its
// own: the boot states, requests that are malformed or come in the wrong
// order, and what it leaves to the firmware; downloads, their check before
// the burn, the burn and the installed module across resets and power.
#include "drive/node/node_boot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/ncsys_module.h"

namespace {

namespace node = drv::node;

struct Result {
  node::NodeServed served;
  uint16_t par_id;
  std::vector<uint8_t> data;
  uint16_t error() const { return data.size() >= 2 ? moviq::get_u16le(data.data()) : 0; }
};

class NodeBootTest : public ::testing::Test {
 protected:
  NodeBootTest() {
    node::NodeBootConfig c;
    c.identity.vantor_id = 5;
    c.identity.bsl = {0x1000, 0x0512, {}, 5, 1};
    c.identity.nc_sys = {0x2000, 0x5085, {}, 5, 1};
    node::node_boot_power_on(&boot_, c);
  }
  Result serve(uint16_t par_id, bool write, std::vector<uint8_t> data = {},
               uint32_t capacity = 252, uint8_t channel = 0) {
    uint8_t answer[2 + 252] = {};
    uint32_t n = 0;
    const node::NodeServed s = node::node_boot_serve(&boot_, par_id, write, data.data(),
                                                     static_cast<uint32_t>(data.size()), answer,
                                                     capacity, &n, channel);
    return {s, moviq::get_u16le(answer), std::vector<uint8_t>(answer + 2, answer + 2 + n)};
  }
  static std::vector<uint8_t> u32(uint32_t v) {
    std::vector<uint8_t> b(4);
    moviq::put_u32le(b.data(), v);
    return b;
  }
  node::NodeBoot boot_{};
};

TEST_F(NodeBootTest, TheBootStateFollowsResetAndStart) {
  EXPECT_EQ(serve(node::kParBootState, false).data, (std::vector<uint8_t>{16, 0}));
  EXPECT_EQ(serve(node::kParChangeBootState, true, {24, 0}).par_id, node::kParChangeBootState);
  EXPECT_EQ(boot_.boot_state, node::kBootStateOperating);
  serve(node::kParSwReset, true);
  EXPECT_EQ(boot_.boot_state, node::kBootStateLoader);
  // Another value than 24, or none, is refused and changes nothing.
  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{25, 0}, std::vector<uint8_t>{}}) {
    const Result r = serve(node::kParChangeBootState, true, bad);
    EXPECT_EQ(r.par_id, node::kErrAnswerParId);
    EXPECT_EQ(r.error(), node::kErrOutOfRange);
    EXPECT_EQ(boot_.boot_state, node::kBootStateLoader);
  }
  // Without an NC operating system the drive stays in its boot loader.
  boot_.config.identity.nc_sys = {};
  serve(node::kParChangeBootState, true, {24, 0});
  EXPECT_EQ(boot_.boot_state, node::kBootStateLoader);
}

TEST_F(NodeBootTest, ReadsInTheWrongOrderAreRefused) {
  const struct {
    uint16_t par_id;
    bool write;
    std::vector<uint8_t> data;
    uint16_t error;
  } cases[] = {
      {node::kParModVersion, false, {}, node::kErrReadNotOpen},  // no module opened
      {node::kParModDate, false, {}, node::kErrReadNotOpen},
      {node::kParModSection, true, u32(0), node::kErrReadNotOpen},
  };
  for (const auto& c : cases) {
    const Result r = serve(c.par_id, c.write, c.data);
    EXPECT_EQ(r.par_id, node::kErrAnswerParId) << c.par_id;
    EXPECT_EQ(r.error(), c.error) << c.par_id;
  }
  // An opened module: a section other than 0, a short value, an offset
  // past the section.
  serve(node::kParModBsl, false);
  EXPECT_EQ(serve(node::kParModSection, true, u32(1)).error(), node::kErrOutOfRange);
  EXPECT_EQ(serve(node::kParModSection, true, {0, 0}).error(), node::kErrOutOfRange);
  serve(node::kParModSection, true, u32(0));
  EXPECT_EQ(serve(node::kParReadOffset, true, u32(node::kDescriptionSize + 1)).error(),
            node::kErrOutOfRange);
  // A second block read while one is open.
  EXPECT_EQ(serve(node::kParIdentData, false).error(), node::kErrReadAlreadyOpen);
  EXPECT_EQ(serve(node::kParModNcSys, false).error(), node::kErrReadAlreadyOpen);
}

TEST_F(NodeBootTest, ALastSegmentThatDoesNotFitClosesTheUpload) {
  boot_.config.faults.ident_extra = 10;  // 38 bytes
  serve(node::kParIdentData, false);
  const Result r = serve(node::kParReadLastSegment, false, {}, 6);
  EXPECT_EQ(r.error(), node::kErrOutOfRange);
  EXPECT_EQ(boot_.upload, 0);
  // Segments of the carrier's size read it whole.
  serve(node::kParIdentData, false);
  std::vector<uint8_t> block;
  while (boot_.upload != 0) {
    const Result s = serve(node::kParReadSegment, false, {}, 6);
    block.insert(block.end(), s.data.begin(), s.data.end());
  }
  ASSERT_EQ(block.size(), 38u);
  EXPECT_EQ(block[0], 5);
  EXPECT_EQ(moviq::get_u16le(&block[8]), 0x5085);   // the NC system's entry
  EXPECT_EQ(moviq::get_u16le(&block[20]), 0x0512);  // the boot loader's
}

TEST_F(NodeBootTest, TheMotorPlateOfTheChannelIsReadInSegments) {
  std::memcpy(boot_.config.motors[1].serial, "MT0012345678A0", 14);
  std::memset(boot_.config.motors[1].order, 'Q', node::kMotorOrderChars);  // a full field
  for (uint8_t channel : {uint8_t{1}, uint8_t{0}, uint8_t{7}}) {
    SCOPED_TRACE(int(channel));
    const Result open = serve(node::kParMotorData, false, {}, 6, channel);
    EXPECT_EQ(open.par_id, node::kParMotorData);
    EXPECT_EQ(open.data, u32(48));
    // A second open while the block is being read is refused.
    EXPECT_EQ(serve(node::kParMotorData, false, {}, 6, channel).error(), node::kErrReadAlreadyOpen);
    std::vector<uint8_t> block;
    for (int s = 0; s < 8; ++s) {
      const Result r = serve(s < 7 ? node::kParReadSegment : node::kParReadLastSegment, false, {}, 6);
      block.insert(block.end(), r.data.begin(), r.data.end());
    }
    std::vector<uint8_t> want(48, 0);
    if (channel == 1) {
      std::memcpy(want.data(), "MT0012345678A0", 14);
      std::memset(want.data() + 16, 'Q', 32);
    }
    EXPECT_EQ(block, want);  // a channel without plate, or none, gives zeros
    // The block is consumed: further segments are the firmware's.
    EXPECT_EQ(serve(node::kParReadSegment, false, {}, 6).served, node::NodeServed::firmware);
  }
}

TEST_F(NodeBootTest, WhatTheLayerDoesNotServeGoesToTheFirmware) {
  for (const uint16_t par_id : {uint16_t{178}, node::kParReadSegment, node::kParReadRemaining,
                                node::kParReadAbort, uint16_t{1072}}) {
    EXPECT_EQ(serve(par_id, par_id == node::kParReadAbort || par_id == 1072).served,
              node::NodeServed::firmware)
        << par_id;
  }
  // A buffer too small for an error answer, or data missing behind a length.
  uint8_t answer[8] = {};
  uint32_t n = 0;
  EXPECT_EQ(node::node_boot_serve(&boot_, node::kParBootState, false, nullptr, 0, answer, 5, &n),
            node::NodeServed::firmware);
  EXPECT_EQ(node::node_boot_serve(&boot_, node::kParChangeBootState, true, nullptr, 2, answer, 6,
                                  &n),
            node::NodeServed::firmware);
}

// --- Downloads ---------------------------------------------------------------

namespace ncsys = moviq::ncsys;

// One module image as the controller sends it: its 'O' header (description
// at 64) and `payload` bytes behind it.
struct Image {
  uint16_t par_id = node::kParModNcSys;
  uint16_t version = 0x5086;
  uint8_t hw_type = 0x48;     // VANTOR IDs 4..8
  uint8_t hw_version = 0x03;  // hardware versions 0..3
  uint8_t type = ncsys::kTypeModule;
  uint32_t desc_at = 64;
  uint32_t payload = 700;
  int32_t length_skew = 0;  // added to the header's length
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b(ncsys::kBlockSize + payload);
    for (uint32_t i = ncsys::kBlockSize; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
    b[ncsys::kBlockType] = type;
    moviq::put_u32be(&b[ncsys::kModuleLength], static_cast<uint32_t>(b.size()) + length_skew);
    moviq::put_u32be(&b[ncsys::kDescOffset], desc_at);
    if (desc_at + ncsys::kDescSize <= ncsys::kBlockSize) {
      uint8_t* d = &b[desc_at];
      d[ncsys::kDescVersionHigh] = static_cast<uint8_t>(version >> 8);
      d[ncsys::kDescVersionLow] = static_cast<uint8_t>(version);
      for (uint32_t i = 0; i < 5; ++i) d[ncsys::kDescDate + i] = static_cast<uint8_t>(0x20 + i);
      d[ncsys::kDescHwType] = hw_type;
      moviq::put_u16be(d + ncsys::kDescParId, par_id);
      d[ncsys::kDescHwVersion] = hw_version;
    }
    return b;
  }
};

class NodeDownload : public NodeBootTest {
 protected:
  // Opens a download at `par_id` and sends `image` as the manager does:
  // 252-byte segments, the last one (below 253 bytes left) as 1071, each
  // zero-filled to 252. The errors answered, in order (0 for an answer).
  std::vector<uint16_t> send(const std::vector<uint8_t>& image, uint16_t par_id) {
    std::vector<uint16_t> errors;
    errors.push_back(serve(par_id, true, u32(static_cast<uint32_t>(image.size()))).error());
    for (size_t done = 0; done < image.size(); done += 252) {
      const size_t n = std::min<size_t>(252, image.size() - done);
      std::vector<uint8_t> seg(252, 0);
      std::copy(image.begin() + done, image.begin() + done + n, seg.begin());
      const bool last = image.size() - done <= 252;
      const Result r = serve(last ? node::kParWriteLastSegment : node::kParWriteSegment, true, seg);
      errors.push_back(r.par_id == node::kErrAnswerParId ? r.error() : 0);
    }
    return errors;
  }
  uint8_t burn_status() { return serve(node::kParBurnStatus, false).data.at(0); }
  // Burns and reads the status until it ends (at most 10 reads).
  uint8_t burn() {
    EXPECT_EQ(serve(node::kParBurn, true).par_id, node::kParBurn);
    uint8_t s = node::kBurnRunning;
    for (int i = 0; i < 10 && s == node::kBurnRunning; ++i) s = burn_status();
    return s;
  }
};

TEST_F(NodeDownload, ABurntModuleIsInstalledByTheNextResetAndKeptAcrossPower) {
  const Image image;
  const std::vector<uint8_t> bytes = image.bytes();
  EXPECT_EQ(send(bytes, node::kParModNcSys), (std::vector<uint16_t>{0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(serve(node::kParBurn, true).par_id, node::kParBurn);
  for (uint32_t i = 0; i < boot_.config.faults.burn_polls; ++i) {
    EXPECT_EQ(burn_status(), node::kBurnRunning);
  }
  EXPECT_EQ(burn_status(), node::kBurnDone);
  EXPECT_EQ(burn_status(), node::kBurnDone);  // until the drive is reset
  EXPECT_EQ(boot_.config.identity.nc_sys.version, 0x5085);
  serve(node::kParSwReset, true);
  EXPECT_EQ(burn_status(), node::kBurnIdle);
  const node::NodeSysModule& m = boot_.config.identity.nc_sys;
  EXPECT_EQ(m.version, 0x5086);
  EXPECT_EQ(m.length, bytes.size());
  EXPECT_EQ(m.date[0], 0x20);
  EXPECT_EQ(m.date[4], 0x24);
  EXPECT_EQ(m.hw_type, 0x48);
  EXPECT_EQ(m.hw_version, 0x03);
  EXPECT_EQ(boot_.config.identity.bsl.version, 0x0512);  // the other module stays
  // The module data read back name the new module; a power cycle keeps it.
  EXPECT_EQ(moviq::get_u32le(serve(node::kParModNcSys, false).data.data()), bytes.size());
  node::node_boot_power_cycle(&boot_);
  EXPECT_EQ(boot_.config.identity.nc_sys.version, 0x5086);
  // A burn that finished before the power went off is installed by it.
  Image bsl;
  bsl.par_id = node::kParModBsl;
  bsl.version = 0x0514;
  send(bsl.bytes(), node::kParModBsl);
  EXPECT_EQ(burn(), node::kBurnDone);
  node::node_boot_power_cycle(&boot_);
  EXPECT_EQ(boot_.config.identity.bsl.version, 0x0514);
  EXPECT_EQ(burn_status(), node::kBurnIdle);
}

TEST_F(NodeDownload, AnImageThatDoesNotFitTheNodeEndsItsBurnWithAnError) {
  const auto with = [](auto change) {
    Image i;
    change(i);
    return i;
  };
  const struct {
    const char* what;
    Image image;
    uint16_t written_to;
    uint8_t reason;
  } cases[] = {
      {"made for the boot loader", with([](Image& i) { i.par_id = node::kParModBsl; }),
       node::kParModNcSys, node::kBurnWrongParId},
      {"VANTOR ID outside", with([](Image& i) { i.hw_type = 0x67; }), node::kParModNcSys,
       node::kBurnWrongHardware},
      {"exactly another VANTOR ID", with([](Image& i) { i.hw_type = ncsys::kHwTypeExact; }),
       node::kParModNcSys, node::kBurnWrongHardware},
      {"hardware version outside", with([](Image& i) { i.hw_version = 0x24; }),
       node::kParModNcSys, node::kBurnWrongHardware},
      {"no 'O' header", with([](Image& i) { i.type = ncsys::kTypeContainer; }),
       node::kParModNcSys, node::kBurnNoModule},
      {"description outside its block", with([](Image& i) { i.desc_at = 479; }),
       node::kParModNcSys, node::kBurnNoModule},
      {"header length differs", with([](Image& i) { i.length_skew = 4; }), node::kParModNcSys,
       node::kBurnWrongLength},
  };
  for (const auto& c : cases) {
    node::node_boot_power_cycle(&boot_);
    EXPECT_EQ(send(c.image.bytes(), c.written_to).front(), 0) << c.what;
    EXPECT_EQ(burn(), node::kBurnError | c.reason) << c.what;
    serve(node::kParSwReset, true);
    EXPECT_EQ(boot_.config.identity.nc_sys.version, 0x5085) << c.what;
  }
  // The exact VANTOR ID of the node is taken.
  Image exact;
  exact.hw_type = ncsys::kHwTypeExact;
  std::vector<uint8_t> bytes = exact.bytes();
  bytes[64 + ncsys::kDescVantorId] = 5;
  send(bytes, node::kParModNcSys);
  EXPECT_EQ(burn(), node::kBurnDone);
  // The flash refuses, or never ends.
  boot_.config.faults.burn_fails = true;
  send(Image{}.bytes(), node::kParModNcSys);
  EXPECT_EQ(burn(), node::kBurnError | node::kBurnFailed);
  boot_.config.faults.burn_fails = false;
  boot_.config.faults.burn_never_ends = true;
  send(Image{}.bytes(), node::kParModNcSys);
  EXPECT_EQ(burn(), node::kBurnRunning);
}

TEST_F(NodeDownload, SegmentsOutOfOrderAreRefused) {
  const std::vector<uint8_t> seg(252, 1);
  // Nothing open: the segments and the abort are the firmware's, the burn
  // is refused.
  EXPECT_EQ(serve(node::kParWriteSegment, true, seg).served, node::NodeServed::firmware);
  EXPECT_EQ(serve(node::kParWriteAbort, true).served, node::NodeServed::firmware);
  EXPECT_EQ(serve(node::kParBurn, true).error(), node::kErrWriteNotOpen);
  // Lengths of 0, above the flash, or missing.
  for (const std::vector<uint8_t>& bad : {u32(0), u32(node::kDownloadMax + 1), {1, 2}}) {
    EXPECT_EQ(serve(node::kParModNcSys, true, bad).error(), node::kErrOutOfRange);
  }
  // 600 bytes: two segments and the last one.
  serve(node::kParModNcSys, true, u32(600));
  EXPECT_EQ(serve(node::kParWriteLastSegment, true, seg).error(), node::kErrWriteNotLast);
  EXPECT_EQ(serve(node::kParBurn, true).error(), node::kErrWriteNotLast);
  serve(node::kParWriteSegment, true, seg);
  serve(node::kParWriteSegment, true, seg);
  // 96 left: only a last segment, of which only 96 bytes are kept.
  EXPECT_EQ(serve(node::kParWriteSegment, true, seg).error(), node::kErrWriteAlreadyLast);
  EXPECT_EQ(serve(node::kParWriteLastSegment, true, seg).par_id, node::kParWriteLastSegment);
  EXPECT_EQ(boot_.received.size(), 600u);
  // An abort closes the download.
  EXPECT_EQ(serve(node::kParWriteAbort, true).par_id, node::kParWriteAbort);
  EXPECT_EQ(serve(node::kParWriteSegment, true, seg).served, node::NodeServed::firmware);
  // A lost segment leaves the last one unfit.
  boot_.config.faults.lost_segment = 2;
  const std::vector<uint16_t> errors = send(Image{}.bytes(), node::kParModNcSys);
  EXPECT_EQ(errors.back(), node::kErrWriteNotLast);
}

TEST_F(NodeDownload, BroadcastSegmentsAreTakenOncePerSequence) {
  const std::vector<uint8_t> bytes = Image{}.bytes();  // 1212 bytes: 4 segments and the last
  serve(node::kParModNcSys, true, u32(static_cast<uint32_t>(bytes.size())));
  uint8_t sequence = 0;
  for (size_t done = 0; done + 252 < bytes.size(); done += 252, ++sequence) {
    node::node_boot_broadcast(&boot_, sequence, node::kParWriteSegment, &bytes[done], 252);
    // A repeated frame, or a ParID other than 1070, is not taken again.
    node::node_boot_broadcast(&boot_, sequence, node::kParWriteSegment, &bytes[done], 252);
    node::node_boot_broadcast(&boot_, sequence, node::kParWriteLastSegment, &bytes[done], 252);
  }
  ASSERT_EQ(boot_.received.size(), 4u * 252);
  // When only the last segment is left, broadcasts are not taken.
  node::node_boot_broadcast(&boot_, 200, node::kParWriteSegment, &bytes[0], 252);
  std::vector<uint8_t> last(252, 0);
  std::copy(bytes.begin() + 1008, bytes.end(), last.begin());
  EXPECT_EQ(serve(node::kParWriteLastSegment, true, last).par_id, node::kParWriteLastSegment);
  EXPECT_EQ(boot_.received, bytes);
  EXPECT_EQ(burn(), node::kBurnDone);
}

}  // namespace
