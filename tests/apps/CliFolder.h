// A private folder for runs of the varlen command, and a run in it whose
// standard output and error are collected (standard input is empty).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace varlen::testing {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CliRun {
  int status = -1;  // the exit status, 128 + N after signal N
  std::string out, err;
};

class CliFolder {
 public:
  explicit CliFolder(const char* tag) {
    std::string pattern = std::string("/tmp/varlen-") + tag + "-XXXXXX";
    if (::mkdtemp(pattern.data())) dir_ = pattern;
  }
  ~CliFolder() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  CliFolder(const CliFolder&) = delete;
  CliFolder& operator=(const CliFolder&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  // Runs the varlen command at Program with Args in this folder.
  CliRun Run(const char* Program, const std::vector<std::string>& Args) const {
    const std::string out = Path(".stdout"), err = Path(".stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0 || !std::freopen("/dev/null", "rb", stdin) ||
          !std::freopen(out.c_str(), "wb", stdout) || !std::freopen(err.c_str(), "wb", stderr))
        ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(Program)};
      for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(Program, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadWholeFile(out), ReadWholeFile(err)};
  }

 private:
  std::string dir_;
};

}  // namespace varlen::testing
