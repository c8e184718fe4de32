/*
 * Reads the arguments in one pass from left to right, ending at the first error, --help or
 * --version. readCommandLine sorts each argument into operand, table option or candidate for
 * `more`, and hands it to a callback that reports an error as text. The loop shares its position
 * with OptionValues, so the values an option takes are not read again as arguments. The remaining
 * functions build help text, messages and ready-made callbacks.
 */
#include "text/command_line.h"

#include <algorithm>

#include "text/cp437.h"

namespace {

// "--" itself counts too, so it can never be taken as a value; "-" and "-5" can.
bool isOption(std::string_view arg) { return arg.substr(0, 2) == "--"; }

CommandOutcome failed(std::string reason) { return {CommandAction::UsageError, std::move(reason)}; }

}  // namespace

bool OptionValues::take(size_t count, std::vector<std::string_view>& values) {
  for (size_t i = 0; i < count; ++i) {
    // On failure the values already taken stay taken: with a count of 2, "5 --x" yields "5" and
    // then false.
    if (next_ == args_.size() || isOption(args_[next_])) return false;
    values.push_back(args_[next_++]);
  }
  return true;
}

std::string needsValues(std::string_view given, size_t count, std::string_view metavar) {
  return std::string(given) + " needs " + (count == 1 ? std::string("a value") : std::to_string(count) + " values") + " (" +
         std::string(metavar) + ")";
}

std::string helpEntry(std::string_view left, std::string_view help, size_t column) {
  std::string line = "  " + std::string(left);
  // With column 20, "--threads N" makes a line of 13 characters and gets 7 blanks; a line of 20 or
  // more moves the help to the next line.
  if (line.size() < column) line.append(column - line.size(), ' ');
  else line += "\n" + std::string(column, ' ');
  for (size_t start = 0;;) {
    const size_t end = help.find('\n', start);
    // On the last line `end` is npos, and substr cuts the huge count down to what is left.
    line += help.substr(start, end - start);
    line += '\n';
    if (end == std::string_view::npos) break;
    line.append(column, ' ');
    start = end + 1;
  }
  return line;
}

std::string optionHelp(std::span<const CommandOption> options, size_t column) {
  std::string text;
  for (const CommandOption& o : options)
    text +=
        helpEntry(o.metavar.empty() ? std::string(o.name) : std::string(o.name) + " " + std::string(o.metavar), o.help, column);
  text += helpEntry("--help", "this text", column);
  text += helpEntry("--version", "the program's version", column);
  return text;
}

// The flag is captured by reference and must outlive the returned function.
std::function<std::string(std::span<const std::string_view>)> setsFlag(bool& flag) {
  return [&flag](std::span<const std::string_view>) {
    flag = true;
    return std::string();
  };
}

std::function<std::string(std::string_view)> onePath(std::string& path, std::string_view what) {
  // `given` lives in the closure, so an empty first path still counts as given and a second
  // operand is refused.
  return [&path, what, given = false](std::string_view operand) mutable -> std::string {
    if (given) return "more than one " + std::string(what) + " given (" + quoted(path) + " and " + quoted(operand) + ")";
    path = std::string(operand);
    given = true;
    return {};
  };
}

CommandOutcome readCommandLine(std::span<const std::string_view> args, const CommandLine& line) {
  std::vector<const CommandOption*> given;
  bool optionsEnded = false;
  size_t next = 0;
  OptionValues values(args, next);
  while (next < args.size()) {
    const std::string_view arg = args[next++];
    if (optionsEnded || arg == "-" || arg.substr(0, 1) != "-") {
      if (std::string error = line.operand(arg); !error.empty()) return failed(std::move(error));
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Tested before the table, so no entry there can replace it; after "--" it is an operand like
    // the rest.
    if (arg == "--help") return {CommandAction::Help, {}};
    if (arg == "--version") return {CommandAction::Version, {}};
    const auto option =
        std::find_if(line.options.begin(), line.options.end(), [&](const CommandOption& o) { return o.name == arg; });
    if (option != line.options.end()) {
      if (std::find(given.begin(), given.end(), &*option) != given.end())
        return failed(std::string(arg) + " given more than once");
      given.push_back(&*option);
      std::vector<std::string_view> taken;
      if (!values.take(option->values, taken)) return failed(needsValues(arg, option->values, option->metavar));
      if (std::string error = option->apply(taken); !error.empty()) return failed(std::move(error));
      continue;
    }
    if (line.more) {
      // No value means the option is not known there, and control falls through to the
      // unknown-option error; an empty string means it was taken.
      if (std::optional<std::string> error = line.more(arg, values)) {
        if (!error->empty()) return failed(std::move(*error));
        continue;
      }
    }
    std::string unknown = "unknown option " + quoted(arg);
    if (!line.program.empty()) unknown += " (" + std::string(line.program) + " --help lists them)";
    return failed(std::move(unknown));
  }
  return {CommandAction::Run, {}};
}
