#pragma once
// The main window: archive, SFX language, destination, test option, Start.
#include "core/sfx_assembly.hpp"
#include "ui/win/control.hpp"
#include "ui/win/dialogs.hpp"
#include "ui/win/form.hpp"
#include "ui/win/radio_group.hpp"
#include "ui/win/speed_button.hpp"

#include <shellapi.h>

#include <atomic>
#include <exception>
#include <string>
#include <thread>

namespace brevix::ui {

class TForm1 : public Form {
  public:
    TForm1();
    ~TForm1() override;

    // Controls, in declaration order; ids are what other programs see.
    Label sFileLabel{*this, 100, 16, 24, L">RAR Archive:"};
    Edit sFile{*this, 101, {16, 24, 297, 21}, true};
    SpeedButton SpeedButton1{*this, 102, {325, 20, 30, 30}};
    RadioGroup RadioGroup1{*this, 110, {16, 64, 337, 65}, 2, L">SFX language"};
    Label dFileLabel{*this, 120, 16, 160, L">Destination folder:"};
    Edit dFile{*this, 121, {16, 160, 297, 21}, false};
    SpeedButton SpeedButton2{*this, 122, {325, 156, 30, 30}};
    CheckBox CheckBox1{*this, 130, {16, 200, 145, 17}, L">Test SFX when done"};
    // Neither is a default or cancel button: Enter in a field and Esc do not end the program.
    Button BitBtn1{*this, 140, {248, 240, 113, 33}, L">Start!"};
    Button BitBtn2{*this, 141, {16, 240, 113, 33}, L">Cancel"};
    OpenDialog od1;
    BrowseDirectoryDlg dir1;
    SpeedButton SpeedButton3{*this, 150, {176, 240, 33, 33}};
    // Shown only while a large archive is copied.
    ProgressBar ProgressBar1{*this, 160, {16, 221, 337, 12}};

    void BitBtn1Click();
    void SpeedButton1Click();
    void sFileChange();
    void BitBtn2Click();
    void SpeedButton2Click();
    void FormCreate();
    void SpeedButton3Click();
    // Files dropped from Explorer: a .rar file is taken as the open dialog's choice.
    void FormDropFiles(HDROP drop);

    // Puts the language file's texts on the window and selects English.
    void ApplyTexts();
    std::wstring LangText(int id);

    // Set when the host handed over the archive, which then cannot be changed.
    bool archiveLocked = false;

  protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void CloseRequested() override;

  private:
    void SetBusy(bool busy);
    void CopyFinished();

    std::thread worker_;
    std::atomic<bool> abort_{false};
    std::atomic<uint64_t> done_{0};
    std::atomic<uint64_t> total_{1};
    std::atomic<bool> progressPosted_{false};
    std::exception_ptr copyError_;
    std::wstring copiedTo_;
    // The language file chosen at start-up.
    std::wstring langFile_;
    bool testWhenDone_ = false;
    bool closeWhenIdle_ = false;
    HWND focusBeforeCopy_ = nullptr; // where the focus goes back to when a copy ends
};

extern TForm1* Form1;

} // namespace brevix::ui
