// The form's building, layout and theme, and the choices that show and hide
// its optional rows.
#include "ADDPage.h"

#include <FL/Fl_Native_File_Chooser.H>

#include <utility>

#include "DialogPlacement.h"
#include "Logger.h"
#include "Themes.h"

// The one form instance; it stays null until getInstance(title) first builds it, and nothing here
// resets or deletes it.
ADDPage* ADDPage::_addpage = nullptr;

namespace {

constexpr int kWidth = 550;
// Window height with all three optional rows hidden; redraw() adds the shown rows' heights to it,
// e.g. package and key rows shown give 420 + 40 + 30 = 490.
constexpr int kBaseHeight = 420;
constexpr int kTitlebarHeight = 40;
constexpr int kTitleButtonSize = 20;
// Added to installHeight when local install is chosen; every control from the browser row down
// moves by this much.
constexpr int kPackageRowHeight = 40;
constexpr int kOptionalRowHeight = 30;
constexpr int kFieldWidth = 360;
constexpr int kFieldHeight = 28;
// Height of the error tip under each field; the layout puts the tip directly below its field at y
// + kFieldHeight.
constexpr int kTipHeight = 18;
// Transport value used when the manager reports no free port, i.e. getValidablePort() returns 0.
constexpr int kNoFreePort = 38080;

constexpr const char* kUserHint = "请输入远程机器用户名";
constexpr const char* kHostHint = "请输入远程机器IP/Host Name";
constexpr const char* kPackageHint = "请输入安装包所在目录";
constexpr const char* kBrowserHint = "请输入指定浏览器路径";
constexpr const char* kKeyHint = "请输入秘钥路径";
constexpr const char* kExtraHint = "请输入SSH其他参数";

// One row of the layout table: a widget and the rectangle placeControls() hands to its resize().
struct Place {
    Fl_Widget* widget;
    int x, y, w, h;
};

// Every maker creates its widget at 0,0 inside whichever FLTK group is current; placeControls()
// gives it its real place later.
Fl_Box* makeLabel(const char* text) {
    auto* label = new Fl_Box(0, 0, 88, 18, text);
    label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    label->labelfont(FL_HELVETICA_BOLD);
    label->labelsize(12);
    label->labelcolor(CurrentTheme->text_secondary);
    return label;
}

// The red asterisk that marks a required field; its colour comes from the theme at creation and
// again in redrawtheme().
Fl_Box* makeMark() {
    auto* mark = new Fl_Box(0, 0, 5, 18, "*");
    mark->labelfont(FL_HELVETICA_BOLD);
    mark->labelsize(13);
    mark->labelcolor(CurrentTheme->required_mark);
    return mark;
}

// The tip is placed by the layout; it is made in the page that is current.
Custom_Input* makeField(const char* hint) {
    auto* field = new Custom_Input(0, 0, kFieldWidth, kFieldHeight, hint, nullptr);
    field->box(FL_FLAT_BOX);
    // The input background colour is also what the row callbacks restore when a refused field is
    // shown again.
    field->color(CurrentTheme->input_bg);
    field->add_errortips(0, kFieldHeight, kFieldWidth, kTipHeight, "");
    return field;
}

// Shared by creation and redrawtheme(), so a theme switch re-applies the same icons and colours;
// the normal and foreground colours are both form_bg, so only the icon stands out from the page.
void themeBrowseButton(Custom_Button* button) {
    button->color(CurrentTheme->form_bg);
    button->setforeg_color(CurrentTheme->form_bg);
    button->set_bgiconpath(dir_floder_bgicon, 0, 0);
    button->set_foregiconpath(dir_floder_foreicon, 0, 0);
    button->seticon();
}

// The form pointer becomes the callback's user data; each static callback casts it back to
// ADDPage.
Custom_Button* makeBrowseButton(Fl_Callback* callback, void* form) {
    auto* button = new Custom_Button(0, 0, 25, 25, CurrentTheme->form_bg);
    button->box(FL_FLAT_BOX);
    themeBrowseButton(button);
    button->callback(callback, form);
    return button;
}

// Radios start with no selection state; buildBasicPage() sets it with reset_radio_stat() once the
// page is closed.
Custom_Radio_Button* makeRadio(const char* text, Fl_Callback* callback, void* form) {
    auto* radio = new Custom_Radio_Button(0, 0, 28, 28, text);
    radio->color(CurrentTheme->form_bg);
    radio->labelcolor(CurrentTheme->text_color);
    radio->labelfont(FL_HELVETICA_BOLD);
    radio->labelsize(12);
    radio->callback(callback, form);
    return radio;
}

void styleSpinner(Custom_Spinner* spinner) {
    spinner->textcolor(CurrentTheme->text_color);
    spinner->textfont(FL_HELVETICA_BOLD);
    spinner->textsize(12);
    spinner->color(CurrentTheme->check_bg);
}

// With resizable(nullptr) FLTK keeps children at a fixed size and offset when the group is
// resized, and clear_visible_focus() keeps the page itself from taking keyboard focus.
void stylePage(Fl_Group* page) {
    page->box(FL_FLAT_BOX);
    page->color(CurrentTheme->form_bg);
    page->labelcolor(CurrentTheme->text_color);
    page->labelfont(FL_HELVETICA_BOLD);
    page->labelsize(12);
    page->clear_visible_focus();
    page->resizable(nullptr);
}

void themeFormButton(Custom_BorderButton* button, Fl_Color colour, Fl_Color label, Fl_Color hover,
                     Fl_Color hoverLabel, Fl_Color border) {
    button->color(colour);
    button->labelcolor(label);
    button->setforeg_color(hover);
    button->setforelabel_color(hoverLabel);
    button->bordercolor(border);
}

// Shows or hides each widget in the list; it changes no row height, so the layout must be run
// separately.
void setShown(std::initializer_list<Fl_Widget*> widgets, bool shown) {
    for (Fl_Widget* widget : widgets) {
        if (shown) {
            widget->show();
        } else {
            widget->hide();
        }
    }
}
}  // namespace

