// How a catalogue's first line ends, as the survey reports it. Every line end ends a line in
// either mode: CR LF, a lone CR and a lone LF.
#pragma once

enum class LineMode {
  Normal,  // the first line ends with a CR (or CR LF), a Ctrl-Z or the end of the file
  LfOnly,  // the first line ends with a lone LF
};
