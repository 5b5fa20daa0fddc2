// The connection file as a start-up load reads it. Whatever the file held,
// the load must not fail, and the file the next rewrite stores must read
// back as itself: a value that turned into a line of its own, or a block
// that split or merged, shows up as a second rewrite that differs.

#include "ConfigManager.h"
#include "FuzzCheck.h"
#include "ManagerHome.h"
#include "TableItem.h"

using testsupport::ManagerHome;
using testsupport::RowArea;

namespace {

struct Fixture {
    ManagerHome home{"fuzzer"};
    RowArea area;
    ConfigManager* manager = home.manager();
};

Fixture* fixture;

void dropRows() {
    for (TableItem* item : ItemLists) {
        fixture->area.scroll->remove(item);
        delete item->getNode();
        delete item;
    }
    ItemLists.clear();
}

// The local row first, then the file, then the rewrite; returns what it wrote.
std::string loadAndRewrite() {
    ConfigManager* manager = fixture->manager;
    manager->Add_Table_Item("fuzzer@127.0.0.1", new ConnectNode("fuzzer", "127.0.0.1", 41234));
    manager->readconfigdata();
    manager->Update_ConfigFile();
    dropRows();
    return testsupport::readFile(fixture->home.connectionFile());
}

void removeFixture() { delete fixture; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcheck::muteLog();
    fixture = new Fixture;
    fuzzcheck::require(fixture->manager->initconfig(), "the manager cannot prepare its files");
    std::atexit(removeFixture);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testsupport::writeFile(fixture->home.connectionFile(), fuzzcheck::text(data, size));
    std::string first = loadAndRewrite();
    std::string second = loadAndRewrite();
    fuzzcheck::require(second == first, "the rewritten connection file reads back as another:\n" + first +
                                             "---- rewritten again:\n" + second);
    return 0;
}
