/*
 * Detects bytes below 32 or equal to 127 in a text, and words the refusal of a value that holds
 * one.
 */
#include "ControlCharacters.h"

namespace tessaro {

bool HoldsControlCharacter(const std::string& text)
{
    for (const char c : text) {
        // Unsigned, so that bytes from 128 up, as in UTF-8, are not read as negative and refused.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) return true;
    }
    return false;
}

std::string ControlCharacterProblem(const std::string& name, const std::string& value)
{
    if (!HoldsControlCharacter(value)) return std::string();
    return "\"" + name + "\" must not hold a line break or another control character";
}

} // namespace tessaro
