// The exit watch (see exit_watch.h).
#include "exit_watch.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace mctest {
namespace {

// Signal handlers take no argument of the caller's, so on_write and TMP_free reach the running
// watch through this pointer. While it is null, both pass on what they get without recording
// anything.
ExitWatch* g_watch = nullptr;
struct sigaction g_previous {};

bool callbacks_cleared(const NcList* l) {
  return l->cycle_begin_fn == nullptr && l->tc_fn == nullptr && l->cycle_begin_arg == 0 &&
         l->tc_arg == 0;
}

// Only the first write to the page is recorded, whatever its offset: the handler takes its notes
// and opens the page, then the interrupted instruction runs again and succeeds. Later writes no
// longer fault.
void on_write(int, siginfo_t* info, void*) {
  ExitWatch* w = g_watch;
  auto* at = static_cast<uint8_t*>(info->si_addr);
  if (w == nullptr || at < w->page || at >= w->page + w->page_size) {
    sigaction(SIGSEGV, &g_previous, nullptr);
    return;  // not ours: the fault repeats with the previous action
  }
  w->state_written = true;
  w->callbacks_cleared_before_state = callbacks_cleared(w->list);
  w->link_cleared_before_state = w->header->mc_obj == nullptr;
  w->freed_before_state = w->freed;
  // Without this the repeated write would fault again without end.
  mprotect(w->page, w->page_size, PROT_READ | PROT_WRITE);
}

}  // namespace

bool start_exit_watch(ExitWatch* w, NcList* list, NcObjRecord* header, const void* block) {
  w->list = list;
  w->header = header;
  w->block = block;
  w->page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Protection works on whole pages, so the copy gets one to itself; no neighbouring data can then
  // trip the handler. The record must fit into one page.
  void* page =
      mmap(nullptr, w->page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return false;
  w->page = static_cast<uint8_t*>(page);
  w->record = header->data;
  std::memcpy(w->page, header->data, header->data_size);
  header->data = w->page;
  struct sigaction action {};
  action.sa_sigaction = on_write;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGSEGV, &action, &g_previous) != 0) return false;
  // Set before the page is protected, since a fault that found no watch would be handed to the
  // previous action.
  g_watch = w;
  return mprotect(w->page, w->page_size, PROT_READ) == 0;
}

void stop_exit_watch(ExitWatch* w, bool restore) {
  g_watch = nullptr;
  sigaction(SIGSEGV, &g_previous, nullptr);
  if (w->page == nullptr) return;
  mprotect(w->page, w->page_size, PROT_READ | PROT_WRITE);
  // Without `restore` the header is not touched at all, so it need not exist any more. With it,
  // the header must still be alive.
  if (restore) {
    auto* header = const_cast<NcObjRecord*>(w->header);
    std::memcpy(w->record, w->page, header->data_size);
    header->data = w->record;
  }
  munmap(w->page, w->page_size);
  // A second stop now returns at the null check instead of unmapping again.
  w->page = nullptr;
}

// Failed checks are joined with "; ". A watch that saw nothing reports six of the seven, because
// only "not freed before the links" holds by default.
std::string exit_order_faults(const ExitWatch& w) {
  std::string faults;
  auto expect = [&faults](bool holds, const char* what) {
    if (!holds) faults += std::string(faults.empty() ? "" : "; ") + what;
  };
  expect(w.state_written, "the axis-state address was not cleared");
  expect(w.callbacks_cleared_before_state, "the callbacks were not cleared before the links");
  expect(w.link_cleared_before_state, "the link was not cleared with the axis-state address");
  expect(!w.freed_before_state, "the block was freed before the links were cleared");
  expect(w.freed, "the block was not freed");
  expect(w.callbacks_cleared_before_free, "the callbacks were not cleared before the free");
  expect(w.link_cleared_before_free, "the link was not cleared before the free");
  return faults;
}

}  // namespace mctest

// The OS's TMP_free, watched.
extern "C" uint16_t TMP_free(void* memory) {
  using Free = uint16_t (*)(void*);
  // RTLD_NEXT searches after this object, so the lookup finds the next TMP_free and not this one,
  // which would recurse.
  static const Free next = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "TMP_free"));
  // The notes are taken before the call is forwarded, so they show the state just before the
  // release.
  if (mctest::ExitWatch* w = mctest::g_watch; w != nullptr && memory == w->block) {
    w->freed = true;
    w->callbacks_cleared_before_free = mctest::callbacks_cleared(w->list);
    w->link_cleared_before_free = w->header->mc_obj == nullptr;
  }
  return next(memory);
}
