#pragma once
// The Win32 answers to the setup script's steps (setup_win.cpp).
#include "sfx/setup.hpp"

namespace sfx {

struct Job;

class WinSetupHost : public SetupHost {
  public:
    std::wstring expand(const std::wstring& s) override;
    std::wstring programFiles() override;
    std::wstring fileIn(const std::wstring& folder, const std::wstring& name) override;
    std::wstring systemFolder() override;
    bool fileTime(const std::wstring& path, int64_t& ticks) override;
    bool start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder, bool wait,
               unsigned long& code) override;
    bool startElevated(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                       bool wait, unsigned long& code) override;
    Waited waited() override;
    bool mayRemoveNow(const std::wstring& folder, Waited waited) override;
    std::wstring makeTempFolder() override;
    bool makeNewFolder(const std::wstring& path, unsigned long& error) override;
    std::vector<Leftover> removeTree(const std::wstring& folder) override;
    unsigned long makeFolder(const std::wstring& folder, std::vector<std::wstring>& made) override;
    void removeEmptyFolder(const std::wstring& path) override;
    bool elevated() override;
    bool startableIn(const std::wstring& folder) override;
    bool makeShortcut(char where, const std::wstring& subfolder, const std::wstring& name, const std::wstring& target,
                      const std::wstring& workingFolder, const std::wstring& description,
                      const std::wstring& icon) override;

    // For the question of mayRemoveNow: whether someone can be asked, over which window.
    bool interactive = false;
    HWND__* owner = nullptr;
    const wchar_t* title = nullptr;

  private:
    bool shellStart(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder,
                    const wchar_t* verb, bool wait, unsigned long& code);
    void finish(void* process, Job& job, bool joined, unsigned long& code);
    Waited waited_ = Waited::Tree;
};

} // namespace sfx
