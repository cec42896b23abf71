#include <cstdio>

int main() {
  std::fprintf(stderr, "quorvatel: the window shell is not built yet\n");
  return 0;
}
