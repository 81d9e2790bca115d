// The readable sources of a project: where a text came from, its faults
// with file and line, numbers, the XML helpers, and the readers of each
// kind of file (README.md beside this file documents the forms).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "module_writer.h"
#include "xml_reader.h"

namespace cfgtool {

// A text of the project and the name it is reported under.
struct Source {
  std::string path;
  std::string text;
  // The line (from 1) of the character at `p` inside the text.
  int line_at(const char* p) const;
};

// Keeps the first fault as "FILE:LINE: what is wrong" (line 0: "FILE: what
// is wrong"), made printable: what a file holds is quoted as it is written,
// with the bytes that are not printable text escaped.
class Faults {
 public:
  bool fail(const std::string& path, int line, const std::string& what);
  bool fail(const Source& src, int line, const std::string& what) {
    return fail(src.path, line, what);
  }
  // A fault already in that form (kept when it is the first).
  void set(const std::string& message);
  const std::string& error() const { return error_; }

 private:
  std::string error_;
};

// The words of a line up to a '#'.
std::vector<std::string> words_of(const std::string& line);

// A number: decimal digits, or hexadecimal with 0x; at most `max`.
bool parse_number(const std::string& text, uint32_t max, uint32_t* value);

// An attribute of an element, with its line.
struct XmlAttr {
  std::string name;
  std::string value;
  int line = 0;
};
// The attributes of the element just opened (each name="value").
bool read_attrs(const Source& src, man::NcXmlState* s, std::vector<XmlAttr>* attrs, Faults& f);
// Closes the element `name` just read; its end tag, when it has one, must name it.
bool close_element(const Source& src, man::NcXmlState* s, const std::string& name, int line,
                   Faults& f);
// The next child element: 1 opened (name and line given), 0 the enclosing
// element ends, -1 after a fault.
int next_element(const Source& src, man::NcXmlState* s, std::string* name, int* line, Faults& f);
// Opens the text's first element, which must be `root`, and reads its
// attributes: true with the reader inside it.
bool open_root(const Source& src, const std::string& root, man::NcXmlState* state, int* root_line,
               std::vector<XmlAttr>* attrs, Faults& f);
// The next child element of `parent`, which must be named `child`: 1 with
// its line and attributes read, 0 when the parent ends, -1 after a fault.
int next_child(const Source& src, man::NcXmlState* s, const std::string& parent,
               const std::string& child, int* line, std::vector<XmlAttr>* attrs, Faults& f);
// A number attribute of at most `max`.
bool number_attr(const Source& src, const XmlAttr& a, uint32_t max, uint32_t* value, Faults& f);

// The interface names of the configuration by NcInterfaceType, in their order.
struct ProjectInterfaces {
  std::map<uint16_t, std::vector<std::string>> by_type;
};

// The NC configuration ("NcConfiguration").
bool parse_nc_config(const Source& src, NcCfgSpec* plan, ProjectInterfaces* names, Faults& f);

// A deployment table: the root "NcDeployment" and its "NcObject" elements,
// whose lines are given in order (the manager's reader checks their
// attributes when the store is checked).
bool check_deployment(const Source& src, std::vector<int>* object_lines, Faults& f);

// A drive-parameter table, read with the manager's reader.
bool check_vtr_par_table(const Source& src, Faults& f);

// An init-parameter module's source.
bool parse_init_par(const Source& src, const ProjectInterfaces& names, InitParSpec* plan,
                    Faults& f);

// An error-text module's source: its error and ParID tables.
bool parse_error_texts(const Source& src, std::vector<TextEntry>* errors,
                       std::vector<TextEntry>* params, Faults& f);

// A data-block module's source.
struct DataBlockPlan {
  uint8_t node = 0;
  uint16_t par_id = 0;
  Bytes data;
};
bool parse_data_block(const Source& src, DataBlockPlan* plan, Faults& f);

// A cam profile's source: the CamPolyData it describes (12 + 36 bytes per
// polynomial, little endian), checked as a drive checks a download.
bool parse_cam_profile(const Source& src, Bytes* profile, Faults& f);

// A drive operating-system module's source: the modules it holds, each
// with the project file of its payload (read by the caller) and its line.
struct OsModulePlan {
  OsModuleContents contents;
  std::vector<std::pair<std::string, int>> payloads;  // one per module
};
bool parse_os_module(const Source& src, OsModulePlan* plan, Faults& f);

}  // namespace cfgtool
