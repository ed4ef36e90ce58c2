/*
 * Runs a program in a child process and returns its exit status and what it wrote to standard
 * output and standard error. Arguments, environment and user ids are prepared before the fork,
 * where a failure can still throw. The child then arranges its descriptors, applies the limits,
 * drops privileges and execs, reporting setup failures it detects through its exit code. The
 * parent drains the pipe, if there is one, waits, and only then reads the capture files.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <string_view>

#include "e2e_support.h"

namespace e2e {
namespace {

std::string slurp(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  // The child wrote through a duplicate of this descriptor, which shares the file offset, so the
  // offset stands at the end of the output.
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

// Keeps the first `count` processors of the affinity mask.
void keep_processors(int count) {
  cpu_set_t set;
  if (count <= 0 || sched_getaffinity(0, sizeof set, &set) != 0) return;
  int kept = 0;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    if (kept < count) {
      ++kept;
    } else {
      CPU_CLR(cpu, &set);
    }
  }
  // This runs in the forked child: _exit skips the exit handlers and stdio buffers copied from the
  // parent.
  if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(125);
}

void limit(int resource, long long bytes) {
  if (bytes <= 0) return;
  const rlimit value{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(resource, &value) != 0) _exit(125);
}

// Waits for `pid`, killing it first once `seconds` (if > 0) have passed.
int wait_for(pid_t pid, int seconds) {
  int wait_status = 0;
  bool reaped = false;
  if (seconds > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!(reaped = waitpid(pid, &wait_status, WNOHANG) == pid) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!reaped) kill(pid, SIGKILL);
  }
  if (!reaped) waitpid(pid, &wait_status, 0);
  // A child ended by a signal, the SIGKILL above included, gives -1.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

int temp_capture() {
  FILE* f = std::tmpfile();
  if (!f) throw std::runtime_error("tmpfile");
  // The duplicate keeps the file alive after fclose; the caller closes it.
  int fd = dup(fileno(f));
  std::fclose(f);
  return fd;
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  int out_fd = temp_capture();
  int err_fd = temp_capture();
  int pipe_fds[2] = {-1, -1};
  // Zero still makes a pipe, whose reader takes nothing before closing it; only a negative count
  // means no pipe.
  if (options.pipe_reader_bytes >= 0 && pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  // As a parent that shares its own non-blocking pipe hands it on.
  if (options.pipe_non_blocking && fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK) != 0) {
    throw std::runtime_error("fcntl");
  }
  uid_t uid = 0;
  gid_t gid = 0;
  if (!options.run_as_user.empty()) {
    const passwd* user = getpwnam(options.run_as_user.c_str());
    if (!user) throw std::runtime_error("no user " + options.run_as_user);
    uid = user->pw_uid;
    gid = user->pw_gid;
  }

  std::vector<std::string> command = start_command(program);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of command, so command must not change from here to the execve.
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The environment as it is, the workers' setting replaced when one is
  // given; the plan is shown only when asked, whatever the caller's.
  constexpr std::string_view kWorkers = "CONVERTER_WORKERS=";
  constexpr std::string_view kShowPlan = "CONVERTER_SHOW_PLAN=";
  const std::string workers = std::string(kWorkers) + options.workers;
  const std::string show_plan = std::string(kShowPlan) + "1";
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable = *entry;
    if (variable.starts_with(kShowPlan)) continue;
    if (options.workers.empty() || !variable.starts_with(kWorkers)) envp.push_back(*entry);
  }
  if (!options.workers.empty()) envp.push_back(const_cast<char*>(workers.c_str()));
  if (options.show_plan) envp.push_back(const_cast<char*>(show_plan.c_str()));
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // An ignored SIGPIPE would survive execve, so the default action is restored in case the test
    // process ignores it.
    signal(SIGPIPE, SIG_DFL);
    int null_device = open("/dev/null", O_RDWR);
    dup2(null_device, 0);
    if (options.close_console) {
      // With 0 and 1 free, the files would take them, and the progress
      // would go into the output file.
      close(0);
      close(1);
      close(2);
    } else {
      int out = pipe_fds[1] >= 0         ? pipe_fds[1]
                : options.discard_output ? null_device
                : options.full_output    ? open("/dev/full", O_WRONLY)
                                         : out_fd;
      dup2(out, 1);
      dup2(err_fd, 2);
    }
    if (!options.stdout_path.empty()) {
      // With close_console the open gets descriptor 0, the lowest free one, and closing it below
      // leaves 0 shut again.
      int appended = open(options.stdout_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
      if (appended < 0 || dup2(appended, 1) != 1) _exit(125);
      close(appended);
    }
    keep_processors(options.processors);
    limit(RLIMIT_AS, options.address_space_limit);
    limit(RLIMIT_FSIZE, options.file_size_limit);
    // If the program held a read end itself, its writes would not fail once the parent closes the
    // other.
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    // Groups go first: after setuid the process may no longer change them.
    if (!options.run_as_user.empty() && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
      _exit(kCannotDropPrivileges);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  std::string taken;
  if (pipe_fds[1] >= 0) {
    // While the parent held a write end, read would never report the end of the program's output.
    close(pipe_fds[1]);
    // Never more than it is to take, but in pieces: megabytes a byte at a
    // time take long under an emulator.
    char buffer[65536];
    while (static_cast<long>(taken.size()) < options.pipe_reader_bytes) {
      // For 100000 bytes the first read asks for 65536 and, if it gets them all, the next for
      // 34464.
      const std::size_t want =
          std::min(sizeof buffer, static_cast<std::size_t>(options.pipe_reader_bytes) - taken.size());
      const ssize_t n = read(pipe_fds[0], buffer, want);
      if (n <= 0) break;
      taken.append(buffer, static_cast<std::size_t>(n));
      if (options.pipe_reader_pause_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.pipe_reader_pause_ms));
      }
    }
    // Closed before the wait, so a program still writing gets SIGPIPE or EPIPE instead of blocking
    // on a full pipe.
    close(pipe_fds[0]);
  }
  RunResult result;
  result.status = wait_for(pid, options.kill_after_seconds);
  // A piped standard output is what its reader took.
  result.out = pipe_fds[1] >= 0 ? taken : slurp(out_fd);
  result.err = slurp(err_fd);
  close(out_fd);
  close(err_fd);
  return result;
}

}  // namespace e2e
