// A small NcList for tests (see nc_list_fixture.h).
#include "nc_list_fixture.h"

#include <cstring>

#include "moviq/nc_constants.h"

namespace fixtures {

namespace {
constexpr uint32_t kDeplCapacity = 64;
constexpr uint16_t kAxisDataSize = 228;
constexpr uint16_t kModuleObjDataSize = 4;
constexpr uint16_t kModuleObjSize = 424;
}  // namespace

NcListFixture::NcListFixture(const std::vector<FixtureModule>& modules, uint16_t man_version)
    : list_(std::make_unique<NcList>()),
      modules_(modules.size()),
      objects_(9 * modules.size()),
      axes_(6 * modules.size()),
      module_objs_(3 * modules.size()) {
  depl_.reserve(kDeplCapacity);
  NcList& l = *list_;
  l.revision = 2;
  l.man_version = man_version;
  l.module_count = static_cast<uint16_t>(modules.size());
  l.object_count = static_cast<uint16_t>(9 * modules.size() + 1);
  l.first_module = modules_.empty() ? nullptr : &modules_[0];
  l.first_object = objects_.empty() ? nullptr : &objects_[0];
  for (size_t m = 0; m < modules.size(); ++m) {
    NcModRecord& r = modules_[m];
    r.if_code = modules[m].if_code;
    r.node = modules[m].node;
    r.if_index = modules[m].if_index;
    r.obj_count = 9;
    r.nc_list = &l;
    r.first_object = &objects_[9 * m];
    r.next = m + 1 < modules.size() ? &modules_[m + 1] : nullptr;
    for (uint16_t c = 0; c < 3; ++c) {
      r.channels[c].active = 1;
      r.channels[c].channel8 = c;
      r.channels[c].channel10 = c;
    }
    for (uint16_t i = 0; i < 9; ++i) {
      NcObjRecord& o = objects_[9 * m + i];
      const uint16_t channel = i % 3;
      o.self = &o;
      o.owner = 0x80;
      o.module = &r;
      o.next = (9 * m + i + 1 < objects_.size()) ? &objects_[9 * m + i + 1] : nullptr;
      o.channel = channel;
      o.index = i;
      o.err_fifo.header = NcFifo{0, 12, 12, sizeof(NcErrFifo), sizeof(NcErrFifoEntry), {}};
      if (i < 6) {
        MOVIQAXIS_typ& a = axes_[6 * m + i];
        a.nc_obj = &o;
        a.size = ncAXIS_STRUCT_SIZE;
        o.type = i < 3 ? ncAXIS : ncV_AXIS;
        o.user = &a;
        o.user_size = ncAXIS_STRUCT_SIZE;
        o.data_size = kAxisDataSize;
        o.err_section = &a.err;
        o.init_par_request = &a.init_par_request;
        o.channel_mask = i < 3 ? 128 : 64;
        o.partner = static_cast<uint16_t>(i < 3 ? i + 3 : i - 3);
      } else {
        ModuleObjUser& u = module_objs_[3 * m + (i - 6)];
        o.type = ncMODULE;
        o.user = &u;
        o.user_size = kModuleObjSize;
        o.data_size = kModuleObjDataSize;
        o.err_section = &u.err;
      }
    }
  }
}

NcListFixture::~NcListFixture() = default;

NcObjRecord* NcListFixture::object(size_t module, uint16_t type, uint16_t channel) {
  const size_t base = type == ncAXIS ? 0 : type == ncV_AXIS ? 3 : 6;
  return &objects_[9 * module + base + channel];
}

MOVIQAXIS_typ* NcListFixture::axis(size_t module, uint16_t type, uint16_t channel) {
  return static_cast<MOVIQAXIS_typ*>(object(module, type, channel)->user);
}

NcDeplRecord* NcListFixture::add_depl(NcObjRecord* object, const std::string& init_module) {
  if (depl_.size() == kDeplCapacity) return nullptr;  // the records must not move
  NcDeplRecord r{};
  r.if_type = static_cast<uint16_t>(object->module->if_code - 0x8000);
  r.if_index = object->module->if_index;
  r.node = object->module->node;
  r.obj_type = object->type;
  r.channel = object->channel;
  r.owner = 128;
  r.object = object;
  r.init_par_module = {nullptr, 0xFFFF};
  if (!init_module.empty()) {
    const std::string& text = texts_.emplace_back(init_module);
    r.init_par_module = {text.data(), static_cast<uint32_t>(text.size())};
  }
  depl_.push_back(r);
  object->depl = &depl_.back();
  object->mapped = 1;
  list_->depl = depl_.data();
  list_->depl_count = static_cast<uint32_t>(depl_.size());
  return &depl_.back();
}

std::vector<NcErrRecord> error_list(const NcObjRecord* object) {
  std::vector<NcErrRecord> out;
  const NcErrSection* s = object->err_section;
  if (s == nullptr || (s->errors == 0 && s->warnings == 0 && s->fb_errors == 0)) return out;
  out.push_back(s->displayed);
  const NcFifo& h = object->err_fifo.header;
  uint16_t rd = h.rd_offset;
  bool full = (h.state & ncFIFO_FULL) != 0;
  while (h.entry_size != 0 && (rd != h.wr_offset || full)) {
    full = false;
    out.push_back(object->err_fifo.entries[(rd - 12) / h.entry_size].record);
    rd = static_cast<uint16_t>(rd + h.entry_size);
    if (rd >= h.end_offset) rd = 12;
  }
  return out;
}

}  // namespace fixtures
