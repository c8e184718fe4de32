// Loaded with LD_PRELOAD by the end-to-end tests: every flock() fails as on a device or a file
// system that cannot be locked (ENOLCK), so the printer's unlocked path can be tried.
#include <cerrno>

extern "C" int flock(int, int) {
  errno = ENOLCK;
  return -1;
}
