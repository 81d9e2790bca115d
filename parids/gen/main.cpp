// parid_gen CATALOGUE HEADER SOURCE
// Reads the ParID catalogue, refuses it with "file:line: message" lines on
// stderr when any line is unsound, and otherwise writes the generated header
// and source (each only when its content changed, so that an unchanged
// catalogue rebuilds nothing).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "catalogue_reader.h"
#include "table_writer.h"

namespace {

bool read_file(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool write_if_changed(const char* path, const std::string& text) {
  std::string old;
  if (read_file(path, old) && old == text) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: parid_gen CATALOGUE HEADER SOURCE\n");
    return 2;
  }
  std::string text;
  if (!read_file(argv[1], text)) {
    std::fprintf(stderr, "%s: cannot read the catalogue\n", argv[1]);
    return 1;
  }
  parid::gen::Catalogue catalogue;
  const auto messages = parid::gen::read_catalogue(argv[1], text, catalogue);
  for (const auto& m : messages) std::fprintf(stderr, "%s\n", m.c_str());
  if (!messages.empty()) return 1;
  const auto sources = parid::gen::write_tables(catalogue);
  if (!write_if_changed(argv[2], sources.header) || !write_if_changed(argv[3], sources.source)) {
    std::fprintf(stderr, "parid_gen: cannot write %s or %s\n", argv[2], argv[3]);
    return 1;
  }
  return 0;
}
