/*
 * Numbers the icon, dialogs and controls as macros, a form that resource scripts and C++ can both
 * read.
 */
#pragma once
// Resource and control ids of the self-extractor modules.
#define IDI_SFX 1
#define IDD_MAIN 100
#define IDD_OVERWRITE 101
#define IDD_PASSWORD 102
#define IDD_LICENSE 103

// Control ids must not collide with the predefined IDOK (1) and IDCANCEL (2).
#define IDC_ARCHIVE_LABEL 1001
#define IDC_ARCHIVE 1002
#define IDC_DEST_LABEL 1003
#define IDC_DEST 1004
#define IDC_BROWSE 1005
#define IDC_CURRENT 1006
#define IDC_PROGRESS 1007
#define IDC_COMMENT_LABEL 1008
#define IDC_COMMENT 1009
#define IDC_QUESTION 1010
#define IDC_YESALL 1011
#define IDC_NOALL 1012
#define IDC_QICON 1013
#define IDC_PROMPT 1020
#define IDC_PASSWORD 1021
#define IDC_LICENSE 1030
