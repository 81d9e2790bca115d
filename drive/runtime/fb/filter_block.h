// The `filter` drive block (type 29): filters an input value, usually a
// position, once per drive cycle: first-order low pass and high pass, a
// filtered differentiator (DT1), a band stop with a fixed or a variable
// centre frequency, and a general second-order difference equation. The
// low-pass and band-stop kinds work on the input's change per cycle and give
// a position result, so that large positions keep their resolution; their
// coefficients come from the bilinear transform with pre-warping, on the
// drive's fast sine and cosine.
#pragma once

namespace drv {

inline constexpr unsigned kFbTypeFilter = 29;

// Places the block type in the type table.
void filter_block_place_types();

}  // namespace drv
