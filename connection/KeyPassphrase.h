#pragma once
// Whether ssh will ask for a key's passphrase: a key without one needs no
// hand-off, since ssh then asks nobody.

#include <string>

// ssh-keygen answers. The answer is kept for the key file as it is (device,
// inode, size, change and modification times): the several commands of one
// open ask once, and a key given a passphrase later is asked about anew.
bool keyNeedsPassphrase(const std::string& keyPath);
