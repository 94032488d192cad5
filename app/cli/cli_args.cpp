// Option parsing shared by the command groups.
#include <algorithm>
#include <cstring>

#include "cli/cli_command.h"

namespace {

// The index of the "--" that ends the options, or args.size().
size_t OptionsEnd(const std::vector<std::string>& args) {
  // Returns the position of "--" itself. For example, {"a", "--", "-x"} gives 1, and a list with
  // no "--" gives its size.
  return static_cast<size_t>(std::find(args.begin(), args.end(), "--") - args.begin());
}

}  // namespace

bool CliTakeFlag(std::vector<std::string>* args, const char* name) {
  bool found = false;
  // The end is computed again on each pass because every erase moves the "--" one place to the
  // left.
  for (size_t i = 0; i < OptionsEnd(*args);) {
    if ((*args)[i] == name) {
      // i is not advanced here, because the next word slides into place i. This way every
      // occurrence is removed.
      args->erase(args->begin() + static_cast<long>(i));
      found = true;
    } else {
      ++i;
    }
  }
  return found;
}

int CliTakeOptions(std::vector<std::string>* args, const char* name,
                   std::vector<std::string>* values) {
  values->clear();
  const std::string eq = std::string(name) + "=";
  bool missing = false;
  for (size_t i = 0; i < OptionsEnd(*args);) {
    std::string& word = (*args)[i];
    if (word == name) {
      // A name that is the last word before "--" (or the end) is dropped and recorded as missing.
      // The call then returns -1 even if other occurrences had values.
      if (i + 1 >= OptionsEnd(*args)) {
        missing = true;
        args->erase(args->begin() + static_cast<long>(i));
        continue;
      }
      values->push_back((*args)[i + 1]);
      args->erase(args->begin() + static_cast<long>(i), args->begin() + static_cast<long>(i) + 2);
    } else if (word.compare(0, eq.size(), eq) == 0) {
      values->push_back(word.substr(eq.size()));
      args->erase(args->begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  if (missing) return -1;
  return values->empty() ? 0 : 1;
}

int CliTakeOption(std::vector<std::string>* args, const char* name, std::string* value) {
  std::vector<std::string> values;
  int r = CliTakeOptions(args, name, &values);
  // For example, "--sep=, --sep ;" leaves ";".
  if (r == 1) *value = values.back();  // the last one given wins
  return r;
}

bool CliWantsHelp(const std::vector<std::string>& args) {
  auto end = args.begin() + static_cast<long>(OptionsEnd(args));
  return std::find(args.begin(), end, "--help") != end || std::find(args.begin(), end, "-h") != end;
}

const std::string* CliUnknownOption(const std::vector<std::string>& args) {
  for (size_t i = 0; i < OptionsEnd(args); ++i) {
    const std::string& w = args[i];
    // "-" alone is a word (standard input), and so is a negative number.
    if (w.size() > 1 && w[0] == '-' && !(w[1] >= '0' && w[1] <= '9')) return &w;
  }
  return nullptr;
}

int CliUsageError(const std::string& sjis_message) {
  CliErr("kestrel-cli: " + sjis_message + "\n");
  CliErr("kestrel-cli --help で使い方を表示します\n");
  return EXIT_USAGE;
}
