// The header of a saved trace ("MTrcBinDat01"): 48 bytes in front of the
// names and data of a multi-axis trace, or of the network-trace ring.
#pragma once

#include <cstddef>
#include <cstdint>

namespace man {

struct TraceBinDat {
  char magic[16];        // 0: "MTrcBinDat01", zero-padded
  uint16_t mark;         // 16: 0x8000
  uint16_t data_offset;  // 18: 48 + 48 x number of names
  uint16_t man_version;  // 20
  uint16_t kind;         // 22: TraceBinKind
  uint16_t blocks;       // 24: data blocks (names); 1 for the network trace
  uint8_t reserved26[22];
};
static_assert(sizeof(TraceBinDat) == 48);
static_assert(offsetof(TraceBinDat, mark) == 16);
static_assert(offsetof(TraceBinDat, data_offset) == 18);
static_assert(offsetof(TraceBinDat, man_version) == 20);
static_assert(offsetof(TraceBinDat, kind) == 22);
static_assert(offsetof(TraceBinDat, blocks) == 24);

inline constexpr char ncTRACE_BIN_MAGIC[] = "MTrcBinDat01";
inline constexpr uint16_t ncTRACE_BIN_MARK = 0x8000;
inline constexpr uint32_t ncTRACE_BIN_NAME_SIZE = 48;
enum TraceBinKind : uint16_t { ncTRACE_BIN_NETWORK = 1, ncTRACE_BIN_MULTI_AXIS = 2 };

// NC module types of saved traces.
inline constexpr uint8_t ncMOD_KIND_NET_TRACE = 30;
inline constexpr uint8_t ncMOD_KIND_MULTI_AXIS_TRACE = 31;

// A header with `names` names; every field little-endian, as on the target.
TraceBinDat trace_bin_header(uint16_t man_version, uint16_t kind, uint16_t names);

}  // namespace man
