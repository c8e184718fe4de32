// The entry point: the console first, then the printer, then the catalogue start-up; the menu
// for the rest of the run. Exit status: 0 at the end, 1 when the catalogue cannot be opened,
// 2 without a usable terminal, 70 after an internal error, 255 after Ctrl-C, 128 + n after
// the signal n (SIGTERM, SIGHUP, SIGQUIT).
#include "catalogue/catalogue_file.h"
#include "program_state.h"
#include "shell/console.h"
#include "shell/main_menu.h"
#include "shell/printer.h"
#include "shell/terminal.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  // A printer pipe whose reader went away is a write error to report, not the program's end.
  std::signal(SIGPIPE, SIG_IGN);

  std::string error;
  const std::unique_ptr<Terminal> terminal = Terminal::open(error);
  if (!terminal) {
    std::fprintf(stderr, "ntquery: %s\n", error.c_str());
    return 2;
  }
  Console console(*terminal, terminal.get());
  PrinterDevice printer;
  ProgramState state;

  int status = 0;
  try {
    state.cataloguePath = cataloguePathFromArguments(argc, argv);
    if (surveyCatalogue(state)) {
      mainMenu(state, console, printer);
      console.setAttribute(kPlainAttribute);
      console.clearScreen();
    } else {
      console.write("Catalogo non trovato");
      console.endLine();
      status = 1;
    }
    console.flush();
  } catch (const BreakRequested&) {
    status = 255;
  } catch (const std::exception& e) {
    terminal->giveBack();
    std::fprintf(stderr, "ntquery: errore interno: %s\n", e.what());
    return 70;
  }
  printer.close();
  terminal->giveBack();
  return status;
}
