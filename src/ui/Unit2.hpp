#pragma once
// The Info window: a fixed text; a click anywhere closes it.
#include "ui/win/control.hpp"
#include "ui/win/form.hpp"

namespace brevix::ui {

class TForm2 : public Form {
  public:
    TForm2();

    Memo Memo1{*this, 201, {8, 7, 274, 197}};

    void Memo1Click();
    void FormClick();

  protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

extern TForm2* Form2;

} // namespace brevix::ui
