// Windows-1251 <-> UTF-8, the code page of every file the Windows programs wrote.
#pragma once

#include <string>
#include <string_view>

namespace tarv::platform {

// Every byte maps to one Unicode character (0x98, unassigned in the code page, maps to U+0098),
// so any byte string survives Cp1251ToUtf8 followed by Utf8ToCp1251.
std::string Cp1251ToUtf8(std::string_view cp1251);

// Characters without a Windows-1251 byte become '?'; malformed UTF-8 bytes too.
std::string Utf8ToCp1251(std::string_view utf8);

// The characters of a UTF-8 text that Windows-1251 cannot hold, each once, in the order they first
// appear (a malformed byte as U+FFFD); empty when the whole text fits.
std::string Cp1251Unfit(std::string_view utf8);

// Why such a text is refused, in Russian: the text, its characters and their code points; empty
// when the text fits.
std::string Cp1251Refusal(std::string_view utf8);

}  // namespace tarv::platform
