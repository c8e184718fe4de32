/*
 * Lists the 27 fixed-column fields of a catalogue line as constant data, one row per field. The
 * rows stand in number order because parameter(k) takes row k - 1. Each start column is the
 * previous start plus the previous width: field 9 starts at 32 and is 22 wide, so field 10 starts
 * at 54. Changing one width therefore moves every later start, and field 27, at 133 and 2 wide,
 * must still end at kLastFieldColumn, 134.
 */
#include "catalogue/parameter_table.h"

namespace {
// Short names for the rows below, in an unnamed namespace so that they stay local here.
constexpr ParameterKind T = ParameterKind::Text;
constexpr ParameterKind N = ParameterKind::Number;
}  // namespace

// Names are code page 437 bytes: 0xF8 is the degree sign, 0x85 is a-grave.
const std::array<Parameter, kParameterCount> ParameterTable = {{
    {1, "N\xF8 Record", 1, 6, N, false, false},
    {2, "Tipo Record (Tr)", 7, 4, T, false, false},
    {3, "Anno (Ye)", 11, 5, N, false, true},
    {4, "Mese (Mo)", 16, 3, N, false, true},
    {5, "Giorno (Da)", 19, 3, N, false, true},
    {6, "Ora (Ho)", 22, 3, N, false, true},
    {7, "Minuto", 25, 3, N, false, true},
    {8, "Secondo", 28, 4, N, false, false},
    {9, "Area Epicentrale (Ax)", 32, 22, T, false, true},
    {10, "Dataset (Rt)", 54, 7, T, false, false},
    {11, "Status Dataset (Os)", 61, 4, T, false, false},
    {12, "N\xF8 Oss.Macrosis.(Nmo)", 65, 6, N, false, false},
    {13, "N\xF8Punti d'intens.(Nip)", 71, 4, N, false, false},
    {14, "Intens.Max.Oss.(Ix)", 75, 4, N, true, true},
    {15, "Intensit\x85 Epic.(Io)", 79, 5, N, true, false},
    {16, "Latitudine", 84, 7, N, false, true},
    {17, "Longitudine", 91, 7, N, false, true},
    {18, "Modalit\x85 Param (Pa)", 98, 4, T, false, false},
    {19, "Zona Sismogenetica(Sz)", 102, 3, N, false, true},
    {20, "Modalit\x85 assegn.(Ta)", 105, 4, T, false, false},
    {21, "Ente Fornitore (Agm)", 109, 6, T, false, false},
    {22, "Magnit. onde sup.(Ms)", 115, 3, N, true, false},
    {23, "Modalit\x85 Ms (Td)", 118, 4, T, false, false},
    {24, "N\xF8 osserv. per Ms (Nio)", 122, 3, N, false, false},
    {25, "Dev.Std. di Ms (Sd)", 125, 3, N, false, false},
    {26, "Magnit. Macrosism.(Mm)", 128, 5, N, true, true},
    {27, "Profondit\x85 (H)", 133, 2, N, false, true},
}};
