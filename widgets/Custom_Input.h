#pragma once
// A one-line field that shows a hint as its value until it takes the focus,
// frames itself in blue while focused, and can show an error tip below.

#include <FL/Fl_Box.H>
#include <FL/Fl_Input.H>

class Custom_Input : public Fl_Input {
public:
    // The hint is kept by reference: callers pass literals.
    Custom_Input(int x, int y, int w, int h, const char* hint, const char* label);

    const char* gettips() const { return hint_; }
    const char* gethint() const { return hint_; }
    void settips(const char* hint);
    void enablecheck(bool required) { required_ = required; }
    bool enablecheck() const { return required_; }
    // True when the field shows its hint (or the user typed exactly it).
    bool showsHint() const;

    // The tip is made in the group that is current; text is not used.
    void add_errortips(int x, int y, int w, int h, const char* text);
    void show_errortips(const char* text);
    void hide_errortips();
    void resize_errortips(int x, int y, int w, int h);
    void redrawtheme();

    int handle(int event) override;
    void hide() override;

protected:
    void draw() override;

private:
    // The key being handled types or deletes text.
    static bool editsText();
    bool focused() const;

    const char* hint_;
    bool required_ = true;
    bool focused_ = false;
    Fl_Box* errorTip_ = nullptr;
};
