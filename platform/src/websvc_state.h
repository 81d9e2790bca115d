// The kernel's side of the web diagnostics service's handed-over functions.
#pragma once

namespace oz {

// Forgets every handed-over function (the kernel ends).
void websvc_reset();

}  // namespace oz
