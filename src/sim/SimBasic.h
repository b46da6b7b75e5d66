// A stand-in for the BASIC interpreter that runs on the chip, as far as a
// terminal sees it over the UART: it echoes what it receives, answers each line
// (ended by CR) with CR LF and its prompt ">", keeps numbered program lines in
// order of their numbers, and answers LIST with the program.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zelvanor::sim {

class SimBasic {
  public:
    // Takes one received byte and returns what the interpreter sends back.
    std::string Receive(uint8_t byte);

    // The stored program, each line ended by CR LF, as LIST shows it.
    std::string Listing() const;

  private:
    std::string EndLine();

    std::string line_;
    std::map<uint32_t, std::string> program_;
};

}  // namespace zelvanor::sim
