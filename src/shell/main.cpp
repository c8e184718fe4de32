#include <cstdio>

int main() {
  std::puts("ntquery: not built yet");
  return 0;
}
