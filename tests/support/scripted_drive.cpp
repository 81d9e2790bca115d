#include "scripted_drive.h"

namespace fixtures {

ScriptedDrive::ScriptedDrive() {
  drive_ = {&ScriptedDrive::on_request, &ScriptedDrive::on_answer, this};
  man::cyc_par_set_drive(&drive_);
}

ScriptedDrive::~ScriptedDrive() { man::cyc_par_set_drive(nullptr); }

std::vector<uint16_t> ScriptedDrive::sent_par_ids() const {
  std::vector<uint16_t> ids;
  for (const SentRequest& r : sent_) ids.push_back(r.par_id);
  return ids;
}

void ScriptedDrive::on_request(void* context, NcModRecord* module, uint8_t channel,
                               const NcCycParRequest* request) {
  auto* self = static_cast<ScriptedDrive*>(context);
  self->sent_.push_back({channel, request->par_id, request->access,
                         std::vector<uint8_t>(request->data, request->data + request->length)});
  DriveAnswer answer = DriveAnswer::echo();
  if (auto it = self->by_par_id_.find(request->par_id); it != self->by_par_id_.end()) {
    answer = it->second;
  } else if (!self->next_.empty()) {
    answer = self->next_.front();
    self->next_.pop_front();
  }
  self->pending_[{module, channel}] = Pending{answer, 0};
}

uint8_t ScriptedDrive::on_answer(void* context, NcModRecord* module, uint8_t channel,
                                 NcCycParRequest* request) {
  auto* self = static_cast<ScriptedDrive*>(context);
  auto it = self->pending_.find({module, channel});
  if (it == self->pending_.end()) return 0;
  Pending& p = it->second;
  if (p.answer.kind == DriveAnswer::kSilent || p.waited++ < p.answer.delay) return 0;
  if (p.answer.kind == DriveAnswer::kError) {
    request->answer_par_id = man::ncCYC_ERROR_ANSWER;
    request->answer[0] = static_cast<uint8_t>(p.answer.error);
    request->answer[1] = static_cast<uint8_t>(p.answer.error >> 8);
    for (int i = 0; i < 4; ++i) {
      request->answer[2 + i] = static_cast<uint8_t>(p.answer.info >> (8 * i));
    }
  } else {
    request->answer_par_id = request->par_id;
    for (size_t i = 0; i < p.answer.data.size(); ++i) request->answer[i] = p.answer.data[i];
  }
  self->pending_.erase(it);
  return 1;
}

}  // namespace fixtures
