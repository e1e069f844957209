#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
  // Run reports every error of the call; this catches what fails around it.
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kelmora::cli::Run(args, std::cin, std::cout, std::cerr);
  } catch (...) {
    kelmora::cli::ReportEscapedError(std::cerr, std::current_exception());
    return kelmora::cli::kExitStopped;
  }
}
