// The manager's element in the OS anchor chain: finding, installing,
// publishing, unpublishing, and how the OS's NC services see it.
#include "anchor_element.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/nc_records.h"
#include "oz/vc.h"

// Stand-alone list type: the tests use only its address and that of byte 4, never its contents. It
// is at global scope because a type in the unnamed namespace would not be the one the manager's
// functions take.
struct NcList {
  uint8_t bytes[16];
};

namespace {

using moviq::get_ptr_le;
using moviq::get_u32le;
using moviq::put_ptr_le;

// Chain elements that other products (or an earlier load) keep.
struct Element {
  uint8_t revision;
  uint8_t owner;
  bool published;
};

// Each test gets its own controller and therefore an empty chain. Elements in storage_ belong to
// the fixture, while those from install_nc_list_ele are created by the manager.
class AnchorChain : public ::testing::Test {
 protected:
  // Address of the chain head inside the anchor block; head() reads the pointer stored there.
  uint8_t* head_bytes() { return controller_.anchor_block() + OZ_ANCHOR_CHAIN_HEAD; }
  NcAnchorElement* head() { return get_ptr_le<NcAnchorElement>(head_bytes()); }

  // Links the given elements from the chain head, in order.
  void build_chain(const std::vector<Element>& chain) {
    // Takes at most three elements, the size of storage_. An empty list leaves the chain head as
    // it is.
    NcAnchorElement* previous = nullptr;
    for (size_t i = 0; i < chain.size(); ++i) {
      NcAnchorElement& e = storage_[i];
      std::memset(&e, 0, sizeof e);
      e.revision = chain[i].revision;
      e.owner = chain[i].owner;
      if (chain[i].published)
        man::publish_nc_list_ele(&e, &list_, &list_.bytes[4], &fake_ncalloc, &fake_ncaccess);
      // The first element is linked from the anchor block, each later one from its predecessor's
      // next field. The last next stays 0 from the memset and ends the chain.
      put_ptr_le(previous == nullptr ? head_bytes() : previous->next, &e);
      previous = &e;
    }
  }

  // Returns the address of the list it was called with, so a test can tell from the result that
  // the OS passed on the published list.
  static uint16_t fake_ncalloc(uint16_t, uint16_t, uint16_t, uint16_t, uint32_t* result,
                               void* nc_list) {
    *result = moviq::address_word(nc_list);
    return 0;
  }
  static uint16_t fake_ncaccess(uint8_t, const char*, uint32_t*, void*) { return 0; }

