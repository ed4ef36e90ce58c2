// The Windows README.txt's reference, held to the programs' own texts: every
// message as the programs write it, the banners, the usage, and how a
// Windows user sets the workers and sends the progress nowhere, with none
// of the Linux pages' words.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "bracket_conversion.h"
#include "chunk_plan.h"
#include "marker_conversion.h"
#include "messages.h"

namespace converter {
namespace {

// A text as the programs write it, without its line end.
std::string line_of(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text);
}

TEST(WindowsReadme, SpeaksOfTheProgramsTextsAndOfWindows) {
  std::ifstream in(WINDOWS_README, std::ios::binary);
  if (!in) GTEST_SKIP() << "cannot read " << WINDOWS_README << " here";
  const std::string readme((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> wanted;
  for (const FileMessage& message : {CANNOT_OPEN_INPUT, CANNOT_OPEN_OUTPUT, OUTPUT_IS_INPUT, CANNOT_WRITE_OUTPUT,
                                     CANNOT_READ_INPUT, STANDARD_OUTPUT_IS_INPUT, OUTPUT_IS_STANDARD_OUTPUT}) {
    wanted.push_back(std::string(message.prefix) + "NAME" + line_of(message.suffix));
  }
  wanted.push_back(line_of(NOT_ENOUGH_MEMORY));
  for (const ConverterProfile* profile : {&molken::PROFILE, &flombic::PROFILE}) {
    wanted.push_back(line_of(profile->start_banner));
    wanted.push_back(line_of(profile->version_name));
  }
  wanted.push_back("\"" + line_of(molken::PROFILE.usage_text) + "\"");
  wanted.push_back("\"" + line_of(molken::PROFILE.end_banner) + "\"");
  // Its words, before the blanks and the escape sequence behind them.
  const std::string flombic_end = line_of(flombic::PROFILE.end_banner.substr(1));
  wanted.push_back("\"" + flombic_end.substr(0, flombic_end.find("   ")) + "\"");
  wanted.push_back("set " + std::string(WORKERS_VARIABLE) + "=4");
  wanted.push_back("$env:" + std::string(WORKERS_VARIABLE) + " = 4");
  wanted.push_back("set " + std::string(SHOW_PLAN_VARIABLE) + "=1");
  wanted.push_back("> NUL");
  wanted.push_back("from 1 to " + std::to_string(MAX_WORKERS));
  wanted.push_back("at\n  most " + std::to_string(DEFAULT_MAX_WORKERS));
  for (const std::string& text : wanted) EXPECT_NE(readme.find(text), std::string::npos) << "missing: " << text;
  for (const char* linux_only : {"taskset", "/dev/", "O_NONBLOCK", "Linux", "man "}) {
    EXPECT_EQ(readme.find(linux_only), std::string::npos) << "speaks of " << linux_only;
  }
}

}  // namespace
}  // namespace converter
