// The command line of a tarv-emu mode: "--name value" or "--name=value"; flags take no value.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarv::emu {

// A decimal number from 0 to max, the whole text.
bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long& out);

// Hands each option to take(name, value), a flag with an empty value; take returns an error text, empty when
// the option is good. Returns the first error; help is set by --help or -h, which ends the reading.
std::string ReadOptions(int argc, char** argv, std::initializer_list<std::string_view> flags, bool& help,
                        const std::function<std::string(const std::string& name, const std::string& value)>& take);

}  // namespace tarv::emu
