/*
 * Gives the end-to-end tests their files and commands: temporary folders that delete themselves,
 * whole-file reads and writes that throw on failure, and the command line that starts a program,
 * through an emulator where one is configured. On Windows file names travel as UTF-8 strings,
 * which fs_path turns into paths and name_of turns back.
 */
#include "e2e_support.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace e2e {

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("converter-e2e-" + std::to_string(random()));
    // False means the folder already exists, so another name is tried; other failures throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw, which in a destructor would end the
  // tests.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path fs_path(const std::string& name) {
#ifdef _WIN32
  // A plain std::string would be read in the system's code page, not as UTF-8.
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
  return name;
#endif
}

std::string name_of(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
#else
  return path.string();
#endif
}

std::string read_file(const std::string& path) {
  std::ifstream in(fs_path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The flush brings out errors of bytes still buffered, which the destructor would swallow.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

#ifdef TARGET_EMULATOR
constexpr const char* kEmulator = TARGET_EMULATOR;
#else
constexpr const char* kEmulator = nullptr;
#endif

// Node runs the programs under test alone, not the tests' own helpers.
#ifdef TARGET_PROGRAM_SUFFIX
constexpr std::string_view kTargetSuffix = TARGET_PROGRAM_SUFFIX;
#else
constexpr std::string_view kTargetSuffix = "";
#endif

std::vector<std::string> start_command(const std::string& program) {
  // The emulator is what gets executed; the program becomes its first argument.
  if (kEmulator && program.ends_with(kTargetSuffix)) return {kEmulator, program};
  return {program};
}

bool emulated() { return kEmulator != nullptr; }

std::string molken_program() { return MOLKEN_PROGRAM; }
std::string flombic_program() { return FLOMBIC_PROGRAM; }

}  // namespace e2e