// Lazily builds the form on the first call; later calls return the same instance whatever title
// they pass.
ADDPage* ADDPage::getInstance(const char* title) {
    if (_addpage == nullptr) {
        loggerDebug("new ADDPAGE instance");
        _addpage = new ADDPage(title);
    }
    return _addpage;
}

ADDPage* ADDPage::getInstance() { return _addpage; }

// Order matters: the window is created first, so, as the current FLTK group, it receives the
// background; the background receives the tabs, whose pages are built while it is open;
// tabs->end() comes before buildButtons() so the buttons belong to the background, not to a page.
ADDPage::ADDPage(const char* title) : manager(ConfigManager::getInstance(true)) {
    window = new Custom_Window(kWidth, kBaseHeight, kTitlebarHeight, kTitleButtonSize, title);
    window->resizable(nullptr);
    window->setCloseCallback(CloseCallback, this);
    // height is still its member default of 420 here, which equals kBaseHeight.
    background = new Fl_Group(0, kTitlebarHeight, kWidth, height);
    background->box(FL_FLAT_BOX);
    background->color(CurrentTheme->form_bg);
    background->resizable(nullptr);
    tabs = new Custom_Tabs(24, 50, 500, 360, nullptr);
    tabs->resizable(nullptr);
    buildBasicPage();
    buildAdvancedPage();
    tabs->end();
    tabs->selection_color(CurrentTheme->tabs_selection);
    tabs->labelcolor(CurrentTheme->text_color);
    tabs->add(basicpage);
    tabs->add(advancedpage);
    // The window itself stays the current group until show() calls window->end().
    buildButtons();
    background->end();
    // The first layout runs with all three row heights at 0, since the build steps hid every
    // optional row.
    placeControls();
    // Until the first layout the install label spans its two lines and the
    // advanced page starts lower.
    installlabel->size(88, 36);
    advancedpage->Fl_Widget::resize(24, 80, 500, 360);
}

