// Running a tool of this build as a user does, for the command-line tests:
// its exit status and what it wrote to stdout and stderr.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace tooltest {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;  // -1 when the tool did not exit normally (e.g. crashed)
  std::string out;
  std::string err;
};

inline std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `tool` with `args` in the folder `cwd` ("": this process's), stdout
// and stderr caught in files under `dir`.
inline Outcome run_tool(const std::string& tool, const std::vector<std::string>& args,
                        const fs::path& dir, const fs::path& cwd = {}) {
  const std::string out = (dir / "stdout").string();
  const std::string err = (dir / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // A cross build runs the tool under the same emulator as the tests.
  std::vector<std::string> words;
  std::istringstream emulator(MOVIQ_EMULATOR);
  for (std::string w; emulator >> w;) words.push_back(w);
  words.push_back(tool);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Outcome o;
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << tool;
    return o;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
  o.out = read_all(out);
  o.err = read_all(err);
  return o;
}

}  // namespace tooltest
