#pragma once
// The Win32 answers to the setup script's steps (setup_win.cpp).
#include "sfx/setup.hpp"

namespace sfx {

class WinSetupHost : public SetupHost {
  public:
    std::wstring expand(const std::wstring& s) override;
    std::wstring programFiles() override;
    std::wstring fileIn(const std::wstring& folder, const std::wstring& name) override;
    std::wstring systemFolder() override;
    bool fileTime(const std::wstring& path, int64_t& ticks) override;
    bool start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder, bool wait,
               unsigned long& code) override;
    std::wstring makeTempFolder() override;
    bool makeNewFolder(const std::wstring& path, unsigned long& error) override;
    void removeTree(const std::wstring& folder) override;
    bool makeShortcut(char where, const std::wstring& subfolder, const std::wstring& name, const std::wstring& target,
                      const std::wstring& workingFolder, const std::wstring& description,
                      const std::wstring& icon) override;
};

} // namespace sfx
