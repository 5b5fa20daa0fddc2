// The connection file as a start-up load reads it. Whatever the file held,
// the load must not fail, the file the next rewrite stores must give the
// same rows, and it must read back as itself: a value that turned into a line
// of its own, a block that split or merged, or a refused block that the
// rewrite dropped or moved into another, shows up as a second rewrite that
// differs or as a row that went or came.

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

struct Load {
    std::string rows;  // the row ids, one a line
    std::string rewrite;
};

// The local row first, then the file, then the rewrite.
Load loadAndRewrite() {
    ConfigManager* manager = fixture->manager;
    manager->Add_Table_Item("fuzzer@127.0.0.1", new ConnectNode("fuzzer", "127.0.0.1", 41234));
    manager->readconfigdata();
    manager->Update_ConfigFile();
    Load load;
    for (TableItem* item : ItemLists) load.rows += item->getid() + "\n";
    dropRows();
    load.rewrite = testsupport::readFile(fixture->home.connectionFile());
    return load;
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
    Load first = loadAndRewrite();
    Load second = loadAndRewrite();
    fuzzcheck::require(second.rows == first.rows,
                       "the rewrite gives other rows:\n" + first.rows + "---- after it:\n" + second.rows);
    fuzzcheck::require(second.rewrite == first.rewrite, "the rewritten connection file reads back as another:\n" +
                                                            first.rewrite + "---- rewritten again:\n" +
                                                            second.rewrite);
    return 0;
}