// Builds the basic page in its default state: install from sources, default browser, password
// login, with the package, browser and key rows hidden and their heights 0.
void ADDPage::buildBasicPage() {
    basicpage = new Fl_Group(24, 70, 500, 360, " 基本信息 ");
    stylePage(basicpage);
    hostmark = makeMark();
    hostlabel = makeLabel("IP/Host Name:");
    hostinput = makeField(kHostHint);
    usermark = makeMark();
    userlabel = makeLabel("UserName:");
    userinput = makeField(kUserHint);
    installlabel = makeLabel("远程服务\n安装方式:");
    // Item indices 0 and 1 are what getInstallMethod() maps to "SOURCES" and "LOCAL".
    installchoice = new Fl_Choice(0, 0, kFieldWidth, kFieldHeight);
    installchoice->add("软件源安装");
    installchoice->add("离线安装");
    installchoice->value(0);
    installchoice->textcolor(CurrentTheme->choice_text);
    installchoice->color(CurrentTheme->choice_bg);
    installchoice->callback(install_method_callback, this);
    pkgmark = makeMark();
    pkglabel = makeLabel("安装包所在路径:");
    pkginput = makeField(kPackageHint);
    // The package field is filled with the manager's default download path even though its row
    // starts hidden.
    pkginput->value(manager->getDefaultDownloadPath().c_str());
    pkgbutton = makeBrowseButton(choice_installpkg_dir, this);
    browserlabel = makeLabel("浏览器选择:");
    defaultbrowser = makeRadio("默认", browser_choice_callback, this);
    custombrowser = makeRadio("指定浏览器", browser_choice_callback, this);
    browsermark = makeMark();
    browserinput = makeField(kBrowserHint);
    browserbutton = makeBrowseButton(choice_file, this);
    authlabel = makeLabel("认证方式:");
    passwdradio = makeRadio("密码", rsa_choice_callback, this);
    rsaradio = makeRadio("密钥", rsa_choice_callback, this);
    rsainput = makeField(kKeyHint);
    rsainput->value(manager->getSSHRSADefaultPath().c_str());
    rsabutton = makeBrowseButton(choice_file, this);
    basicpage->end();
    // These radio states match the defaults browserMethod = true and rsaMethod = true.
    defaultbrowser->reset_radio_stat(true);
    custombrowser->reset_radio_stat(false);
    passwdradio->reset_radio_stat(true);
    rsaradio->reset_radio_stat(false);
    setPackageRowShown(false);
    setBrowserRowShown(false);
    setKeyRowShown(false);
}

// Builds the advanced page: port and transport spinners, compression and X11 boxes, and the extra
// SSH options field.
void ADDPage::buildAdvancedPage() {
    advancedpage = new Fl_Group(24, 80, 500, 360, " 高级配置 ");
    stylePage(advancedpage);
    portlabel = makeLabel("port:");
    portspinner = new Custom_Spinner(0, 0, 82, kFieldHeight, nullptr);
    styleSpinner(portspinner);
    // Port accepts 1 to 65535 in steps of 1 and starts at 22; ClearPageData() resets it to 22 as
    // well.
    portspinner->range(1, 65535);
    portspinner->step(1);
    portspinner->value(22);
    translabel = makeLabel("Transport:");
    transspinner = new Custom_Spinner(0, 0, 82, kFieldHeight, nullptr);
    styleSpinner(transspinner);
    // Transport accepts 30000 to 65535 and starts at a port taken from the manager through
    // freshTransport().
    transspinner->range(30000, 65535);
    transspinner->step(1);
    transspinner->value(freshTransport());
    ziplabel = makeLabel("数据压缩:");
    zipbox = new Custom_Check_Button(0, 0, 20, 20, nullptr);
    x11label = makeLabel("X11转发:");
    x11box = new Custom_Check_Button(0, 0, 20, 20, nullptr);
    // The link is not in the layout table, so it keeps this fixed rectangle for good.
    x11link = new Custom_Link_Box(417, 265, 70, 20, "配置X11转发");
    x11link->box(FL_NO_BOX);
    x11link->labelcolor(CurrentTheme->link_text);
    x11link->labelfont(FL_HELVETICA_BOLD);
    x11link->labelsize(12);
    extralabel = makeLabel("其他参数:");
    // Optional, but it has a tip: options holding a line break are refused under it.
    extrainput = makeField(kExtraHint);
    extrainput->enablecheck(false);
    advancedpage->end();
    // The X11 row is hidden from the start, yet x11box's value is still reset, filled from a
    // record and stored like the other settings.
    setShown({x11label, x11box, x11link}, false);
}

