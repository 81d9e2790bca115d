// The thin wrapper of a block engine: the block copies the fields it keeps
// from its instance into the engine's zeroed working record, returns at
// once while the block is quiet, runs the engine with its FB number and
// copies the fields back. A table of FieldCopy entries names the fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace mc {

// One field a wrapper keeps: its place in the instance and in the record.
struct FieldCopy {
  uint16_t instance;
  uint16_t record;
  uint16_t width;  // 0 when the widths differ (refused by widths_match)
};

// A field of the same name in the instance and the record.
#define MC_KEEP_FIELD(Instance, Record, name)                                            \
  ::mc::FieldCopy {                                                                      \
    offsetof(Instance, name), offsetof(Record, name),                                    \
        sizeof(Instance::name) == sizeof(Record::name) ? sizeof(Instance::name) : 0u     \
  }

// A field whose name differs between the instance and the record.
#define MC_KEEP_FIELD_AS(Instance, Record, iname, rname)                                 \
  ::mc::FieldCopy {                                                                      \
    offsetof(Instance, iname), offsetof(Record, rname),                                  \
        sizeof(Instance::iname) == sizeof(Record::rname) ? sizeof(Instance::iname) : 0u  \
  }

template <size_t N>
constexpr bool widths_match(const FieldCopy (&map)[N]) {
  for (const FieldCopy& f : map) {
    if (f.width == 0) return false;
  }
  return true;
}

template <class Record>
void run_engine_wrapper(void* instance, std::span<const FieldCopy> map,
                        bool (*quiet)(const Record&), void (*engine)(Record*, uint16_t),
                        uint16_t fb) {
  if (instance == nullptr) return;
  auto* bytes = static_cast<uint8_t*>(instance);
  Record r{};
  auto* rec = reinterpret_cast<uint8_t*>(&r);
  for (const FieldCopy& f : map) std::memcpy(rec + f.record, bytes + f.instance, f.width);
  if (quiet(r)) return;
  engine(&r, fb);
  for (const FieldCopy& f : map) std::memcpy(bytes + f.instance, rec + f.record, f.width);
}

}  // namespace mc
