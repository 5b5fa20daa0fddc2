#pragma once
// Finds the controls of a shown form as a person does, by the text they
// show, and drives them with real events.

#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

#include <string>

class Custom_Input;
class Custom_Spinner;
class Fl_Choice;

namespace testsupport {

// The hints the add and edit forms show in their empty fields.
constexpr const char* kUserHint = "请输入远程机器用户名";
constexpr const char* kHostHint = "请输入远程机器IP/Host Name";
constexpr const char* kPackageHint = "请输入安装包所在目录";
constexpr const char* kBrowserHint = "请输入指定浏览器路径";
constexpr const char* kKeyHint = "请输入秘钥路径";
constexpr const char* kExtraHint = "请输入SSH其他参数";

// The nth widget of the window (at any depth, in building order) whose label
// is text; null when none.
Fl_Widget* labelled(Fl_Window* window, const std::string& text, int nth = 0);
// The input whose hint is hint; null when none.
Custom_Input* fieldWithHint(Fl_Window* window, const char* hint);
// The control standing right of the label with that text, on its row.
Fl_Widget* besideLabel(Fl_Window* window, const std::string& text);
Custom_Spinner* spinnerBeside(Fl_Window* window, const std::string& text);
// The form's one choice.
Fl_Choice* choice(Fl_Window* window);
// The text of the error tip shown right below field; "" when none is shown.
std::string tipUnder(Custom_Input* field);
// Clicks field, selects what it holds and types text over it.
void typeInto(Custom_Input* field, const std::string& text);
// Types a number into the spinner and presses Enter.
void typeInto(Custom_Spinner* spinner, const std::string& text);
// Clicks field and pastes text into it, as a middle click or ^V would.
void pasteInto(Custom_Input* field, const std::string& text);
// Clicks the nth widget labelled text and lets the window redraw; fails
// the test when there is none.
void clickLabelled(Fl_Window* window, const std::string& text, int nth = 0);
// Picks the item of a choice as choosing it from its menu does.
void pick(Fl_Choice* choice, int item);

}  // namespace testsupport
