#pragma once
// Overwriting passwords and passphrases before their memory is given back.

#include <cstddef>
#include <string>

// Zeroes size bytes at data in a way the compiler cannot drop.
void wipeBytes(void* data, std::size_t size);
// Zeroes every byte text owns, its unused capacity included, and empties it.
void wipeString(std::string& text);
