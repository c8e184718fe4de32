// One search from start to finish: the parameter-choice screen when no parameter is set, the
// printer question, the criteria, one pass over the catalogue and the report of its events.
#pragma once

#include "app/program_state.h"
#include "query/criteria.h"
#include "devices/console.h"
#include "devices/printer.h"

// Runs the search set up in `state` (selectedParameter 0 lets the user choose it) and returns
// when the report is complete. The catalogue is state.cataloguePath, surveyed at start-up.
void runSearch(ProgramState& state, Console& console, PrinterDevice& printer);

// The parameter-choice screen: the 27 parameters, the question asked until the answer is a
// parameter number, then the value prompts. Sets selectedParameter, value1 and value2.
void chooseParameter(ProgramState& state, Console& console);

// The printer question at (10, 23): toPrinter is true only for "s" or "S".
void askPrinter(ProgramState& state, Console& console);

// The search's preparation on the program state: folds value1 to upper case, builds the
// criteria for state.selectedParameter, and leaves the layout in state.selectedParameter
// (0 for the standard layout). The caller guarantees 1 <= selectedParameter <= 27.
SearchCriteria prepareSearch(ProgramState& state);