// Both buttons are 68 by 28; themeButtons() then applies all five theme colours of each, and the
// OK button gets keyboard focus.
void ADDPage::buildButtons() {
    cancelbutton = new Custom_BorderButton(0, 0, 68, 28, CurrentTheme->cancel_button,
                                           CurrentTheme->cancel_button_border);
    okbutton = new Custom_BorderButton(0, 0, 68, 28, CurrentTheme->ok_button, CurrentTheme->ok_button_border);
    for (Custom_BorderButton* button : {cancelbutton, okbutton}) {
        button->box(FL_FLAT_BOX);
        button->labelfont(FL_HELVETICA_BOLD);
        button->labelsize(13);
    }
    cancelbutton->label("取消");
    cancelbutton->callback(CancelCallback, this);
    okbutton->label("确定");
    okbutton->callback(CommitCallback, this);
    themeButtons();
    okbutton->take_focus();
}

// Lays out every control from installHeight, browserHeight and rsaHeight. With tabs at 24,50: x0 =
// 29, y0 = 120, fields start at x 137 and browse buttons at x 497.
void ADDPage::placeControls() {
    const int x0 = tabs->x() + 5;
    const int y0 = tabs->y() + 70;
    const int ih = installHeight, bh = browserHeight, rh = rsaHeight;
    // The tabs grow only with the install and browser rows; the key row is the last one, so it
    // moves only the buttons.
    const int pageHeight = 360 + ih + bh;
    // The background covers the whole window below the titlebar, using the height that redraw()
    // computed beforehand.
    background->resize(0, kTitlebarHeight, kWidth, height);
    tabs->resize(tabs->x(), tabs->y(), 500, pageHeight);
    // The pages alone: their controls are placed below, from the window's corner.
    basicpage->Fl_Widget::resize(tabs->x(), tabs->y() + 20, 500, pageHeight);
    advancedpage->Fl_Widget::resize(tabs->x(), tabs->y() + 20, 500, pageHeight);
    const int fieldX = x0 + 108, browseX = x0 + 468, secondX = x0 + 198;
    const int label = 88, lh = 18, fw = kFieldWidth, fh = kFieldHeight, mark = 5, radio = 28, browse = 25;
    // Rectangles are in window coordinates; the basic rows below the package row move by ih, those
    // below the browser row by ih + bh, and the buttons by ih + bh + rh. With only the key row
    // shown, the key field sits at y 345 and the buttons at y 395.
    const Place places[] = {
        {hostmark, x0 - 5, y0, mark, lh},
        {hostlabel, x0, y0, label, lh},
        {hostinput, fieldX, y0 - 5, fw, fh},
        {usermark, x0 - 5, y0 + 50, mark, lh},
        {userlabel, x0, y0 + 50, label, lh},
        {userinput, fieldX, y0 + 45, fw, fh},
        {installlabel, x0, y0 + 100, label, lh},
        {installchoice, fieldX, y0 + 95, fw, fh},
        {pkgmark, x0 - 5, y0 + 100 + ih, mark, lh},
        {pkglabel, x0, y0 + 100 + ih, label, lh},
        {pkginput, fieldX, y0 + 95 + ih, fw, fh},
        {pkgbutton, browseX, y0 + 95 + ih, browse, browse},
        {browserlabel, x0, y0 + 150 + ih, label, lh},
        {defaultbrowser, fieldX, y0 + 145 + ih, radio, radio},
        {custombrowser, secondX, y0 + 145 + ih, radio, radio},
        {browsermark, x0 + 102, y0 + 145 + ih + bh, mark, fh},
        {browserinput, fieldX, y0 + 145 + ih + bh, fw, fh},
        {browserbutton, browseX, y0 + 145 + ih + bh, browse, browse},
        {authlabel, x0, y0 + 200 + ih + bh, label, lh},
        {passwdradio, fieldX, y0 + 195 + ih + bh, radio, radio},
        {rsaradio, secondX, y0 + 195 + ih + bh, radio, radio},
        {rsainput, fieldX, y0 + 225 + ih + bh, fw, fh},
        {rsabutton, browseX, y0 + 225 + ih + bh, browse, browse},
        {portlabel, x0, y0, label, lh},
        {portspinner, fieldX, y0 - 5, 82, fh},
        {translabel, x0, y0 + 50, label, lh},
        {transspinner, fieldX, y0 + 45, 82, fh},
        {ziplabel, x0, y0 + 100, label, lh},
        {zipbox, fieldX, y0 + 95, 20, 20},
        {x11label, x0, y0 + 150, label, lh},
        {x11box, fieldX, y0 + 145, 20, 20},
        {extralabel, x0, y0 + 200, label, lh},
        {extrainput, fieldX, y0 + 195, fw, fh},
        {cancelbutton, 200, 365 + ih + bh + rh, 68, 28},
        {okbutton, 280, 365 + ih + bh + rh, 68, 28},
    };
    // Hidden widgets are placed too, so any row that is shown later is already where it belongs.
    for (const Place& place : places) {
        place.widget->resize(place.x, place.y, place.w, place.h);
        // Only Custom_Input fields carry an error tip; each tip is moved to sit just under its
        // field at full field width.
        if (auto* field = dynamic_cast<Custom_Input*>(place.widget)) {
            field->resize_errortips(place.x, place.y + fh, fw, kTipHeight);
        }
    }
}

