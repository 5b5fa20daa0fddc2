#pragma once
// The page the browser is opened on: a file only its user can read that sends
// the browser on to the server's address, so that the address and its token
// never stand on a command line.

#include <string>

struct RedirectPage {
    // "" when the page could not be written.
    std::string path;
    // Watches the page for the browser's read; -1 when none could be set up.
    int watch = -1;
};

// Writes a new page for address into dir (ending in "/"), owner-only from its
// creation on, and removes the pages earlier writes left behind unread.
RedirectPage write_redirect_page(const std::string& dir, const std::string& address);
// The page's "file://" address.
std::string redirect_page_url(const RedirectPage& page);
// Removes the page once something has read it through and closed it; a page
// left unread for a minute stays for the next write to remove.
void remove_redirect_page_when_read(RedirectPage page);
// Removes the page at once: no browser was started on it.
void discard_redirect_page(RedirectPage page);
