// peak_memory FILE PROGRAM ARGS...: runs PROGRAM and writes its peak
// resident memory in KiB to FILE. A fork of the test itself would count the
// test's own memory too; a fork of this small program does not.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 2;
  std::fprintf(out, "%ld\n", usage.ru_maxrss);
  if (std::fclose(out) != 0) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
