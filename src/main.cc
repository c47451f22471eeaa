// The program: turns argv into texts and hands them to the entry.
#include <iostream>
#include <string>
#include <vector>

#include "entry/zelquin.h"
#include "platform/file_system.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  zelquin::DiskFileSystem files;
  return zelquin::zelquinMain(args, files, std::cerr);
}
