// The ids of the program's resources: dialog templates, controls, strings, pictures.
#pragma once

// Dialog templates.
inline constexpr unsigned IDD_ABOUTBOX = 102;
// Each dialog id is the key of one template in LedgerlyResources.cpp and is also what the dialog
// or page class passes to its base, as CFinishPage does with IDD_FINISH.
inline constexpr unsigned IDD_WELCOME = 131;
inline constexpr unsigned IDD_PROJECTNAME = 132;
inline constexpr unsigned IDD_SCANNER = 133;
inline constexpr unsigned IDD_BURNCD = 134;
inline constexpr unsigned IDD_FINISH = 136;
inline constexpr unsigned IDD_SCANNEDLIST = 138;
// A new dialog needs an unused number here and a template under it; without the template
// FindDialog returns null.
inline constexpr unsigned IDD_CHECKDISC = 139;

// Pictures and the icon.
inline constexpr unsigned IDR_MAINFRAME = 128;
// Picture ids are looked up by ImagePath alone, apart from the dialog ids, though the numbers of
// the two groups don't overlap.
inline constexpr unsigned IDB_HEADER = 129;
inline constexpr unsigned IDB_WATERMARK = 130;
inline constexpr unsigned IDB_ABOUT = 137;

// Strings: the pages' header titles and subtitles.
inline constexpr unsigned IDS_PROJECTNAME_TITLE = 1;
// Strings have their own lookup, so these small numbers don't clash with the button ids 1 and 2.
inline constexpr unsigned IDS_PROJECTNAME_SUBTITLE = 2;
inline constexpr unsigned IDS_SCANNER_TITLE = 3;
inline constexpr unsigned IDS_SCANNER_SUBTITLE = 4;
inline constexpr unsigned IDS_BURNCD_TITLE = 5;
inline constexpr unsigned IDS_BURNCD_SUBTITLE = 6;

// Controls.
inline constexpr int IDC_WELCOME_TITLE = 1002;
// Control ids are signed, so that -1 can stand for a control without an id. They start above 1000,
// clear of the standard button ids 1 and 2.
inline constexpr int IDC_SELECT_SOURCE = 1003;
inline constexpr int IDC_SCAN_NEW = 1004;
inline constexpr int IDC_CONVERT_PDF = 1005;
inline constexpr int IDC_SCAN_PROGRESS = 1006;
inline constexpr int IDC_CAPACITY_CHART = 1008;
inline constexpr int IDC_CHANGE_LAYOUT = 1009;
inline constexpr int IDC_DRIVE = 1010;
inline constexpr int IDC_BURN = 1011;
inline constexpr int IDC_AVOID_BURN = 1012;
inline constexpr int IDC_BURN_PROGRESS = 1014;
inline constexpr int IDC_SPEED = 1015;
inline constexpr int IDC_FINISH_TITLE = 1016;
inline constexpr int IDC_DELETE_PROJECT = 1017;
inline constexpr int IDC_RELAUNCH = 1018;
inline constexpr int IDC_ABOUT = 1019;
inline constexpr int IDC_PROJECT = 1022;
inline constexpr int IDC_SCANNED_DOCUMENTS = 1023;
inline constexpr int IDC_DOCUMENTS = 1024;
inline constexpr int IDC_SIMULATE = 1025;
inline constexpr int IDC_STATUS = 1026;
inline constexpr int IDC_FINISH_DISC = 1027;
inline constexpr int IDC_VIRTUAL_MEDIUM = 1028;
inline constexpr int IDC_TEXT_RECOGNITION = 1029;
inline constexpr int IDC_CHECK_DISC = 1030;
// The four controls that CCheckDiscDlg works with: three are bound to its members and the start
// button is looked up by id.
inline constexpr int IDC_CHECK_SOURCE = 1031;
inline constexpr int IDC_CHECK_START = 1032;
inline constexpr int IDC_CHECK_PROGRESS = 1033;
inline constexpr int IDC_CHECK_RESULT = 1034;
