/*
 * Plays the drive's side of the cyclic parameter channel with scripted answers. While an instance
 * lives it is registered as the node server, and each call of the server first takes a new request
 * from the channel's frame, then answers it if asked to. A pending entry per module and channel
 * links the two steps, and the toggle tells a new request from one already taken.
 */
#include "scripted_drive.h"

#include <cstring>

namespace fixtures {

ScriptedDrive::ScriptedDrive() {
  server_ = {&ScriptedDrive::serve, this};
  man::cyc_par_set_node_server(&server_);
}

ScriptedDrive::~ScriptedDrive() { man::cyc_par_set_node_server(nullptr); }

std::vector<uint16_t> ScriptedDrive::sent_par_ids() const {
  std::vector<uint16_t> ids;
  for (const SentRequest& r : sent_) ids.push_back(r.par_id);
  return ids;
}

void ScriptedDrive::serve(void* context, NcModRecord* module, uint8_t channel,
                          uint8_t answer_check) {
  auto* self = static_cast<ScriptedDrive*>(context);
  const NcChanFrames& f = module->frames[channel];
  auto it = self->pending_.find({module, channel});
  const bool known = it != self->pending_.end() && it->second.toggle == f.to_drv.toggle;
  // A request is new when its toggle is not yet echoed and not already pending; without the second
  // test a delayed request would be recorded again on each call.
  if (f.to_drv.toggle != f.fr_drv.toggle_echo && !known) self->take_request(module, channel);
  if (answer_check != 0) self->answer(module, channel);
}

void ScriptedDrive::take_request(NcModRecord* module, uint8_t channel) {
  const CycFrameToDrv& to = module->frames[channel].to_drv;
  const uint8_t length = module->channels[channel].cyc_request.length;
  sent_.push_back({channel, to.par_id, static_cast<uint8_t>(to.command & 1),
                   std::vector<uint8_t>(to.data, to.data + (length < 6 ? length : 6))});
  DriveAnswer a = DriveAnswer::echo();
  // An answer scripted for the ParID goes first and stays for later requests; the queue is used up
  // one by one, and the echo is the fallback.
  if (auto it = by_par_id_.find(to.par_id); it != by_par_id_.end()) {
    a = it->second;
  } else if (!next_.empty()) {
    a = next_.front();
    next_.pop_front();
  }
  pending_[{module, channel}] = Pending{a, to.toggle, 0};
}

void ScriptedDrive::answer(NcModRecord* module, uint8_t channel) {
  auto it = pending_.find({module, channel});
  if (it == pending_.end()) return;
  Pending& p = it->second;
  // With delay 2 the first two checks pass without an answer and the third answers. A silent
  // answer stays pending, so its request is not taken again.
  if (p.answer.kind == DriveAnswer::kSilent || p.waited++ < p.answer.delay) return;
  NcChanFrames& f = module->frames[channel];
  if (p.answer.kind == DriveAnswer::kError) {
    f.fr_drv.par_id = man::ncCYC_ERROR_ANSWER;
    f.fr_drv.data[0] = static_cast<uint8_t>(p.answer.error);
    f.fr_drv.data[1] = static_cast<uint8_t>(p.answer.error >> 8);
    for (int i = 0; i < 4; ++i) {
      // Low byte first: info 0x01020304 fills bytes 2 to 5 with 04 03 02 01.
      f.fr_drv.data[2 + i] = static_cast<uint8_t>(p.answer.info >> (8 * i));
    }
  } else {
    f.fr_drv.par_id = f.to_drv.par_id;
    std::memcpy(f.fr_drv.data, p.answer.data.data(), sizeof f.fr_drv.data);
  }
  f.fr_drv.command_echo = f.to_drv.command;
  f.fr_drv.toggle_echo = p.toggle;
  // Erased last, because p refers into this entry.
  pending_.erase(it);
}

}  // namespace fixtures