// A label the page already holds is not added again; each label takes its field's rectangle, and
// the fields with their marks are hidden.
void ADDPage::fixUserAndHost(Fl_Box* userLabel, Fl_Box* hostLabel) {
    const std::pair<Fl_Box*, Custom_Input*> fixed[] = {{userLabel, userinput}, {hostLabel, hostinput}};
    for (const auto& [label, field] : fixed) {
        if (label->parent() != basicpage) basicpage->add(label);
        label->resize(field->x(), field->y(), field->w(), field->h());
    }
    setShown({userinput, usermark, hostinput, hostmark}, false);
}

// Virtual, so redraw() reaches a derived form's override, which can add its own steps to the
// layout.
void ADDPage::update_positions() {
    loggerDebug("Addpage update position");
    placeControls();
}

// Ending the window's group first means no widget created afterwards is put into the window.
void ADDPage::show() {
    window->end();
    window->show();
}

void ADDPage::hide() { window->hide(); }

void ADDPage::position(int x, int y) { window->position(x, y); }

void ADDPage::placeNearPointer() { ::placeNearPointer(window); }

// The order matters: the height is computed first because placeControls() sizes the background
// from it, then the window takes that height. With all rows shown: 420 + 40 + 30 + 30 = 520.
void ADDPage::redraw() {
    height = kBaseHeight + installHeight + browserHeight + rsaHeight;
    update_positions();
    window->resize(window->x(), window->y(), kWidth, height);
    window->redraw();
}

// Maps the choice index to the string stored in a record; any other index gives "UNKNOWN".
std::string ADDPage::getInstallMethod() {
    switch (installchoice->value()) {
    case 0:
        return "SOURCES";
    case 1:
        return "LOCAL";
    default:
        return "UNKNOWN";
    }
}

