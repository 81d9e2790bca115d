// The cyclic function list of an axis.
#include "drive/runtime/fb/cycfct_list.h"

#include "drive/runtime/drv_axis.h"

namespace drv {

namespace {

// Puts the element directly before the anchor, which is the end of the segment that this anchor
// closes. The anchors and the tail have a predecessor from init_cycfct_list, so no null check is
// needed here.
void link_before(CycFctEl* anchor, CycFctEl* el, CycFct function, void* argument) {
  // A non-zero function marks the element as linked. Linking it twice would break the chain, so a
  // second entry is dropped along with its new function and argument.
  if (el->function != nullptr) return;
  el->argument = argument;
  el->function = function;
  el->next = anchor;
  el->prev = anchor->prev;
  anchor->prev->next = el;
  anchor->prev = el;
}

}  // namespace

void dummy_fct(void*) {}

void init_cycfct_list(CycFctList* list) {
  list->head = {nullptr, &list->anchor_a, &dummy_fct, nullptr};
  list->anchor_a = {&list->head, &list->anchor_b, &dummy_fct, nullptr};
  list->anchor_b = {&list->anchor_a, &list->tail, &dummy_fct, nullptr};
  list->tail = {&list->anchor_b, nullptr, &dummy_fct, nullptr};
}

void enter_cycsysfct_front(CycFctEl* el, CycFct function, void* argument) {
  link_before(&glax->cycfct.anchor_a, el, function, argument);
}

void enter_cycfct_el(CycFctEl* el, CycFct function, void* argument) {
  link_before(&glax->cycfct.anchor_b, el, function, argument);
}

void enter_cycsysfct(CycFctEl* el, CycFct function, void* argument) {
  link_before(&glax->cycfct.tail, el, function, argument);
}

void delete_cycfct_el(CycFctEl* el) {
  if (el->function == nullptr) return;
  // Clearing the function makes a second delete a no-op and lets the element be entered again.
  el->function = nullptr;
  if (el->prev != nullptr) el->prev->next = el->next;
  if (el->next != nullptr) el->next->prev = el->prev;
}

void delete_cycsysfct(CycFctEl* el) { delete_cycfct_el(el); }

void execute_cycfctlist() {
  // Starts behind the head and stops at the tail, recognised by its zero forward link; neither is
  // called.
  for (CycFctEl* el = glax->cycfct.head.next; el != nullptr && el->next != nullptr;) {
    // A function that deleted an element behind this one has already
    // relinked this element's forward link; read it after the call.
    if (el->function != nullptr) el->function(el->argument);
    el = el->next;
  }
}

}  // namespace drv
