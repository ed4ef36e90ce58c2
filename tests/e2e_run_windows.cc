#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "e2e_support.h"

namespace e2e {
namespace {

// One argument as the C runtime's parser reads it back.
std::string quote(const std::string& arg) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

HANDLE capture_file(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
  return h;
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  if (options.close_console || options.pipe_reader_bytes >= 0 || !options.run_as_user.empty() ||
      !options.workers.empty() || options.address_space_mib > 0) {
    throw std::runtime_error("run option not available on this platform");
  }
  TempDir captures;
  const std::string out_path = captures / "stdout";
  const std::string err_path = captures / "stderr";
  HANDLE out = capture_file(out_path);
  HANDLE err = capture_file(err_path);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
  HANDLE null_out = options.discard_output
                        ? CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, OPEN_EXISTING, 0, nullptr)
                        : out;

  std::string command_line = quote(program);
  for (const std::string& arg : args) command_line += " " + quote(arg);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = null_out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start " + program);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(in);
  if (null_out != out) CloseHandle(null_out);
  CloseHandle(out);
  CloseHandle(err);

  RunResult result;
  result.status = static_cast<int>(code);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace e2e
