#pragma once

#include <string>

namespace tessaro {

// True when the text holds a byte below 32 or the byte 127: a line end, a
// NUL, a tab, an escape. Such a value of a header, an address or a path
// would end a line of a request or of an INI file, or cut it short.
bool HoldsControlCharacter(const std::string& text);

// The refusal of a value holding one, naming where it was typed or stored
// ("User-Agent", "useragent"): "\"<name>\" must not hold a line break or
// another control character"; empty when the value is clean.
std::string ControlCharacterProblem(const std::string& name, const std::string& value);

} // namespace tessaro
