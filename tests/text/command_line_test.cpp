// The one reader of the tools' command lines: operands, values, repeats, the end of the options,
// --help and --version, options of the program's own table, and the --help entries.
#include "text/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small program: --name VALUE, --range MIN MAX, --flag, one PATH, and "--more-N" options of
// its own table taking N values.
struct Parsed {
  CommandOutcome outcome;
  std::string seen;  // what each option and operand took, in order
};

Parsed parse(const std::vector<std::string_view>& args) {
  Parsed p;
  std::string path;
  const auto keep = [&p](std::string_view what) {
    return [&p, what](std::span<const std::string_view> values) {
      p.seen += "[" + std::string(what);
      for (const std::string_view v : values) p.seen += " " + std::string(v);
      p.seen += "]";
      return values.size() == 1 && values[0] == "bad" ? std::string(what) + ": bad value" : std::string();
    };
  };
  const CommandOption options[] = {
      {"--name", 1, "VALUE", keep("name"), "a name"},
      {"--range", 2, "MIN MAX", keep("range"), "a range"},
      {"--flag", 0, "", keep("flag"), "a flag"},
  };
  const auto path1 = onePath(path, "path");
  const auto operand = [&](std::string_view arg) {
    std::string error = path1(arg);
    if (error.empty()) p.seen += "(" + std::string(arg) + ")";
    return error;
  };
  const auto more = [&p](std::string_view arg, OptionValues& values) -> std::optional<std::string> {
    if (arg.substr(0, 7) != "--more-") return std::nullopt;
    std::vector<std::string_view> taken;
    const size_t count = static_cast<size_t>(arg[7] - '0');
    if (!values.take(count, taken)) return needsValues(arg, count, "X");
    p.seen += "{" + std::string(arg) + " " + std::to_string(taken.size()) + "}";
    return std::string();
  };
  p.outcome = readCommandLine(args, {options, operand, more, "prog"});
  return p;
}

}  // namespace

TEST(CommandLine, ReadsEachArgumentByTheTable) {
  using A = CommandAction;
  struct Case {
    std::vector<std::string_view> args;
    A action;
    std::string seenOrError;
  } cases[] = {
      {{}, A::Run, ""},
      {{"--name", "x", "p.cat", "--range", "-5", "-1", "--flag"}, A::Run, "[name x](p.cat)[range -5 -1][flag]"},
      {{"--more-2", "a", "b", "--more-0"}, A::Run, "{--more-2 2}{--more-0 0}"},
      // "--" ends the options; "-" is an operand.
      {{"--", "--name"}, A::Run, "(--name)"},
      {{"-"}, A::Run, "(-)"},
      // --help and --version answer at once, whatever follows; an error before them is told.
      {{"--help", "--bogus", "a", "b"}, A::Help, ""},
      {{"--flag", "--version", "--name"}, A::Version, "[flag]"},
      {{"--bogus", "--help"}, A::UsageError, "unknown option \"--bogus\" (prog --help lists them)"},
      {{"-x"}, A::UsageError, "unknown option \"-x\" (prog --help lists them)"},
      {{"--name=x"}, A::UsageError, "unknown option \"--name=x\" (prog --help lists them)"},
      // A missing value is an error, never the next option; a value may start with one "-".
      {{"--name"}, A::UsageError, "--name needs a value (VALUE)"},
      {{"--name", "--flag"}, A::UsageError, "--name needs a value (VALUE)"},
      {{"--range", "1"}, A::UsageError, "--range needs 2 values (MIN MAX)"},
      {{"--more-3", "a", "--flag"}, A::UsageError, "--more-3 needs 3 values (X)"},
      {{"--name", "-"}, A::Run, "[name -]"},
      // Each option of the table once; the action's own error; a second operand.
      {{"--flag", "--flag"}, A::UsageError, "--flag given more than once"},
      {{"--name", "bad"}, A::UsageError, "name: bad value"},
      {{"a.cat", "b.cat"}, A::UsageError, "more than one path given (\"a.cat\" and \"b.cat\")"},
      {{"--bogus\x1B[2J"}, A::UsageError, "unknown option \"--bogus\\x1b[2J\" (prog --help lists them)"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string_view a : c.args) trace += "[" + std::string(a) + "]";
    SCOPED_TRACE(trace);
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.outcome.action, c.action);
    EXPECT_EQ(c.action == A::UsageError ? p.outcome.error : p.seen, c.seenOrError);
  }
}

TEST(CommandLine, HelpEntriesLineUpAtTheirColumn) {
  EXPECT_EQ(helpEntry("--flag", "a flag", 12), "  --flag    a flag\n");
  EXPECT_EQ(helpEntry("--longer N", "two\nlines", 12), "  --longer N\n            two\n            lines\n");
  const CommandOption options[] = {{"--name", 1, "VALUE", {}, "a name"}};
  EXPECT_EQ(optionHelp(options, 16),
            "  --name VALUE  a name\n"
            "  --help        this text\n"
            "  --version     the program's version\n");
}
