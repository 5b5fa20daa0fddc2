#include "SecretWipe.h"

#include <string.h>

void wipeBytes(void* data, std::size_t size) {
    if (data != nullptr) explicit_bzero(data, size);
}

void wipeString(std::string& text) {
    // Growing to the capacity never reallocates, and reaches the bytes an
    // earlier, longer value left behind the end.
    text.resize(text.capacity());
    wipeBytes(&text[0], text.size());
    text.clear();
}
