// tavrin-cli: runs agent tools on a project from the command line, bridges an agent's standard input and
// output to the tool server, or serves the tools headless over HTTP. See cli.hpp.
#include "tavrin-cli/cli.hpp"

int main(int argc, char** argv) {
  return tavrin::agent::cli::main(argc, argv);
}
