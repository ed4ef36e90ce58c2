/*
 * Starts a program with its standard streams on inheritable handles, waits for it without a time
 * limit, and returns its exit code and captured output. The arguments are quoted into one command
 * line and widened to UTF-16. Both captures are files in a temporary folder, read back only after
 * the parent has closed its handles on them. Options that the check at the start of run finds
 * unavailable here make it throw before anything is started.
 */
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
    // Backslashes act as escapes only before a quote: a\"b gives a\\\"b, its one backslash doubled
    // and another added for the quote, while a\b stays as it is.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

// The tests' texts are UTF-8; Windows takes them as UTF-16.
std::wstring widen(const std::string& utf8) {
  // MultiByteToWideChar fails on a length of zero.
  if (utf8.empty()) return {};
  // Without a buffer the call returns the length needed, with no terminator counted since the size
  // is given.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// An inheritable handle on `path`, emptied; with FILE_APPEND_DATA kept as it
// is and written at its end.
HANDLE capture_file(const std::string& path, DWORD access = GENERIC_READ | GENERIC_WRITE) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const bool append = access == FILE_APPEND_DATA;
  HANDLE h = CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return h;
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  if (options.close_console || options.pipe_reader_bytes >= 0 || !options.run_as_user.empty() ||
      !options.workers.empty() || options.show_plan || options.address_space_limit > 0 || options.file_size_limit > 0 ||
      options.kill_after_seconds > 0 || options.processors > 0) {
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
  HANDLE child_out = out;
  // discard_output wins over stdout_path; with either, the capture file stays empty, and so does
  // result.out.
  if (options.discard_output) {
    child_out = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  } else if (!options.stdout_path.empty()) {
    child_out = capture_file(options.stdout_path, FILE_APPEND_DATA);
  }

  std::string command_line = quote(program);
  for (const std::string& arg : args) command_line += " " + quote(arg);
  // CreateProcessW may write into the command line, so it gets a buffer that can be changed.
  std::wstring wide_command_line = widen(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = child_out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(widen(program).c_str(), wide_command_line.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start " + program);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(in);
  // child_out may be out itself, which must not be closed twice.
  if (child_out != out) CloseHandle(child_out);
  CloseHandle(out);
  CloseHandle(err);

  RunResult result;
  result.status = static_cast<int>(code);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace e2e
