// The moviq-vc command line, end to end: the example store runs
// reproducibly, and bad usage and bad stores end with the documented exit
// status and a message that says what is wrong.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/scratch_dir.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

using tooltest::Outcome;
using tooltest::read_all;

// A fresh scratch folder for one test.
fs::path scratch(const std::string& name) {
  return testsupport::scratch_dir("moviq_vc_test/" + name);
}

Outcome run_vc(const std::vector<std::string>& args, const fs::path& dir) {
  return tooltest::run_tool(MOVIQ_VC_PATH, args, dir);
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(MoviqVc, ExampleStoreRunsReproducibly) {
  const fs::path dir = scratch("reproducible");
  const Outcome first = run_vc({"run", EXAMPLE_STORE, "--for", "1s"}, dir);
  const Outcome second = run_vc({"run", EXAMPLE_STORE, "--for", "1s"}, dir);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(first.out, second.out);

  // Init ran once; 100 cycles of the 10 ms class, 1000 of the 1 ms class.
  EXPECT_EQ(count(first.out, "cycle_counter: started"), 1u);
  EXPECT_EQ(count(first.out, "cycle_counter: cycle "), 10u);
  EXPECT_NE(first.out.find("cycle_counter: cycle 100 at "), std::string::npos) << first.out;
  EXPECT_EQ(count(first.out, "fast_blink: "), 4u);
  EXPECT_NE(first.out.find("fast_blink: lamp off after 1000 cycles"), std::string::npos)
      << first.out;
  // The fast class's entries fall between the slow class's.
  const size_t blink = first.out.find("fast_blink: lamp on after 250 cycles");
  EXPECT_LT(first.out.find("cycle_counter: cycle 20 at"), blink);
  EXPECT_LT(blink, first.out.find("cycle_counter: cycle 30 at"));
  // stdout is the logbook alone; the summary goes to stderr.
  EXPECT_EQ(first.out.find("moviq-vc"), std::string::npos);
  EXPECT_NE(first.err.find("ran 1.000000 s"), std::string::npos) << first.err;
}

TEST(MoviqVc, RunsForTheGivenTime) {
  const fs::path dir = scratch("for");
  // The default is 1 s.
  const Outcome fallback = run_vc({"run", EXAMPLE_STORE}, dir);
  const Outcome explicit_1s = run_vc({"run", "--for=1000ms", EXAMPLE_STORE}, dir);
  EXPECT_EQ(fallback.exit_code, 0) << fallback.err;
  EXPECT_EQ(fallback.out, explicit_1s.out);

  // 250 ms: 25 cycles of the 10 ms class.
  const Outcome quarter = run_vc({"run", EXAMPLE_STORE, "--for", "250ms"}, dir);
  EXPECT_EQ(quarter.exit_code, 0) << quarter.err;
  EXPECT_NE(quarter.out.find("cycle_counter: cycle 20 at"), std::string::npos) << quarter.out;
  EXPECT_EQ(quarter.out.find("cycle_counter: cycle 30 at"), std::string::npos) << quarter.out;
  EXPECT_NE(quarter.err.find("ran 0.250000 s"), std::string::npos) << quarter.err;
}

struct CliCase {
  const char* what;
  std::vector<std::string> args;          // "{store}": the case's own store folder
  std::map<std::string, std::string> files;  // files of the case's store folder
  int exit_code;
  bool on_stdout;       // true: `message` is on stdout, false: on stderr
  const char* message;
};

const std::string kOneClass = "taskclass 1 cycle 1ms\n";

const CliCase kCliCases[] = {
    {"no arguments", {}, {}, 2, false, "usage: moviq-vc run STORE"},
    {"help", {"--help"}, {}, 0, true, "taskclass <n> cycle <TIME>"},
    {"run help", {"run", "--help"}, {}, 0, true, "program <name> <taskclass> <file.so>"},
    {"unknown command", {"jump"}, {}, 2, false, "unknown command 'jump'"},
    {"run without store", {"run"}, {}, 2, false, "run needs a STORE folder"},
    {"bad time", {"run", EXAMPLE_STORE, "--for", "nonsense"}, {}, 2, false,
     "bad TIME 'nonsense'"},
    {"negative time", {"run", EXAMPLE_STORE, "--for=-1s"}, {}, 2, false, "bad TIME '-1s'"},
    {"time missing", {"run", EXAMPLE_STORE, "--for"}, {}, 2, false, "--for needs a TIME"},
    {"time twice", {"run", EXAMPLE_STORE, "--for", "1s", "--for", "2s"}, {}, 2, false,
     "--for is given twice"},
    {"trace file missing", {"run", EXAMPLE_STORE, "--trace"}, {}, 2, false,
     "--trace needs a FILE"},
    {"trace twice", {"run", EXAMPLE_STORE, "--trace", "a.csv", "--trace", "b.csv"}, {}, 2, false,
     "--trace is given twice"},
    {"trace file not writable", {"run", EXAMPLE_STORE, "--trace", "{store}/no/such/t.csv"}, {}, 1,
     false, "cannot write the trace file '"},
    {"unknown option", {"run", EXAMPLE_STORE, "--fast"}, {}, 2, false,
     "unknown option '--fast'"},
    {"two stores", {"run", EXAMPLE_STORE, EXAMPLE_STORE}, {}, 2, false, "one STORE only"},
    {"missing store", {"run", "/nonexistent/moviq-store"}, {}, 1, false,
     "/nonexistent/moviq-store: no such store folder"},
    {"store is a file", {"run", EXAMPLE_STORE "/controller.cfg"}, {}, 1, false,
     "controller.cfg: not a folder"},
    {"no controller.cfg", {"run", "{store}"}, {{"other.txt", ""}}, 1, false,
     "controller.cfg: no such file"},
    {"bad line", {"run", "{store}"}, {{"controller.cfg", kOneClass + "\ntaskclass 1 cycle 2ms\n"}},
     1, false, "controller.cfg:3: task class 1 is configured twice"},
    {"missing program file", {"run", "{store}"},
     {{"controller.cfg", kOneClass + "program p 1 gone.so\n"}}, 1, false,
     "/store/gone.so: no such file"},
    {"program file not loadable", {"run", "{store}"},
     {{"controller.cfg", kOneClass + "program p 1 text.so\n"}, {"text.so", "not code\n"}}, 1,
     false, "text.so: cannot load: "},
    {"program file without cyclic entry", {"run", "{store}"},
     {{"controller.cfg", kOneClass + "program p 1 " NO_CYCLIC_ENTRY_SO "\n"}}, 1, false,
     "exports no moviq_program_cyclic"},
};

TEST(MoviqVc, UsageAndStoreFaultsEndWithStatusAndMessage) {
  int n = 0;
  for (const CliCase& c : kCliCases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = scratch("cli" + std::to_string(n++));
    const fs::path store = dir / "store";
    fs::create_directories(store);
    for (const auto& [name, content] : c.files) std::ofstream(store / name) << content;
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "{store}") a = store.string();
    }
    const Outcome o = run_vc(args, dir);
    EXPECT_EQ(o.exit_code, c.exit_code) << o.out << o.err;
    const std::string& shown = c.on_stdout ? o.out : o.err;
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    // Messages name the user's files, never the controller's own copies.
    EXPECT_EQ(shown.find("/moviq-vc-"), std::string::npos) << shown;
    // A failed command prints no logbook.
    if (c.exit_code != 0) {
      EXPECT_EQ(o.out, "");
    }
  }
}