  oz::Controller controller_;
  std::array<NcAnchorElement, 3> storage_{};
  NcList list_{};
};

constexpr uint8_t kOther = 0x40;  // owner byte of another NC product

struct LookupCase {
  const char* title;
  std::vector<Element> chain;
  uint16_t result;
};

class NcListLookup : public AnchorChain, public ::testing::WithParamInterface<LookupCase> {};

// The pointer starts as 1, not null, so that a failing lookup has to set it to null itself.
TEST_P(NcListLookup, Answers) {
  build_chain(GetParam().chain);
  NcList* list = reinterpret_cast<NcList*>(1);
  EXPECT_EQ(man::get_p_nc_list(&list), GetParam().result);
  EXPECT_EQ(list, GetParam().result == 0 ? &list_ : nullptr);
}

// The codes separate how far the search came: 10650 for no element at all, 10651 for elements but
// none with owner 0x80, 10530 for the manager's element without an entry. 10501 comes from the
// first element and wins even though a published manager's element follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, NcListLookup,
    ::testing::Values(
        LookupCase{"empty chain", {}, 10650},
        LookupCase{"only another product's element", {{2, kOther, false}}, 10651},
        LookupCase{
            "first element of another revision", {{1, kOther, false}, {2, 0x80, true}}, 10501},
        LookupCase{"manager's element not published", {{2, 0x80, false}}, 10530},
        LookupCase{
            "manager's element behind another product's", {{2, kOther, false}, {2, 0x80, true}}, 0},
        // Only the first element's revision is tested.
        LookupCase{"later element of another revision", {{2, kOther, false}, {3, 0x80, true}}, 0}),
    [](const ::testing::TestParamInfo<LookupCase>& p) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "empty chain"
      // becomes "empty_chain". The cast keeps a negative char from reaching isalnum, which is
      // undefined for it.
      std::string name = p.param.title;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST_F(AnchorChain, EmptyChainGetsTheElementAtItsHead) {
  NcAnchorElement* found = reinterpret_cast<NcAnchorElement*>(1);
  NcAnchorElement* previous = reinterpret_cast<NcAnchorElement*>(1);
  // For this search an empty chain is no error: it answers 0 with both pointers null, where
  // get_p_nc_list answers 10650.
  EXPECT_EQ(man::get_p_nc_list_ele(&found, &previous), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(previous, nullptr);

  NcAnchorElement* e = nullptr;
  ASSERT_EQ(man::install_nc_list_ele(&e), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(head(), e);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(e);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 0x80);
  // The zero bytes include the link, which ends the chain, and the entry, which marks the element
  // as unpublished.
  for (size_t i = 2; i < sizeof(NcAnchorElement); ++i) EXPECT_EQ(bytes[i], 0) << i;
  NcList* list = nullptr;
  EXPECT_EQ(man::get_p_nc_list(&list), 10530);  // installed, not yet published
}

TEST_F(AnchorChain, AppendsBehindAnotherProductsElements) {
  // Two foreign owners, so the search has to pass more than one element before it appends.
  build_chain({{2, kOther, false}, {2, 0x20, false}});
  NcAnchorElement* e = nullptr;
  ASSERT_EQ(man::install_nc_list_ele(&e), 0);
  EXPECT_EQ(head(), &storage_[0]);
  EXPECT_EQ(get_ptr_le<NcAnchorElement>(storage_[1].next), e);
  EXPECT_EQ(get_u32le(e->next), 0u);

  NcAnchorElement* found = nullptr;
  NcAnchorElement* previous = nullptr;
  EXPECT_EQ(man::get_p_nc_list_ele(&found, &previous), 0);
  EXPECT_EQ(found, e);
  // The previous element is the one whose next field leads to the one found.
  EXPECT_EQ(previous, &storage_[1]);
}

TEST_F(AnchorChain, ReusesTheManagersElement) {
  // The manager's element is in the middle: an installation that looked only at the head or the
  // tail would miss it and append a second one.
  build_chain({{2, kOther, false}, {2, 0x80, false}, {2, 0x20, false}});
  NcAnchorElement* e = nullptr;
  ASSERT_EQ(man::install_nc_list_ele(&e), 0);
  EXPECT_EQ(e, &storage_[1]);
  EXPECT_EQ(get_u32le(storage_[2].next), 0u);  // nothing appended
}

TEST_F(AnchorChain, WrongRevisionOfTheFirstElementStopsEverySearch) {
  build_chain({{1, kOther, false}, {2, 0x80, true}});
  NcAnchorElement* found = nullptr;
  NcAnchorElement* previous = nullptr;
  EXPECT_EQ(man::get_p_nc_list_ele(&found, &previous), 10501);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(previous, nullptr);
  NcAnchorElement* e = nullptr;
  EXPECT_EQ(man::install_nc_list_ele(&e), 10501);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(man::reset_nc_list_ele(), 10501);
  // The reset gave up before it changed anything, so the published entry behind the wrong element
  // is still there.
  EXPECT_EQ(get_u32le(storage_[1].ncalloc_hw), moviq::entry_word(&fake_ncalloc));  // untouched
  EXPECT_EQ(man::release_nc_list_ele(), 10501);
}

// The memory limit has to be in the configuration when the controller is built, so this test makes
// its own instead of using the fixture's.
TEST(AnchorChainMemory, NoMemoryForTheElement) {
  oz::ControllerConfig config;
  config.memory_limit = 0;
  oz::Controller starved(config);
  NcAnchorElement* e = reinterpret_cast<NcAnchorElement*>(1);
  EXPECT_EQ(man::install_nc_list_ele(&e), 10522);
  EXPECT_EQ(e, nullptr);
  // The chain head is still 0: an element that could not be allocated leaves no link behind.
  EXPECT_EQ(get_u32le(starved.anchor_block() + OZ_ANCHOR_CHAIN_HEAD), 0u);
}

TEST_F(AnchorChain, PublishedElementServesTheOsServices) {
  NcAnchorElement* e = nullptr;
  ASSERT_EQ(man::install_nc_list_ele(&e), 0);
  uint32_t result = 0;
  // The element is chained but its entry is 0, which the OS answers like a missing manager.
  EXPECT_EQ(ncalloc(0x8000, 0xFFFF, 0xFFFF, 0xFFFF, &result), NC_ERR_NO_MANAGER);

  man::publish_nc_list_ele(e, &list_, &list_.bytes[4], &fake_ncalloc, &fake_ncaccess);
  EXPECT_EQ(get_ptr_le<NcList>(e->nc_list), &list_);
  EXPECT_EQ(get_ptr_le<uint8_t>(e->test_link), &list_.bytes[4]);
  NcList* list = nullptr;
  EXPECT_EQ(man::get_p_nc_list(&list), 0);
  EXPECT_EQ(list, &list_);
  // The OS reads the same bytes: it calls the entry with the NcList.
  EXPECT_EQ(ncalloc(0x8000, 0xFFFF, 0xFFFF, 0xFFFF, &result), 0);
  EXPECT_EQ(result, moviq::address_word(&list_));
}

TEST_F(AnchorChain, ResetUnpublishesButKeepsTheChain) {
  build_chain({{2, 0x80, true}, {2, kOther, false}});
  NcAnchorElement& e = storage_[0];
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&e);
  // Gives bytes 14 to 61 distinct values that are not zero, 0xCE for byte 14 up to 0xFD for byte
  // 61, so a byte cleared by mistake shows. It comes before the publishing so that the published
  // values lie on top.
  for (size_t i = 14; i < 62; ++i) bytes[i] = static_cast<uint8_t>(0xC0 | (i & 0x3F));
  man::publish_nc_list_ele(&e, &list_, &list_.bytes[4], &fake_ncalloc, &fake_ncaccess);
  std::array<uint8_t, 62> before;
  std::memcpy(before.data(), bytes, before.size());

  EXPECT_EQ(man::reset_nc_list_ele(), 0);
  for (size_t i = 0; i < 62; ++i) {
    // 24 bytes are cleared; revision, owner, the link to the next element and the rest of the
    // pattern must survive.
    const bool cleared = (i >= 2 && i <= 9) || (i >= 14 && i <= 17) || (i >= 40 && i <= 51);
    EXPECT_EQ(bytes[i], cleared ? 0 : before[i]) << "byte " << i;
  }
  EXPECT_EQ(get_ptr_le<NcAnchorElement>(e.next), &storage_[1]);

  // As after a failed start-up: the element is there, the entry is 0.
  NcList* list = nullptr;
  EXPECT_EQ(man::get_p_nc_list(&list), 10530);
  uint32_t result = 0;
  EXPECT_EQ(ncalloc(0x8000, 0xFFFF, 0xFFFF, 0xFFFF, &result), NC_ERR_NO_MANAGER);
}

TEST_F(AnchorChain, AfterExitALaterLoadAppendsAFreshElement) {
  NcAnchorElement* first = nullptr;
  ASSERT_EQ(man::install_nc_list_ele(&first), 0);
  man::publish_nc_list_ele(first, &list_, &list_.bytes[4], &fake_ncalloc, &fake_ncaccess);
  EXPECT_EQ(man::release_nc_list_ele(), 0);
  // Owner 0 is what hides the element from the next search, so the later installation appends
  // instead of reusing it.
  EXPECT_EQ(first->owner, 0);
  // The revision has to stay: this element is still first in the chain, and a wrong revision there
  // would stop every later search with 10501.
  EXPECT_EQ(first->revision, 2);
  EXPECT_EQ(get_u32le(first->ncalloc_hw), 0u);
  EXPECT_EQ(head(), first);  // stays chained

  NcAnchorElement* second = nullptr;
  ASSERT_EQ(man::install_nc_list_ele(&second), 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(get_ptr_le<NcAnchorElement>(first->next), second);
}

// A missing manager's element counts as success here, and another product's published element
// keeps its list.
TEST_F(AnchorChain, ResetWithoutAnElementDoesNothing) {
  build_chain({{2, kOther, true}});
  EXPECT_EQ(man::reset_nc_list_ele(), 0);
  EXPECT_EQ(get_ptr_le<NcList>(storage_[0].nc_list), &list_);
}

}  // namespace
