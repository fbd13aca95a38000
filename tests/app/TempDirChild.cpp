// Asks for the process temporary folder when told to and ends when told to,
// so a test can prepare the folder's surroundings for this very process and
// see what is left after it ended.
#include "uSettings.h"

#include <cstdio>
#include <iostream>
#include <string>

int main() {
  std::string line;
  if (!std::getline(std::cin, line)) return 2;
  std::cout << AppTempDir().toStdString() << std::endl;
  std::getline(std::cin, line);
  return 0;
}
