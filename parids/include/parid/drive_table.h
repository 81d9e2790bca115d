// The drive firmware's ParID tables as the catalogue defines them: the
// attribute word of every row of the ParID table (0..1799 and the closing
// entry 1800), of the drive-over-I/O table (64200..64250) and of every
// function-block parameter, and the group rows. Variables and write handlers
// are not part of the catalogue: the firmware fills a table from these rows
// (`parid_tab_init`) and attaches its variables and handlers through a
// registration table (`parid_tab_attach`), which refuses a ParID without a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace drv {

struct ParIdWrRec;  // the record a write handler receives (drive runtime)
using ParIdWrHandler = void (*)(ParIdWrRec* rec);

// One row of the drive's ParID table.
struct ParIdTabEntry {
  std::uintptr_t variable;  // address, or byte offset in the axis record (ParIdAttr::axis_rel);
                            // the group row for a group ParID; nil_buf when the ParID has none
  ParIdWrHandler handler;   // write handler, also the before-read handler; null = none
  std::uint32_t attr;       // ParIdAttr word; 0 = undefined ParID
};
static_assert(sizeof(void*) == 4, "the drive tables are laid out for 32-bit code");
static_assert(sizeof(ParIdTabEntry) == 12);
static_assert(offsetof(ParIdTabEntry, variable) == 0);
static_assert(offsetof(ParIdTabEntry, handler) == 4);
static_assert(offsetof(ParIdTabEntry, attr) == 8);

inline constexpr std::size_t kParIdTabSize = 1801;          // ParIDs 0..1799 and the closing entry 1800
inline constexpr std::uint16_t kFirstFctBlkParId = 1800;    // block parameters from here on
inline constexpr std::uint16_t kKpdFirstParId = 64200;
inline constexpr std::size_t kKpdParIdTabSize = 51;         // ParIDs 64200..64250

// A group ParID's row: up to four member ParIDs ended by 0.
struct ParIdGroup {
  std::uint16_t member[5];
};
static_assert(sizeof(ParIdGroup) == 10);

// Attribute word of a row of the ParID table; 0 for an undefined ParID and
// for every ParID from 1800 up.
std::uint32_t parid_attr(std::uint16_t parid);
// All rows 0..1800 of the ParID table.
std::span<const std::uint32_t, kParIdTabSize> parid_attr_rows();

// Attribute word of a row of the drive-over-I/O table; 0 for an empty entry
// and for any ParID outside 64200..64250.
std::uint32_t kpd_parid_attr(std::uint16_t parid);

// Attribute word of parameter `parameter` of function-block type `type`;
// 0 when the type has no such parameter.
std::uint32_t fctblk_par_attr(unsigned type, unsigned parameter);

// The group rows (`id_grp_tab`) and the row of one group ParID (null for a
// ParID that is no group).
std::span<const ParIdGroup> id_grp_tab();
const ParIdGroup* parid_group(std::uint16_t parid);

// Fills every entry of a ParID table with its row: the attribute word, no
// handler, `nil_buf` as variable (a group's variable is its group row).
void parid_tab_init(std::span<ParIdTabEntry, kParIdTabSize> tab, std::uintptr_t nil_buf);
void kpd_parid_tab_init(std::span<ParIdTabEntry, kKpdParIdTabSize> tab, std::uintptr_t nil_buf);

// A registration: the variable and the handler of one ParID.
struct ParIdBinding {
  std::uint16_t parid;
  std::uintptr_t variable;  // 0 keeps the variable the table has
  ParIdWrHandler handler;
};

// Attaches variables and handlers to their rows. When a binding names a
// ParID that has no row in this table, nothing is attached and that ParID is
// returned; nothing is returned when every binding was attached.
std::optional<std::uint16_t> parid_tab_attach(std::span<ParIdTabEntry, kParIdTabSize> tab,
                                              std::span<const ParIdBinding> bindings);
std::optional<std::uint16_t> kpd_parid_tab_attach(std::span<ParIdTabEntry, kKpdParIdTabSize> tab,
                                                  std::span<const ParIdBinding> bindings);

}  // namespace drv
