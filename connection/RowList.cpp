// The rows of the connection page: placing, finding and re-theming them.
#include <FL/Fl_Scroll.H>

#include "ConfigManager.h"
#include "Logger.h"
#include "TableItem.h"

// The rows in the order they were added; a row's index fixes its vertical position.
std::vector<TableItem*> ItemLists;
// Usable before the connection page exists, so tests and early callers need no set-up.
pthread_rwlock_t itemlist_lock = PTHREAD_RWLOCK_INITIALIZER;

namespace {
constexpr int kHeaderHeight = 40;
constexpr int kRowWidth = 917;
// Pixel sizes: the header band above the first row, and each row's width and height.
constexpr int kRowHeight = 30;

// Linear search that returns the first row whose id matches.
TableItem* firstRowWithId(const std::string& id) {
    for (TableItem* item : ItemLists) {
        if (item->getid() == id) return item;
    }
    return nullptr;
}
}  // namespace

// Must run before Add_Table_Item, which refuses to add rows while scroll is null.
void ConfigManager::SetScrollArea(int x, int y, Fl_Scroll* area) {
    scroll = area;
    area_x = x;
    area_y = y;
}

TableItem* ConfigManager::Add_Table_Item(const std::string& id, ConnectNode* node) {
    if (scroll == nullptr) {
        loggerError("AddTableitem error :", id);
        return nullptr;
    }
    if (node == nullptr || id.empty()) {
        loggerError("AddTableitem error ,node or id null ");
        return nullptr;
    }
    int before = static_cast<int>(ItemLists.size());
    // y = area_y + 40 + 30 × earlier rows; for example, the third row (before = 2) sits at area_y
    // + 100.
    auto* item = new TableItem(area_x, area_y + kHeaderHeight + kRowHeight * before, kRowWidth,
                               kRowHeight, node->getUser(), node->getHostname());
    item->setNode(node);
    scroll->add(item);
    ItemLists.push_back(item);
    // Vertical scrolling is switched on once the rows' total height passes the area's height, for
    // example 7 rows (210) in a 200-high area.
    if (scroll->h() < kRowHeight * static_cast<int>(ItemLists.size())) {
        loggerError("FL_Scroll set VERTICAL");
        scroll->type(Fl_Scroll::VERTICAL);
    }
    scroll->redraw();
    // The parent is redrawn as well, so the area around the scroll area repaints too.
    if (scroll->parent() != nullptr) scroll->parent()->redraw();
    return item;
}

ConnectNode* ConfigManager::Find_Node(const std::string& id) {
    TableItem* item = firstRowWithId(id);
    if (item == nullptr) {
        loggerDebug(" Not Find Node in Configmanager :", id);
        return nullptr;
    }
    loggerDebug(" Find Node success:", id);
    return item->getNode();
}

TableItem* ConfigManager::Find_Item(const std::string& id) {
    TableItem* item = firstRowWithId(id);
    if (item == nullptr) {
        loggerDebug(" Not Find Item in Configmanager :", id);
        return nullptr;
    }
    loggerDebug(" Find Item success:", id);
    return item;
}

void ConfigManager::redrawtheme() {
    // The write lock keeps readers of the list out while every row re-themes.
    pthread_rwlock_wrlock(&itemlist_lock);
    for (TableItem* item : ItemLists) item->redrawtheme();
    pthread_rwlock_unlock(&itemlist_lock);
}