// ---- the main job ----

// The distinct values of one CSV column, in the order they first follow
// one another.
std::vector<std::string> column_changes(const std::string& csv, const std::string& column) {
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  size_t index = 0;
  {
    std::istringstream header(line);
    std::string name;
    for (; std::getline(header, name, ','); ++index) {
      if (name == column) break;
    }
  }
  std::vector<std::string> changes;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string value;
    for (size_t i = 0; i <= index && std::getline(fields, value, ','); ++i) {
    }
    if (changes.empty() || changes.back() != value) changes.push_back(value);
  }
  return changes;
}

std::string last_line(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  const size_t begin = text.rfind('\n', end);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end - begin);
}

// The `count` numbers after the state in the logbook row that starts with `row`
// (step and axis): the main job's set pos, act pos, set vel, act vel, lag
// max and limit; empty when there is no such row.
std::vector<double> row_numbers(const std::string& logbook, const std::string& row,
                                size_t count = 6) {
  const size_t at = logbook.find(row);
  if (at == std::string::npos) return {};
  const size_t begin = at + row.size();
  std::istringstream words(logbook.substr(begin, logbook.find('\n', at) - begin));
  std::string state;
  words >> state;
  std::vector<double> numbers(count);
  for (double& n : numbers) words >> n;
  return words ? numbers : std::vector<double>{};
}

