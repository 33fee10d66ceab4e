// Runs VELT_PROGRAM with the arguments it was given.
#include <unistd.h>

#include <cstdio>

int main(int, char** argv) {
  ::execv(VELT_PROGRAM, argv);
  std::perror(VELT_PROGRAM);
  return 127;
}