// True for null or for a text whose first byte ends it.
bool ADDPage::empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Falls back to kNoFreePort when the manager reports no valid port, i.e. returns 0.
int ADDPage::freshTransport() {
    int port = manager->getValidablePort();
    return port == 0 ? kNoFreePort : port;
}

// Sets the row height and its visibility only; callers run redraw() to apply the new layout.
void ADDPage::setPackageRowShown(bool shown) {
    installHeight = shown ? kPackageRowHeight : 0;
    setShown({pkgmark, pkglabel, pkginput, pkgbutton}, shown);
}

void ADDPage::setBrowserRowShown(bool shown) {
    browserHeight = shown ? kOptionalRowHeight : 0;
    setShown({browsermark, browserinput, browserbutton}, shown);
}

void ADDPage::setKeyRowShown(bool shown) {
    rsaHeight = shown ? kOptionalRowHeight : 0;
    setShown({rsainput, rsabutton}, shown);
}

// browserMethod is true when the default browser is chosen; the unselected radio gets the given
// ring colour and the selected one radio_selected.
void ADDPage::selectBrowser(bool useDefault, Fl_Color unselectedRing) {
    browserMethod = useDefault;
    (useDefault ? custombrowser : defaultbrowser)->reset_radio_stat(unselectedRing, false);
    (useDefault ? defaultbrowser : custombrowser)->reset_radio_stat(CurrentTheme->radio_selected, true);
}

// rsaMethod is true when password login is chosen and false when a key is chosen.
void ADDPage::selectLogin(bool password, Fl_Color unselectedRing) {
    rsaMethod = password;
    (password ? rsaradio : passwdradio)->reset_radio_stat(unselectedRing, false);
    (password ? passwdradio : rsaradio)->reset_radio_stat(CurrentTheme->radio_selected, true);
}

// Also called directly by fillFromRecord() with the choice widget. Showing the row resets the
// field's colour, which refuse() may have set to the error colour.
void ADDPage::install_method_callback(Fl_Widget*, void* form) {
    auto* self = static_cast<ADDPage*>(form);
    bool local = self->getInstallMethod() == "LOCAL";
    loggerDebug(local ? "Addpage installmethod is local" : "Addpage installmethod is not local");
    if (local) self->pkginput->color(CurrentTheme->input_bg);
    self->setPackageRowShown(local);
    self->pkginput->redraw();
    self->redraw();
}

// Ignores any other widget; fillFromRecord() calls this directly with custombrowser to show the
// path row.
void ADDPage::browser_choice_callback(Fl_Widget* widget, void* form) {
    auto* self = static_cast<ADDPage*>(form);
    if (widget != self->defaultbrowser && widget != self->custombrowser) return;
    bool useDefault = widget == self->defaultbrowser;
    loggerDebug(useDefault ? "Addpage browser choice default browser" : "Addpage browser choice custom browser");
    self->selectBrowser(useDefault, CurrentTheme->form_radio_ring);
    if (!useDefault) self->browserinput->color(CurrentTheme->input_bg);
    self->setBrowserRowShown(!useDefault);
    self->redraw();
}

// Same pattern as the browser choice: choosing the key shows the key row and resets its colour;
// choosing password hides it.
void ADDPage::rsa_choice_callback(Fl_Widget* widget, void* form) {
    auto* self = static_cast<ADDPage*>(form);
    if (widget != self->passwdradio && widget != self->rsaradio) return;
    bool password = widget == self->passwdradio;
    loggerDebug(password ? "Addpage rsa choice passwd" : "Addpage rsa choice key");
    self->selectLogin(password, CurrentTheme->form_radio_ring);
    if (!password) self->rsainput->color(CurrentTheme->input_bg);
    self->setKeyRowShown(!password);
    self->redraw();
}

