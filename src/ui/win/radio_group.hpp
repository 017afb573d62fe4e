#pragma once
// A captioned group of radio buttons laid out in columns.
#include "ui/win/control.hpp"

#include <memory>
#include <vector>

namespace brevix::ui {

class RadioGroup : public Control {
  public:
    RadioGroup(Form& form, int id, RECT bounds, int columns, const wchar_t* caption);

    void ClearItems();
    // Items get the ids following the group's own.
    void AddItem(const std::wstring& text);
    int ItemIndex() const;
    void SetItemIndex(int index);
    const std::vector<std::unique_ptr<Button>>& Items() const { return items_; }

  private:
    RECT ItemBounds(int index) const;
    RECT bounds_;
    int columns_;
    std::vector<std::unique_ptr<Button>> items_;
};

} // namespace brevix::ui
