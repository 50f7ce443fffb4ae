// Reserved ports for the Node tests, which cannot take the file locks a ReservedPort holds: every line read on
// standard input reserves one more port of 127.0.0.1 and prints its number on a line of its own. The ports stay
// reserved until standard input ends (the test's process has gone), then the program exits.

#include <iostream>
#include <string>
#include <vector>

#include "tests/support/lib/reserved_port.h"

int main() {
  std::vector<orvane_test::ReservedPort> held;
  std::string line;
  try {
    while (std::getline(std::cin, line)) {
      held.emplace_back();
      std::cout << held.back().port() << std::endl;
    }
  } catch (const std::exception& error) {
    std::cerr << "port_reserver: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
