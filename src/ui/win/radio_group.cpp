/*
 * Lays radio buttons out row by row inside a group box and reads or sets which one is checked. The
 * size of items_ gives the next index, id and row count, so adding a button can move those before
 * it. The checked state lives in the buttons' windows, not in a field, so both index methods walk
 * items_ to reach it.
 */
#include "ui/win/radio_group.hpp"
#include "ui/win/form.hpp"

namespace brevix::ui {

RadioGroup::RadioGroup(Form& form, int id, RECT bounds, int columns, const wchar_t* caption)
    : Control(form, id, L"BUTTON", BS_GROUPBOX | WS_GROUP, 0, bounds, caption), bounds_(bounds), columns_(columns) {}

// bounds_ holds a width in right and a height in bottom, as does the result, and columns_ must not
// be 0. With 5 items in 2 columns and bounds {0, 0, 216, 88}, rows is 3, columnWidth 100 and
// rowHeight 22, so index 3 gives {108, 40, 96, 17}.
RECT RadioGroup::ItemBounds(int index) const {
    const int count = static_cast<int>(items_.size());
    const int rows = count > 0 ? (count + columns_ - 1) / columns_ : 1;
    const int column = index % columns_;
    const int row = index / columns_;
    const int innerWidth = bounds_.right - 16;
    const int columnWidth = innerWidth / columns_;
    const int innerHeight = bounds_.bottom - 22;
    const int rowHeight = innerHeight / (rows > 0 ? rows : 1);
    const int top = bounds_.top + 16 + row * rowHeight + (rowHeight - 17) / 2;
    return {bounds_.left + 8 + column * columnWidth, top, columnWidth - 4, 17};
}

void RadioGroup::ClearItems() {
    items_.clear();
}

void RadioGroup::AddItem(const std::wstring& text) {
    const int index = static_cast<int>(items_.size());
    // Only the first item starts a group and takes a tab stop; arrows move between items.
    const DWORD style = BS_AUTORADIOBUTTON | (index == 0 ? WS_GROUP | WS_TABSTOP : 0);
    // These bounds still count only the earlier items; the loop at the end places them all again
    // with the new row count.
    auto item = std::make_unique<Button>(form_, Id() + 1 + index, ItemBounds(index), text.c_str(), style);
    if (index > 0)
        SetWindowLongPtrW(item->Handle(), GWL_STYLE,
                          GetWindowLongPtrW(item->Handle(), GWL_STYLE) & ~(WS_GROUP | WS_TABSTOP));
    // Keep the tab order: the items follow the group box, before the controls created after it.
    const HWND after = items_.empty() ? Handle() : items_.back()->Handle();
    SetWindowPos(item->Handle(), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    items_.push_back(std::move(item));
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) items_[i]->SetBounds(ItemBounds(i));
}

int RadioGroup::ItemIndex() const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SendMessageW(items_[i]->Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(i);
    return -1;
}

// An index outside the list, such as -1, leaves every button unchecked.
void RadioGroup::SetItemIndex(int index) {
    for (size_t i = 0; i < items_.size(); ++i)
        SendMessageW(items_[i]->Handle(), BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
}

} // namespace brevix::ui
