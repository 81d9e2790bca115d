/*
 * Serves the attribute words of the drive's ParID tables and builds runtime tables from them. A
 * table is first filled from its constant rows, then bindings are attached on top. Attaching
 * leaves the attribute words alone, whereas filling again discards every attached variable and
 * handler. Both tables share the same two helpers and differ only in their rows, size and first
 * ParID.
 */
#include "parid/drive_table.h"

#include <algorithm>

#include "tables.h"

namespace drv {
namespace {

// Fills a table from its attribute rows; `first` is the ParID of row 0.
void fill(std::span<ParIdTabEntry> tab, const std::uint32_t* rows, std::uint16_t first, std::uintptr_t nil_buf) {
  for (std::size_t i = 0; i < tab.size(); ++i) {
    const std::uint32_t attr = rows[i];
    tab[i].attr = attr;
    tab[i].handler = nullptr;
    tab[i].variable = nil_buf;
    if (attr != 0 && parid::ParIdAttr::type(attr) == parid::ParIdDataType::group) {
      // Adding `first` turns the row index back into a ParID: row 3 of the table starting at 64200
      // is 64203. A group-type row without a group entry keeps `nil_buf`.
      if (const auto* g = parid_group(static_cast<std::uint16_t>(first + i))) {
        tab[i].variable = reinterpret_cast<std::uintptr_t>(g);
      }
    }
  }
}

std::optional<std::uint16_t> attach(std::span<ParIdTabEntry> tab, const std::uint32_t* rows, std::uint16_t first,
                                    std::span<const ParIdBinding> bindings) {
  // All bindings are checked before any is written, so a refusal leaves the table as it was. The
  // check uses the constant rows, not the contents of `tab`.
  for (const auto& b : bindings) {
    const unsigned index = static_cast<unsigned>(b.parid) - first;
    if (b.parid < first || index >= tab.size() || rows[index] == 0) return b.parid;
  }
  for (const auto& b : bindings) {
    auto& entry = tab[static_cast<unsigned>(b.parid) - first];
    if (b.variable != 0) entry.variable = b.variable;
    // The handler is replaced even by null, unlike the variable. If a ParID is bound twice, the
    // later handler wins.
    entry.handler = b.handler;
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t parid_attr(std::uint16_t parid) {
  return parid < kParIdTabSize ? parid::detail::kParIdAttrRows[parid] : 0;
}

std::span<const std::uint32_t, kParIdTabSize> parid_attr_rows() {
  return std::span<const std::uint32_t, kParIdTabSize>(parid::detail::kParIdAttrRows);
}

std::uint32_t kpd_parid_attr(std::uint16_t parid) {
  // A ParID below 64200 wraps to a huge index, which the range test rejects; 64250 gives 50, the
  // last row.
  const unsigned index = static_cast<unsigned>(parid) - kKpdFirstParId;
  return parid >= kKpdFirstParId && index < kKpdParIdTabSize ? parid::detail::kKpdParIdAttrRows[index] : 0;
}

std::uint32_t fctblk_par_attr(unsigned type, unsigned parameter) {
  if (type >= parid::kFctBlkTypeCount) return 0;
  const auto& t = parid::detail::kFctBlkTypes[type];
  // The words of all types share one array, so the parameter bound keeps a lookup from reaching
  // words outside its own type.
  return parameter < t.parameters ? parid::detail::kFctBlkParAttr[t.first + parameter] : 0;
}

std::span<const ParIdGroup> id_grp_tab() { return parid::detail::kIdGrpTab; }

const ParIdGroup* parid_group(std::uint16_t parid) {
  const auto* first = std::begin(parid::detail::kGroups);
  const auto* last = std::end(parid::detail::kGroups);
  const auto* it = std::lower_bound(first, last, parid,
                                    [](const parid::detail::Group& g, std::uint16_t n) { return g.parid < n; });
  // The position found in `kGroups` also indexes `kIdGrpTab`, so both tables must keep the same
  // order.
  return it != last && it->parid == parid ? &parid::detail::kIdGrpTab[it - first] : nullptr;
}

void parid_tab_init(std::span<ParIdTabEntry, kParIdTabSize> tab, std::uintptr_t nil_buf) {
  fill(tab, parid::detail::kParIdAttrRows, 0, nil_buf);
}

void kpd_parid_tab_init(std::span<ParIdTabEntry, kKpdParIdTabSize> tab, std::uintptr_t nil_buf) {
  fill(tab, parid::detail::kKpdParIdAttrRows, kKpdFirstParId, nil_buf);
}

std::optional<std::uint16_t> parid_tab_attach(std::span<ParIdTabEntry, kParIdTabSize> tab,
                                              std::span<const ParIdBinding> bindings) {
  return attach(tab, parid::detail::kParIdAttrRows, 0, bindings);
}

std::optional<std::uint16_t> kpd_parid_tab_attach(std::span<ParIdTabEntry, kKpdParIdTabSize> tab,
                                                  std::span<const ParIdBinding> bindings) {
  return attach(tab, parid::detail::kKpdParIdAttrRows, kKpdFirstParId, bindings);
}

}  // namespace drv
