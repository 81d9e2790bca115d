// The device module of drives on POWERLINK nodes (moviqnode.so): the
// virtual controller calls its one entry for every plk-node line that names
// it, and it makes the node's drive from the rest of the line:
//   firmware <file.so>   the drive firmware, loaded once more for the node
//                        (default moviqsim.so)
//   channels <n>         drive channels 1..3 (default: as many as the VANTOR
//                        ID has, 1 up to 4, 2 up to 11, else 3)
//   cycle <us>           the firmware's cycle time (default 400)
//   simulation <n>       the firmware's simulation mode once its operating
//                        system runs: 1 standard (default), 2 complete
//   vantor <n>           VANTOR ID (default 4); hw <n> hardware version
//   bsl <version>        the boot loader's version (default 0x0512)
//   ncsys <version>      the NC operating system's version, 0: none
//                        (default 0x5082)
//   no-ident             ParID 1438 unknown; no-section: ParID 1013 unknown
//   ident-extra <n>      bytes the identification block carries behind its 28
// and faults of its downloads on purpose:
//   burn-fails           every burn ends with an error
//   burn-never-ends      every burn keeps running
//   lost-segment <n>     this segment (1 the first) is answered but not kept
//   burn-polls <n>       reads of ParID 1054 that a burn takes (default 3)
// and the hardware its firmware reports (default: the firmware's own):
//   power-stage <model>  the power stage's model in the firmware's table
//                        (a node whose firmware lacks it runs no firmware)
//   power-stages <n>     the drive's number of power stages, 1..3
//   power-stage-kind <k> the first power stage's kind, 0..2 (0 and 2
//                        measure their output power; default 1)
//   product-code <n>     the controller board's product code, 1..9999
//   serial <n>           its serial number, 1..9999999
//   order <text>         its order text, up to 32 characters
//   card <slot> <product-code> <serial>
//                        the plug-in card in slot 0..3: its product code
//                        1..9999 and serial number 1..9999999
//   motor <channel> <serial> <order>
//                        the type plate of the motor on channel 0..2: its
//                        serial text (up to 16 characters) and order text
//                        (up to 32)
// Numbers are decimal or 0x hexadecimal.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "drive/node/plk_drive_node.h"
#include "oz/plk.h"

