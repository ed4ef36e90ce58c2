// Running the real programs on real files, for end-to-end tests.
#ifndef TESTS_E2E_SUPPORT_H_
#define TESTS_E2E_SUPPORT_H_

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;  // everything written to standard output
  std::string err;  // everything written to the error stream
};

// The exit status run() gives when it could not drop privileges.
inline constexpr int kCannotDropPrivileges = 126;

struct RunOptions {
  bool close_console = false;      // start with standard input, output and error closed
  bool discard_output = false;     // standard output to the null device
  bool full_output = false;        // standard output to /dev/full: every write fails
  long pipe_reader_bytes = -1;     // >= 0: standard output is a pipe whose reader
                                   // takes this many bytes (the result's out)
                                   // and goes away
  std::string run_as_user;         // non-empty: drop root privileges to this user
  std::string workers;             // non-empty: the program's CONVERTER_WORKERS
  bool show_plan = false;          // CONVERTER_SHOW_PLAN=1, else none
  std::string stdout_path;         // non-empty: standard output appended to this file
  // POSIX only; 0 for none.
  long long address_space_limit = 0;  // bytes of address space (RLIMIT_AS)
  long long file_size_limit = 0;      // bytes any file may grow to (RLIMIT_FSIZE)
  bool pipe_non_blocking = false;     // that pipe's write end has O_NONBLOCK
  int pipe_reader_pause_ms = 0;       // its reader pauses this long after each read
                                      // of at most 64 KiB
  int kill_after_seconds = 0;         // a program still running then is killed (status -1)
  int processors = 0;                 // > 0: the first this many processors it may run on
                                      // are all it may run on (its affinity mask)
};

// How to start `program`: the program itself or, in a cross build, the
// emulator that runs the target's programs followed by the program.
std::vector<std::string> start_command(const std::string& program);
// Whether that goes through an emulator.
bool emulated();

// Runs `program` with `args` (the program name is added as argv[0]) and waits.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

// Names in the tests are UTF-8, on every platform; these turn them into the
// file system's paths and back.
std::filesystem::path fs_path(const std::string& name);
std::string name_of(const std::filesystem::path& path);

// A fresh folder below the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return name_of(path_ / fs_path(name)); }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// The programs under test, as the build placed them.
std::string molken_program();
std::string flombic_program();

}  // namespace e2e

#endif  // TESTS_E2E_SUPPORT_H_