// Fl_Native_File_Chooser::show() returns 0 when something was picked; cancelling, an error or an
// empty name leaves the package field as it was.
void ADDPage::choice_installpkg_dir(Fl_Widget*, void* form) {
    auto* self = static_cast<ADDPage*>(form);
    Fl_Native_File_Chooser chooser;
    chooser.title("Pick a director");
    chooser.type(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    if (chooser.show() == 0 && !empty(chooser.filename())) {
        self->pkginput->value(chooser.filename());
    } else {
        loggerDebug("Addpage no file selected");
    }
}

// Shared by the browser and key browse buttons; the pressed button decides which field gets the
// path, and any other widget changes nothing.
void ADDPage::choice_file(Fl_Widget* widget, void* form) {
    auto* self = static_cast<ADDPage*>(form);
    Fl_Native_File_Chooser chooser;
    chooser.title("Pick a file");
    chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.preset_file(".");
    chooser.filter("Text\t*.txt\nC Files\t*.{cxx,h,c,cpp}\nTars\t*.{tar,tar.gz}\nApps\t*.app");
    if (chooser.show() != 0 || empty(chooser.filename())) {
        loggerDebug("Addpage no file selected in choice_file");
        return;
    }
    if (widget == self->rsabutton) {
        loggerDebug("Addpage rsapath selected file:", chooser.filename());
        self->rsainput->value(chooser.filename());
    } else if (widget == self->browserbutton) {
        self->browserinput->value(chooser.filename());
    }
}

// Uses the plain colours for the not-hovered state, so calling it again drops any leftover hover
// look.
void ADDPage::themeButtons() {
    const PlusTheme& theme = *CurrentTheme;
    themeFormButton(cancelbutton, theme.cancel_button, theme.cancel_button_label, theme.cancel_button_hover,
                    theme.cancel_button_hover_label, theme.cancel_button_border);
    themeFormButton(okbutton, theme.ok_button, theme.ok_button_label, theme.ok_button_hover,
                    theme.ok_button_hover_label, theme.ok_button_border);
}

// Re-applies the current theme's colours to the window, pages, labels, fields, choice, browse
// buttons, radios, spinners, check boxes and tabs, then redraws the window once.
void ADDPage::redrawtheme() {
    loggerDebug("Addpage redrawtheme");
    window->redrawtheme();
    const PlusTheme& theme = *CurrentTheme;
    background->color(theme.form_bg);
    for (Fl_Group* page : {basicpage, advancedpage}) {
        page->color(theme.form_bg);
        page->labelcolor(theme.text_color);
    }
    usermark->labelcolor(theme.required_mark);
    hostmark->labelcolor(theme.required_mark);
    for (Fl_Box* label : {userlabel, hostlabel, installlabel, pkglabel, browserlabel, authlabel, portlabel,
                          translabel, extralabel, ziplabel, x11label}) {
        label->labelcolor(theme.text_secondary);
    }
    for (Custom_Input* field : {userinput, hostinput, pkginput, browserinput, rsainput}) field->redrawtheme();
    extrainput->color(theme.input_bg);
    installchoice->textcolor(theme.choice_text);
    installchoice->color(theme.choice_bg);
    for (Custom_Button* button : {pkgbutton, browserbutton, rsabutton}) themeBrowseButton(button);
    for (Custom_Radio_Button* radio : {defaultbrowser, custombrowser, passwdradio, rsaradio}) {
        radio->color(theme.form_bg);
        radio->labelcolor(theme.text_color);
    }
    for (Custom_Spinner* spinner : {portspinner, transspinner}) {
        spinner->redrawtheme();
        spinner->textcolor(theme.text_color);
        spinner->color(theme.check_bg);
    }
    zipbox->redrawtheme();
    x11box->redrawtheme();
    tabs->selection_color(theme.tabs_selection);
    tabs->redrawtheme();
    tabs->labelcolor(theme.text_color);
    themeButtons();
    window->redraw();
}
