// The recorded hardware tree and its text dump.
//
// The tree belongs to one kernel. It is kept beside the kernel and found
// again by the kernel's address and by the kernel's run folder still
// existing, so that a later kernel made at the same address starts with an
// empty tree.
#define _FILE_OFFSET_BITS 64  // 64-bit inode numbers and sizes on the 32-bit build

#include "oz/hwtree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "kernel.h"
#include "oz/fileio.h"

namespace oz {
namespace {

constexpr size_t kNodeNameMax = 63;
constexpr size_t kLevelMax = 15;
constexpr size_t kKeyMax = 31;
constexpr size_t kValueMax = 127;

struct HwNode {
  std::string name;
  std::vector<std::string> levels;
  uint32_t product_code = 0;
  std::vector<std::pair<std::string, std::string>> attributes;
};

struct HwTree {
  Kernel* kernel = nullptr;
  int run_folder = -1;        // tells this kernel from a later one at the same address
  std::vector<HwNode> nodes;  // sorted by levels

  HwTree() = default;
  HwTree(const HwTree&) = delete;
  HwTree& operator=(const HwTree&) = delete;
  ~HwTree() {
    if (run_folder >= 0) close(run_folder);
  }
};

HwTree* g_tree = nullptr;

bool word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool valid_word(const std::string& w, size_t longest) {
  return !w.empty() && w.size() <= longest && std::all_of(w.begin(), w.end(), word_char);
}

bool split_levels(const std::string& name, std::vector<std::string>* levels) {
  if (name.empty() || name.size() > kNodeNameMax) return false;
  size_t start = 0;
  for (;;) {
    const size_t dot = name.find('.', start);
    std::string level =
        name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!valid_word(level, kLevelMax)) return false;
    levels->push_back(std::move(level));
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

bool valid_value(const std::string& v) {
  return v.size() <= kValueMax && std::all_of(v.begin(), v.end(), [](char c) {
           const unsigned char u = static_cast<unsigned char>(c);
           return u >= 0x20 && u < 0x7F;
         });
}

// The tree of kernel `k`, made on first use. Mutex held.
HwTree* tree_locked(Kernel* k) {
  if (g_tree != nullptr) {
    struct stat st;
    const bool same =
        g_tree->kernel == k &&
        (g_tree->run_folder < 0 || (fstat(g_tree->run_folder, &st) == 0 && st.st_nlink > 0));
    if (same) return g_tree;
    delete g_tree;
    g_tree = nullptr;
  }
  g_tree = new HwTree;
  g_tree->kernel = k;
  const std::string& run = k->run_folder.path();
  if (!run.empty()) {
    g_tree->run_folder = open(run.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return g_tree;
}

std::string dump_text(const HwTree& tree, uint32_t depth, bool attributes) {
  std::string body;
  uint32_t shown = 0;
  char line[48];
  for (const HwNode& n : tree.nodes) {
    if (n.levels.size() > depth) continue;
    ++shown;
    const std::string indent(2 * (n.levels.size() - 1), ' ');
    std::snprintf(line, sizeof line, " product 0x%08" PRIX32 "\n", n.product_code);
    body += indent + n.name + line;
    if (!attributes) continue;
    for (const auto& [key, value] : n.attributes)
      body += indent + "  " + key + " = " + value + "\n";
  }
  return "hardware tree: " + std::to_string(shown) + (shown == 1 ? " node\n" : " nodes\n") + body;
}

}  // namespace

bool add_hw_node(const std::string& name, uint32_t product_code,
                 const std::vector<std::pair<std::string, std::string>>& attributes) {
  HwNode node;
  node.name = name;
  node.product_code = product_code;
  if (!split_levels(name, &node.levels)) return false;
  for (const auto& [key, value] : attributes) {
    if (!valid_word(key, kKeyMax) || !valid_value(value)) return false;
  }
  node.attributes = attributes;
  Kernel* k = Kernel::instance();
  if (k == nullptr) return false;
  KernelGuard g(k);
  HwTree* tree = tree_locked(k);
  auto at = std::lower_bound(tree->nodes.begin(), tree->nodes.end(), node,
                             [](const HwNode& a, const HwNode& b) { return a.levels < b.levels; });
  if (at != tree->nodes.end() && at->levels == node.levels) return false;
  tree->nodes.insert(at, std::move(node));
  return true;
}

}  // namespace oz

extern "C" uint16_t oz_hwtreeShowEx(void* stream, uint32_t depth, uint32_t reserved,
                                    uint32_t attributes) {
  (void)reserved;  // accepted for the record
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return HWTREE_ERR_FILE;
  oz::KernelGuard g(k);
  if (!oz::file_stream_known_locked(stream)) return HWTREE_ERR_FILE;
  const std::string text = oz::dump_text(*oz::tree_locked(k), depth, attributes != 0);
  FILE* f = static_cast<FILE*>(stream);
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool flushed = std::fflush(f) == 0;
  return written && flushed ? 0 : HWTREE_ERR_WRITE;
}