double column_extreme(const std::string& csv, const std::string& column, bool largest) {
  double extreme = 0.0;
  for (const std::string& v : column_changes(csv, column)) {
    const double x = std::stod(v);
    extreme = largest ? std::max(extreme, x) : std::min(extreme, x);
  }
  return extreme;
}

// Nothing in the printed logbook was logged as an error or a warning
// (severity, the fourth column).
void expect_only_information(const std::string& out) {
  std::istringstream logbook(out);
  for (std::string line; std::getline(logbook, line);) {
    std::istringstream words(line);
    std::string time, event, info, severity;
    words >> time >> event >> info >> severity;
    if (time == "time") continue;  // the header
    EXPECT_EQ(severity, "3") << line;
  }
}

// The drives run in complete simulation: the actual values come from the
// simulated encoders, the set values and currents from the drives' cyclic
// read channels.
TEST(MainJob, EndsWithTheFirstAxisAtItsLastTargetTheSecondHaltedAndBothDisabled) {
  const fs::path dir = scratch("main_job");
  const fs::path trace = dir / "trace.csv";
  const Outcome o = run_vc({"run", FIRST_MOTION_STORE, "--for", "6s", "--trace", trace.string()},
                           dir);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_NE(o.out.find("first_motion: finished"), std::string::npos) << o.out;
  expect_only_information(o.out);
  // The rows of the last step: both axes Disabled, the first at its last
  // target, the second where its halt ended, both at rest; the largest lag
  // error of the run above 0 (the loops are closed) and within the limit.
  const std::vector<double> first = row_numbers(o.out, "power off  gAxis01 ");
  const std::vector<double> second = row_numbers(o.out, "power off  gAxis02 ");
  ASSERT_EQ(first.size(), 6u) << o.out;
  ASSERT_EQ(second.size(), 6u) << o.out;
  EXPECT_NE(o.out.find("power off  gAxis01 Disabled"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("power off  gAxis02 Disabled"), std::string::npos) << o.out;
  EXPECT_EQ(first[0], 20000.0);
  EXPECT_NEAR(first[1], 20000.0, 1.0);
  EXPECT_NEAR(second[1], second[0], 1.0);
  for (const std::vector<double>* axis : {&first, &second}) {
    EXPECT_NEAR((*axis)[3], 0.0, 1.0);
    EXPECT_GT((*axis)[4], 0.0);
    EXPECT_LE((*axis)[4], (*axis)[5]);
    EXPECT_EQ((*axis)[5], 500.0);
  }

  const std::string csv = read_all(trace);
  ASSERT_EQ(csv.substr(0, csv.find('\n')),
            "time_s,gAxis01_state,gAxis01_set_pos,gAxis01_act_pos,gAxis01_set_vel,gAxis01_act_vel,"
            "gAxis01_set_iq,gAxis01_act_iq,gAxis01_lag,gAxis02_state,gAxis02_set_pos,"
            "gAxis02_act_pos,gAxis02_set_vel,gAxis02_act_vel,gAxis02_set_iq,gAxis02_act_iq,"
            "gAxis02_lag");
  EXPECT_EQ(count(csv, "\n"), 601u);  // the header and one sample per 10 ms
  // The first axis: homed (768), two moves to a target, the stop held,
  // power off.
  EXPECT_EQ(column_changes(csv, "gAxis01_state"),
            (std::vector<std::string>{"0", "256", "512", "768", "512", "1536", "512", "1536",
                                      "512", "1280", "512", "256"}));
  // The second: homed, a velocity move ended by MC_Halt, the stop held,
  // power off.
  EXPECT_EQ(column_changes(csv, "gAxis02_state"),
            (std::vector<std::string>{"0", "256", "512", "768", "512", "1792", "1537", "512",
                                      "1280", "512", "256"}));
  std::vector<std::string> v2 = column_changes(csv, "gAxis02_act_vel");
  EXPECT_NE(std::find(v2.begin(), v2.end(), "20000.0"), v2.end());
  // The q-current accelerates and brakes the motors; the trace's lag error
  // stays within the stop limit.
  for (const char* axis : {"gAxis01", "gAxis02"}) {
    const std::string name(axis);
    EXPECT_GT(column_extreme(csv, name + "_set_iq", true), 0.1) << axis;
    EXPECT_LT(column_extreme(csv, name + "_set_iq", false), -0.1) << axis;
    EXPECT_GT(column_extreme(csv, name + "_act_iq", true), 0.1) << axis;
    EXPECT_LT(column_extreme(csv, name + "_act_iq", false), -0.1) << axis;
    EXPECT_LE(column_extreme(csv, name + "_lag", true), 500.0) << axis;
    EXPECT_GE(column_extreme(csv, name + "_lag", false), -500.0) << axis;
  }
  EXPECT_EQ(last_line(csv).substr(last_line(csv).find(',')),
            ",256,20000,20000,0.0,0.0,0.000,0.000,0.0,256,58136,58136,0.0,0.0,0.000,0.000,0.0");
  // The same run gives the same trace.
  const fs::path again = dir / "again.csv";
  ASSERT_EQ(run_vc({"run", FIRST_MOTION_STORE, "--for", "6s", "--trace", again.string()}, dir)
                .exit_code,
            0);
  EXPECT_EQ(read_all(again), csv);
}

// Without a process variable <axis>_trace in the store (the default cell has
// no program) the drive's set values, currents and lag stay empty; the
// columns are the same.
TEST(MainJob, TraceLeavesTheDriveValuesEmptyWithoutTheirProcessVariable) {
  const fs::path dir = scratch("cell_trace");
  const fs::path trace = dir / "trace.csv";
  ASSERT_EQ(run_vc({"run", CELL_STORE, "--for", "100ms", "--trace", trace.string()}, dir).exit_code,
            0);
  const std::string csv = read_all(trace);
  EXPECT_EQ(csv.substr(0, csv.find(',', csv.find("gAxis02_state"))),
            "time_s,gAxis01_state,gAxis01_set_pos,gAxis01_act_pos,gAxis01_set_vel,gAxis01_act_vel,"
            "gAxis01_set_iq,gAxis01_act_iq,gAxis01_lag,gAxis02_state");
  EXPECT_EQ(last_line(csv), "0.100,0,,0,,0.0,,,,0,,0,,0.0,,,");
}

// ---- the drive-over-I/O example ----

// Its drives work on the simulated I/O modules: the actual positions are
// the encoders' counts of the motors. The servo's feed forward matches its
// drive only with the speed at full output of its drive-parameter table
// (with the start value its lag error passes 50 units on the first move),
// and the stepper's encoder counts the motor's steps as units only with the
// table's 2 steps per unit (with the start values it stops on its lag).
TEST(KpdMotionExample, BothAxesReachTheirTargetsWithTheLagWithinItsLimit) {
  const fs::path dir = scratch("kpd_motion");
  const fs::path trace = dir / "trace.csv";
  const Outcome o = run_vc({"run", KPD_MOTION_STORE, "--for", "6s", "--trace", trace.string()},
                           dir);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_NE(o.out.find("kpd_motion: finished"), std::string::npos) << o.out;
  expect_only_information(o.out);
  // The rows of the steps: set pos, act pos, lag max and limit.
  struct Row {
    const char* start;
    double target;
  };
  for (const Row& r : {Row{"first move  gKpdAxis03 Standstill", 30000.0},
                       Row{"first move  gKpdAxis04 Standstill", -12000.0},
                       Row{"second move gKpdAxis03 Standstill", 5000.0},
                       Row{"second move gKpdAxis04 Standstill", 40000.0},
                       Row{"power off   gKpdAxis03 Disabled", 5000.0},
                       Row{"power off   gKpdAxis04 Disabled", 40000.0}}) {
    SCOPED_TRACE(r.start);
    const std::string row(r.start);
    const std::vector<double> numbers = row_numbers(o.out, row.substr(0, row.rfind(' ') + 1), 4);
    ASSERT_EQ(numbers.size(), 4u) << o.out;
    EXPECT_NE(o.out.find(row), std::string::npos) << o.out;
    EXPECT_EQ(numbers[0], r.target);
    EXPECT_NEAR(numbers[1], r.target, 1.0);
    EXPECT_GT(numbers[2], 0.0);  // the loop is closed: no ideal plant
    EXPECT_LE(numbers[2], numbers[3]);
    EXPECT_EQ(numbers[3], 500.0);
  }

  const std::string csv = read_all(trace);
  ASSERT_EQ(csv.substr(0, csv.find('\n')),
            "time_s,gKpdAxis03_state,gKpdAxis03_set_pos,gKpdAxis03_act_pos,gKpdAxis03_set_vel,"
            "gKpdAxis03_act_vel,gKpdAxis03_set_iq,gKpdAxis03_act_iq,gKpdAxis03_lag,"
            "gKpdAxis04_state,gKpdAxis04_set_pos,gKpdAxis04_act_pos,gKpdAxis04_set_vel,"
            "gKpdAxis04_act_vel,gKpdAxis04_set_iq,gKpdAxis04_act_iq,gKpdAxis04_lag");
  // Each axis: switched on, homed, two moves, switched off.
  for (const char* axis : {"gKpdAxis03", "gKpdAxis04"}) {
    EXPECT_EQ(column_changes(csv, std::string(axis) + "_state"),
              (std::vector<std::string>{"0", "256", "512", "768", "512", "1536", "512", "1536",
                                        "512", "256"}))
        << axis;
  }
  // The set positions run through both targets of each axis; the lag error
  // stays within the stop limit, the servo's well within it.
  EXPECT_EQ(column_extreme(csv, "gKpdAxis03_set_pos", true), 30000.0);
  EXPECT_EQ(column_extreme(csv, "gKpdAxis04_set_pos", false), -12000.0);
  EXPECT_EQ(column_extreme(csv, "gKpdAxis04_set_pos", true), 40000.0);
  EXPECT_LE(column_extreme(csv, "gKpdAxis03_lag", true), 20.0);
  EXPECT_GE(column_extreme(csv, "gKpdAxis03_lag", false), -20.0);
  EXPECT_LE(column_extreme(csv, "gKpdAxis04_lag", true), 500.0);
  EXPECT_GE(column_extreme(csv, "gKpdAxis04_lag", false), -500.0);
  EXPECT_EQ(last_line(csv).substr(last_line(csv).find(',')),
            ",256,5000,5000,0.0,0.0,0.000,0.000,0.0,256,40000,40000,0.0,0.0,0.000,0.000,0.0");
}

// The coupling example: the slave follows 2:3, then 1:1, and keeps its
// speed after MC_GearOut; follows the cam with EndOfProfile pulses and keeps
// its speed after MC_CamOut; MC_ZK_GearIn couples it 2:3, updates to 1:1
// and stops it; MC_GearInPos brings it to its sync position in the cycle
// the master passes its own and keeps it in ratio; as its logbook rows show
// (set positions in drive units, 250 ms apart while coupled); the trace has
// the virtual master's set position beside the slave's.
TEST(CouplingExample, TheSlaveFollowsEachCouplingAsItsLogbookRowsShow) {
  const fs::path dir = scratch("couplings");
  const fs::path trace = dir / "trace.csv";
  const Outcome o =
      run_vc({"run", COUPLINGS_STORE, "--for", "13s", "--trace", trace.string()}, dir);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  ASSERT_NE(o.out.find("couplings: finished"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("failed"), std::string::npos) << o.out;
  // {master set position, slave set position, InGear (InSync for MC_CamIn
  // and MC_GearInPos), CommandAborted of the step's coupling block,
  // EndOfProfile pulses so far} of each row of a step.
  struct Row {
    long master, slave;
    int in_gear, aborted;
    long ends;
  };
  auto rows = [&o](const std::string& step) {
    std::vector<Row> v;
    std::istringstream lines(o.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("  " + step + " ");
      if (at == std::string::npos) continue;
      std::istringstream w(line.substr(at + step.size() + 2));
      std::string state, bar;
      Row r{};
      int busy = 0, error = 0, id = 0, done = 0;
      w >> state >> r.master >> state >> r.slave >> bar >> r.in_gear >> busy >> r.aborted >>
          error >> id >> bar >> done >> busy >> error >> id >> bar >> r.ends;
      if (w) v.push_back(r);
    }
    return v;
  };
  struct Phase {
    const char* step;
    long num, den;
    int in_gear, aborted;
  };
  // Row to row the slave moves num/den of the master's distance within one
  // unit (the stopped slave: 0/1).
  for (const Phase& p : {Phase{"ratio 2:3", 2, 3, 1, 0}, Phase{"ratio 1:1", 1, 1, 1, 0},
                         Phase{"gear out", 1, 1, 0, 1}, Phase{"zk 2:3", 2, 3, 1, 0},
                         Phase{"zk 1:1", 1, 1, 1, 0}, Phase{"zk stop", 0, 1, 0, 0}}) {
    SCOPED_TRACE(p.step);
    const std::vector<Row> r = rows(p.step);
    ASSERT_GE(r.size(), 3u) << o.out;
    for (size_t i = 1; i < r.size(); ++i) {
      EXPECT_EQ(r[i].in_gear, p.in_gear);
      EXPECT_EQ(r[i].aborted, p.aborted);
      const long dm = r[i].master - r[i - 1].master;
      const long ds = r[i].slave - r[i - 1].slave;
      EXPECT_GT(dm, 0);
      EXPECT_LE(std::labs(ds * p.den - dm * p.num), p.den) << "row " << i;
    }
  }
  // The cam: no pulse before MC_CamIn; on the cam in sync, the master
  // passing a profile end (1,000 units) more than twice between two rows;
  // after MC_CamOut: aborted, the slave moving on at one speed, and no
  // pulse any more.
  const std::vector<Row> select = rows("cam select");
  ASSERT_EQ(select.size(), 1u) << o.out;
  EXPECT_EQ(select[0].ends, 0);
  const std::vector<Row> cam = rows("cam in");
  ASSERT_GE(cam.size(), 3u) << o.out;
  for (size_t i = 1; i < cam.size(); ++i) {
    EXPECT_EQ(cam[i].in_gear, 1);
    if (i + 1 < cam.size()) {  // the last row follows the one before within a cycle
      EXPECT_GE(cam[i].ends - cam[i - 1].ends, 2) << "row " << i;
    }
  }
  const std::vector<Row> out = rows("cam out");
  ASSERT_GE(out.size(), 3u) << o.out;
  const long dm1 = out[1].master - out[0].master;
  const long ds1 = out[1].slave - out[0].slave;
  EXPECT_GT(ds1, 0);
  for (size_t i = 1; i < out.size(); ++i) {
    EXPECT_EQ(out[i].aborted, 1);
    EXPECT_EQ(out[i].ends, out[0].ends);
    // The slave's distance per master distance as on the first interval,
    // within one unit each.
    const long dm = out[i].master - out[i - 1].master;
    const long ds = out[i].slave - out[i - 1].slave;
    EXPECT_LE(std::labs(ds * dm1 - ds1 * dm), dm1 + dm) << "row " << i;
  }
  EXPECT_EQ(rows("zk stop").back().ends, out[0].ends);
  // MC_GearInPos: the first row is the cycle the master passes its sync
  // position (at most one cycle's distance beyond it); every row lies on
  // the line through both sync positions with the slope 2/3, within one
  // slave unit; in sync from the next row on.
  long master_sync = 0;
  long slave_sync = 0;
  const size_t at = o.out.find("couplings: sync at master ");
  ASSERT_NE(at, std::string::npos) << o.out;
  std::istringstream(o.out.substr(at + 26)) >> master_sync;
  std::istringstream(o.out.substr(o.out.find(" slave ", at) + 7)) >> slave_sync;
  const std::vector<Row> sync = rows("sync");
  ASSERT_GE(sync.size(), 3u) << o.out;
  EXPECT_GE(sync[0].master, master_sync);
  EXPECT_LE(sync[0].master - master_sync, 100);  // 10,000 units/s, 10 ms
  for (size_t i = 0; i < sync.size(); ++i) {
    EXPECT_LE(std::labs((sync[i].slave - slave_sync) * 3 - (sync[i].master - master_sync) * 2), 3)
        << "row " << i;
    if (i > 0) {
      EXPECT_EQ(sync[i].in_gear, 1) << "row " << i;
    }
  }
  const std::string csv = read_all(trace);
  const std::string header = csv.substr(0, csv.find('\n'));
  EXPECT_NE(header.find(",gAxis02_set_pos,"), std::string::npos) << header;
  EXPECT_NE(header.find(",gVAxis01_set_pos,"), std::string::npos) << header;
  EXPECT_EQ(header.find("gVAxis02"), std::string::npos) << header;  // no values published
}

}  // namespace
