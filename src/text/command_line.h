// A program's command line, read by one table of its options. An option is named in full
// ("--listen") and takes the values that follow it; a value is never an argument that starts
// with "--" (so a missing value is an error, never the next option), though it may start with
// "-". Each option of the table may be given once. "--help" and "--version" answer at once,
// whatever follows them; "--" ends the options; "-" and any argument that does not start with
// "-" are operands (a path). Reading is pure: it looks at the arguments and nothing else.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a command line asks the program to do.
enum class CommandAction { Run, Help, Version, UsageError };

// The arguments after an option, for its action to take as values.
class OptionValues {
 public:
  OptionValues(std::span<const std::string_view> args, size_t& next) : args_(args), next_(next) {}
  // Appends the next `count` arguments to `values`; false when fewer are left or one starts
  // with "--".
  bool take(size_t count, std::vector<std::string_view>& values);

 private:
  std::span<const std::string_view> args_;
  size_t& next_;
};

// "--zone needs 2 values (MIN MAX)", "--threads needs a value (N)".
std::string needsValues(std::string_view given, size_t count, std::string_view metavar);

struct CommandOption {
  std::string_view name;     // "--threads"
  size_t values;             // how many follow it (0: a flag)
  std::string_view metavar;  // the values as messages name them ("N")
  // Takes the values; returns the error (one line naming the option), or empty.
  std::function<std::string(std::span<const std::string_view> values)> apply;
  // What it does, for --help: lines of text, "\n" between them.
  std::string_view help;
};

// One entry of a --help text: `left` (an option and its values) from column 3, `help` from
// `column` (on the next line when `left` reaches it), each further line of it there too.
std::string helpEntry(std::string_view left, std::string_view help, size_t column);

// The helpEntry of each of `options`, then of --help and --version.
std::string optionHelp(std::span<const CommandOption> options, size_t column);

// The action of a flag: sets `flag`.
std::function<std::string(std::span<const std::string_view>)> setsFlag(bool& flag);

// An operand handler that keeps one path in `path` and refuses a second with "more than one
// WHAT given ("first" and "second")".
std::function<std::string(std::string_view)> onePath(std::string& path, std::string_view what);

struct CommandLine {
  std::span<const CommandOption> options;
  // Each operand, in order; returns the error, or empty.
  std::function<std::string(std::string_view operand)> operand;
  // Options of a table of the program's own, tried after `options`: empty when `arg` is not one
  // of them, else the error or an empty string. May be left empty.
  std::function<std::optional<std::string>(std::string_view arg, OptionValues& values)> more;
  // The program's name, for the hint after an unknown option ("(ntsearch --help lists them)");
  // empty: no hint.
  std::string_view program;
};

struct CommandOutcome {
  CommandAction action = CommandAction::UsageError;
  std::string error;  // for UsageError: the reason, one line without the program's name
};

// Reads `args` (the arguments after the program's name, as given) by `line`. Run when every
// argument was taken; the caller then checks what must be there.
CommandOutcome readCommandLine(std::span<const std::string_view> args, const CommandLine& line);