namespace {

namespace node = drv::node;

constexpr const char* kFirmwareStart = "moviq_node_start";

bool number(const std::string& word, uint32_t max, uint32_t* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(word.c_str(), &end, 0);
  if (end == nullptr || *end != '\0' || v > max) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// A card's product code and serial number, both non-zero and in range.
bool card(const std::string& code, const std::string& serial, drv::KpdNodeCard* out) {
  uint32_t c = 0;
  uint32_t n = 0;
  if (!number(code, drv::kNodeProductCodeMax, &c) || c == 0 ||
      !number(serial, drv::kNodeSerialNumberMax, &n) || n == 0) {
    return false;
  }
  out->product_code = static_cast<uint16_t>(c);
  out->serial_number = n;
  return true;
}

std::vector<std::string> words_of(const char* text) {
  std::vector<std::string> out;
  std::string w;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p == ' ' || *p == '\t') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += *p;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

bool parse(const std::vector<std::string>& w, node::PlkNodeConfig* c, std::string* firmware,
           std::string* error) {

  c->boot.identity.vantor_id = 4;
  c->boot.identity.bsl = {0x8000, 0x0512, {0x27, 1, 1, 0, 0, 0}, 4, 0};
  c->boot.identity.nc_sys = {0x40000, 0x5082, {0x27, 1, 1, 0, 0, 0}, 4, 0};
  bool channels_given = false;
  for (size_t i = 0; i < w.size(); ++i) {
    const bool has = i + 1 < w.size();
    uint32_t v = 0;
    const std::string& k = w[i];
    if (k == "no-ident") {
      c->boot.faults.no_ident_data = true;
    } else if (k == "no-section") {
      c->boot.faults.no_section = true;
    } else if (k == "burn-fails") {
      c->boot.faults.burn_fails = true;
    } else if (k == "burn-never-ends") {
      c->boot.faults.burn_never_ends = true;
    } else if (k == "lost-segment" && has && number(w[i + 1], 1000000, &v) && v > 0) {
      c->boot.faults.lost_segment = v;
      ++i;
    } else if (k == "burn-polls" && has && number(w[i + 1], 1000000, &v)) {
      c->boot.faults.burn_polls = v;
      ++i;
    } else if (k == "firmware" && has) {
      *firmware = w[++i];
    } else if (k == "channels" && has && number(w[i + 1], node::kNodeChannelsMax, &v) && v > 0) {
      c->channels = static_cast<uint8_t>(v);
      channels_given = true;
      ++i;
    } else if (k == "cycle" && has && number(w[i + 1], 1000000, &v) && v > 0) {
      c->cycle_us = v;
      ++i;
    } else if (k == "simulation" && has && number(w[i + 1], 2, &v) && v > 0) {
      c->simulation = static_cast<uint16_t>(v);
      ++i;
    } else if (k == "vantor" && has && number(w[i + 1], 255, &v)) {
      c->boot.identity.vantor_id = static_cast<uint8_t>(v);
      c->boot.identity.bsl.hw_type = c->boot.identity.nc_sys.hw_type = static_cast<uint8_t>(v);
      ++i;
    } else if (k == "hw" && has && number(w[i + 1], 255, &v)) {
      c->boot.identity.hw_version = static_cast<uint8_t>(v);
      c->boot.identity.bsl.hw_version = c->boot.identity.nc_sys.hw_version = static_cast<uint8_t>(v);
      ++i;
    } else if (k == "bsl" && has && number(w[i + 1], 0xFFFF, &v) && v > 0) {
      c->boot.identity.bsl.version = static_cast<uint16_t>(v);
      ++i;
    } else if (k == "ncsys" && has && number(w[i + 1], 0xFFFF, &v)) {
      c->boot.identity.nc_sys.version = static_cast<uint16_t>(v);
      if (v == 0) c->boot.identity.nc_sys = {};
      ++i;
    } else if (k == "power-stage" && has && number(w[i + 1], 0xFFFF, &v) && v > 0) {
      c->hardware.power_stage_model = static_cast<uint16_t>(v);
      ++i;
    } else if (k == "power-stages" && has && number(w[i + 1], drv::kNodePowerStagesMax, &v) &&
               v > 0) {
      c->hardware.power_stages = static_cast<uint8_t>(v);
      ++i;
    } else if (k == "power-stage-kind" && has &&
               number(w[i + 1], drv::kNodePowerStageKindMax, &v)) {
      c->hardware.power_stage_kind_given = 1;
      c->hardware.power_stage_kind = static_cast<uint8_t>(v);
      ++i;
    } else if (k == "product-code" && has && number(w[i + 1], drv::kNodeProductCodeMax, &v) &&
               v > 0) {
      c->hardware.product_code = static_cast<uint16_t>(v);
      ++i;
    } else if (k == "serial" && has && number(w[i + 1], drv::kNodeSerialNumberMax, &v) && v > 0) {
      c->hardware.serial_number = v;
      ++i;
    } else if (k == "order" && has && w[i + 1].size() <= sizeof c->hardware.order_text) {
      const std::string& text = w[++i];
      std::memcpy(c->hardware.order_text, text.data(), text.size());
    } else if (k == "card" && i + 3 < w.size() && number(w[i + 1], drv::kNodeCardSlots - 1, &v) &&
               card(w[i + 2], w[i + 3], &c->hardware.cards[v])) {
      i += 3;
    } else if (k == "motor" && i + 3 < w.size() && number(w[i + 1], node::kMotorPlates - 1, &v) &&
               w[i + 2].size() <= node::kMotorSerialChars && w[i + 3].size() <= node::kMotorOrderChars) {
      node::NodeMotorPlate& plate = c->boot.motors[v];
      plate = node::NodeMotorPlate{};
      std::memcpy(plate.serial, w[i + 2].data(), w[i + 2].size());
      std::memcpy(plate.order, w[i + 3].data(), w[i + 3].size());
      i += 3;
    } else if (k == "ident-extra" && has && number(w[i + 1], node::kIdentBlockMax, &v)) {
      c->boot.faults.ident_extra = v;
      ++i;
    } else {
      *error = "device: '" + k + "' is not understood (or its value is out of range)";
      return false;
    }
  }
  if (!channels_given) {
    const uint8_t id = c->boot.identity.vantor_id;
    c->channels = id <= 4 ? 1 : id <= 11 ? 2 : 3;
  }
  return true;
}

// The node's frames where the stack's PDO mapping places them.
bool take_pdo(const oz::PlkDeviceHost* host, node::PlkNodeConfig* c, std::string* error) {
  if (host->pdo_count == 0) return true;
  c->pdo_mapped = true;
  for (uint32_t i = 0; i < host->pdo_count; ++i) {
    const oz::PlkPdoEntry& e = host->pdo[i];
    const bool to = e.object == plkPDO_OBJ_TO_DRV;
    const uint8_t parts = to ? plkTO_DRV_PARTS : plkFR_DRV_PARTS;
    if ((!to && e.object != plkPDO_OBJ_FR_DRV) || e.sub_index == 0 ||
        e.sub_index > parts * node::kNodeChannelsMax || e.bit_offset % 8 != 0 || e.bits % 8 != 0) {
      *error = "device: a PDO entry that is no frame part of a drive channel";
      return false;
    }
    const uint8_t channel = static_cast<uint8_t>((e.sub_index - 1) / parts);
    const uint8_t part = static_cast<uint8_t>((e.sub_index - 1) % parts);
    const node::NodeImagePart p{static_cast<uint16_t>(e.bit_offset / 8),
                                static_cast<uint16_t>(e.bits / 8)};
    (to ? c->to_drv[channel][part] : c->fr_drv[channel][part]) = p;
  }
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool moviq_plk_device_make(
    const oz::PlkDeviceHost* host, uint32_t bus, uint32_t node_number, const char* arguments,
    oz::PlkDevice* device, std::string* error) {
  if (host == nullptr || host->load_copy == nullptr || device == nullptr || error == nullptr) {
    return false;
  }
  node::PlkNodeConfig config;
  config.bus = bus;
  config.node = node_number;
  std::string firmware = "moviqsim.so";
  if (!parse(words_of(arguments), &config, &firmware, error) || !take_pdo(host, &config, error)) {
    return false;
  }
  // The flash the node's drive kept through the controller's power cycle.
  if (host->kept != nullptr) plk_node_flash_restore(&config, host->kept, host->kept_length);
  node::PlkNodeFirmware fw;
  fw.start = reinterpret_cast<drv::KpdNodeStartFct>(host->load_copy(firmware.c_str(), kFirmwareStart, error));
  if (fw.start == nullptr) return false;
  auto* n = new (std::nothrow) node::PlkDriveNode;
  if (n == nullptr || !node::plk_node_init(n, config, fw)) {
    delete n;
    *error = "device: the node cannot be set up";
    return false;
  }
  *device = node::plk_node_device(n);
  device->release = [](void* c) { delete static_cast<node::PlkDriveNode*>(c); };
  return true;
}
