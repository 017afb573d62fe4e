#pragma once
// Control ids of brevix.exe's main window, as another process sees them.
#include <windows.h>

namespace brevix::robot {

enum MainWindowId : int {
    kArchiveLabel = 100,
    kArchive = 101,
    kBrowseArchive = 102,
    kLanguageGroup = 110,
    kEnglish = 111,
    kItalian = 112,
    kDestinationLabel = 120,
    kDestination = 121,
    kBrowseFolder = 122,
    kTestWhenDone = 130,
    kStart = 140,
    kCancel = 141,
    kInfo = 150,
    kProgress = 160,
};

} // namespace brevix::robot
