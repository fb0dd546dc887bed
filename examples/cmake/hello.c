/*
 * Prints one line and returns 0, the status for success.
 */
#include <stdio.h>

int main(void) {
  puts("Hello from a program that its own build put into an installer.");
  return 0;
}
