// The network cycle's step per network cycle (input copy, the channels'
// pipelines, output copy) with 64 channels idle and with all of them
// sending a format-255 list, and the same list sent the ordinary way by the
// manager's cycle, one request and one answer per entry.
//
// Target: idle, the step costs under 1 % of a 400 µs cycle (4 µs) on one
// core. Sending, compare the time per entry of both ways.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cyc_par_channel.h"
#include "moviq/nc_constants.h"
#include "moviq/par_list.h"
#include "moviq/plk_frames.h"
#include "nc_command.h"
#include "nc_list_fixture.h"
#include "net_if.h"
#include "netcyc.h"
#include "netcyc_task.h"
#include "scripted_drive.h"

namespace {

constexpr uint32_t kChannels = 64;
constexpr uint32_t kModules = (kChannels + ncMOD_CHANNELS - 1) / ncMOD_CHANNELS;
constexpr uint32_t kEntries = 100;
constexpr uint32_t kInput = plkFR_DRV_STRIDE * ncMOD_CHANNELS;
constexpr uint32_t kOutput = plkTO_DRV_STRIDE * ncMOD_CHANNELS;

// 22 POWERLINK modules on one interface, 64 channels in the network cycle
// of the I/O-scheduler task, each node with its images in the basic layout.
struct Cell {
  std::unique_ptr<fixtures::NcListFixture> fx;
  std::vector<std::vector<uint8_t>> inputs, outputs;
  std::vector<ParListEntry> entries;
  std::vector<ParShadow> shadows;
  uint64_t finished = 0;  // entries confirmed by the lists that have ended

  Cell() {
    std::vector<fixtures::FixtureModule> modules(kModules);
    for (uint32_t i = 0; i < kModules; ++i) modules[i].node = static_cast<uint8_t>(i + 1);
    fx = std::make_unique<fixtures::NcListFixture>(modules);
    NcList* list = fx->list();
    list->net_flags = man::ncNET_FLAG_NETCYC;
    list->sios_tick = 400;
    inputs.assign(kModules, std::vector<uint8_t>(kInput));
    outputs.assign(kModules, std::vector<uint8_t>(kOutput));
    for (uint32_t i = 0; i < kModules; ++i) {
      NcModRecord* m = fx->module(i);
      man::NcModNetIf& net = man::net_if(m);
      net.netcyc_on = 1;
      net.netcyc_spacing = 1;
      net.netcyc_timeout = 50;
      *m->netcyc_images = {inputs[i].data(), kInput, outputs[i].data(), kOutput};
      for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
        if (i * ncMOD_CHANNELS + c >= kChannels) continue;
        m->netcyc[c].enabled = 1;
        for (uint8_t k = 0; k < plkTO_DRV_PARTS; ++k) {
          net.chan[c].q[k] = {plk_basic_to_drv_offset(c, k), plkTO_DRV_PART_SIZE[k]};
        }
        for (uint8_t k = 0; k < plkFR_DRV_PARTS; ++k) {
          net.chan[c].i[k] = {plk_basic_fr_drv_offset(c, k), plkFR_DRV_PART_SIZE[k]};
        }
      }
    }
    entries.assign(kEntries, ParListEntry{});
    shadows.assign(kEntries, ParShadow{});
    for (uint32_t i = 0; i < kEntries; ++i) {
      entries[i].par_id = static_cast<uint16_t>(100 + i);
      entries[i].value[0] = static_cast<uint8_t>(i);
      entries[i].shadow = &shadows[i];
      entries[i].length = 4;
    }
  }

  // Every channel without a list starts one.
  void start_lists() {
    auto* first = reinterpret_cast<uint8_t*>(entries.data());
    for (uint32_t i = 0; i < kModules; ++i) {
      NcModRecord* m = fx->module(i);
      for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
        if (m->netcyc[c].enabled != 0 && m->netcyc[c].active == 0) {
          finished += m->netcyc[c].confirmed;
          man::NcNetCyc_StartList(m, c, nullptr, first, first + 20 * (kEntries - 1),
                                  ncPARLIST_F_SHADOW, 0);
        }
      }
    }
  }

  // The drives answer each request of the output image in their input image.
  void drives_answer() {
    for (uint32_t i = 0; i < kModules; ++i) {
      for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
        const uint8_t* q = outputs[i].data() + plk_basic_to_drv_offset(c, 0);
        uint8_t* a = inputs[i].data() + plk_basic_fr_drv_offset(c, 0);
        std::memcpy(a, q, 12);
      }
    }
  }

  // One step of the network-cycle task.
  void step() {
    NcList* list = fx->list();
    man::NcNetCyc_SIOS_CopyInput(list);
    man::NcNetCyc_Global_Funct(list, 0);
    man::NcNetCyc_SIOS_CopyOutput(list);
  }

  uint64_t confirmed() const {
    uint64_t n = finished;
    for (uint32_t i = 0; i < kModules; ++i) {
      for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) n += fx->module(i)->netcyc[c].confirmed;
    }
    return n;
  }
};

void BM_NetCycStepIdle(benchmark::State& state) {
  Cell cell;
  for (auto _ : state) cell.step();
}
BENCHMARK(BM_NetCycStepIdle);

void BM_NetCycStepAllSending(benchmark::State& state) {
  Cell cell;
  for (auto _ : state) {
    cell.start_lists();
    cell.drives_answer();
    cell.step();
  }
  state.counters["time/entry"] =
      benchmark::Counter(static_cast<double>(cell.confirmed()), benchmark::Counter::kIsRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_NetCycStepAllSending);

// The same list on one channel through the manager's command 406: each entry
// is one manager cycle with its request and one with its answer.
void BM_ManagerCycleList(benchmark::State& state) {
  fixtures::NcListFixture fx({fixtures::FixtureModule{}});
  fixtures::ScriptedDrive drive;
  NcModRecord* m = fx.module(0);
  m->cycle_time_us = 2000;
  m->acyc.cyc_timeout = 4;
  auto list = std::make_unique<ParList>();
  std::vector<ParShadow> shadows(kEntries);
  std::memset(list.get(), 0, sizeof(ParList));
  list->first_entry = list->entries;
  list->format = ncPARLIST_F_SHADOW;
  list->length = 20 * kEntries;
  for (uint32_t i = 0; i < kEntries; ++i) {
    list->entries[i].par_id = static_cast<uint16_t>(100 + i);
    list->entries[i].shadow = &shadows[i];
    list->entries[i].length = 4;
  }
  NcObjRecord* o = fx.object(0, ncAXIS, 0);
  MOVIQAXIS_typ* axis = fx.axis(0, ncAXIS, 0);
  uint64_t entries = 0;
  for (auto _ : state) {
    axis->request.data = list.get();
    std::memcpy(o->request_copy, &axis->request, sizeof(NcRequestRecord));
    fixtures::queue_command(o, man::ncCMD_PAR_LIST_INIT, 512);
    for (uint8_t more = 1; more != 0;) {
      ++fx.list()->cycle_counter;
      more = man::command_execute(m, o);
    }
    entries += list->transferred;
    drive.clear_sent();
  }
  state.counters["time/entry"] =
      benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ManagerCycleList);

}  // namespace
