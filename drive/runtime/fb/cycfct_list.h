// The cyclic function list of an axis: the cyclic work that drive modules
// and drive function blocks enter. A doubly linked list in three segments,
// head -> [front] -> anchor A -> [blocks and modules] -> anchor B ->
// [system] -> tail; elements of one segment run in the order they were
// entered. No element is ever allocated by the list: each owner keeps its
// own element.
#pragma once

#include <cstddef>

namespace drv {

using CycFct = void (*)(void* argument);

// One entry of the list. A zero function means "not listed".
struct CycFctEl {
  CycFctEl* prev;  // back link
  CycFctEl* next;  // forward link; 0 only at the tail
  CycFct function;
  void* argument;
};
static_assert(sizeof(CycFctEl) == 16);
static_assert(offsetof(CycFctEl, function) == 8);

// The list of one axis: its fixed elements.
struct CycFctList {
  CycFctEl head;
  CycFctEl anchor_a;
  CycFctEl anchor_b;
  CycFctEl tail;
};

// The function of an idle element: does nothing.
void dummy_fct(void* argument);

// Builds the empty list: head -> anchor A -> anchor B -> tail, the anchors
// with the empty function.
void init_cycfct_list(CycFctList* list);

// Enter an element at the end of the front (1), block (2) or system (3)
// segment of the current axis' list. An element already listed (non-zero
// function) stays as it is.
void enter_cycsysfct_front(CycFctEl* el, CycFct function, void* argument);
void enter_cycfct_el(CycFctEl* el, CycFct function, void* argument);
void enter_cycsysfct(CycFctEl* el, CycFct function, void* argument);
// Unlink an element (nothing when it is not listed). Its own forward link
// is kept, so an element may delete itself while the list runs.
void delete_cycfct_el(CycFctEl* el);
void delete_cycsysfct(CycFctEl* el);

// Runs the cyclic function list of the current axis once.
void execute_cycfctlist();

}  // namespace drv
