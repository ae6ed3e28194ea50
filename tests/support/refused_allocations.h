// Running out of memory on purpose: while a RefusedAllocations object lives, every operator new on its thread
// throws std::bad_alloc, as it does when memory is gone, so a test can see that code which must cope without
// memory (a catch boundary making its reason) allocates nothing there: an allocation would throw again and
// end the program. Other threads, and malloc itself, go on as usual. Linking this replaces the program's
// global operator new and delete.
#pragma once

namespace test_support {

class RefusedAllocations {
  public:
    RefusedAllocations();
    ~RefusedAllocations();
    RefusedAllocations(const RefusedAllocations&) = delete;
    RefusedAllocations& operator=(const RefusedAllocations&) = delete;
};

}  // namespace test_support
