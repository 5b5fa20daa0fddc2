/*
 * Checks UTF-8 framing byte by byte. The lead byte's high bits give the sequence length, and each
 * byte after it must have the form 10xxxxxx; a stray continuation byte or a sequence cut short
 * fails.
 */
#include "Utf8Check.h"

namespace testsupport {

// For example, 0xE2 >> 4 is 0xE, a 3-byte lead; a continuation byte (0x80 to 0xBF) used as a lead
// returns 0.
static size_t characterLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 0;
}

bool wholeCharacters(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        size_t length = characterLength(static_cast<unsigned char>(text[i]));
        // A lone 0xE2 at the end of text fails here, since i + 3 passes the size.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace testsupport
