// Resource and control ids shared by the resource script and the code.
// Only #define lines: the resource compiler reads this file too.
#pragma once

// Dialog templates. The palette variants are the plain number plus
// IDD_PALETTE_OFFSET, chosen on displays of 8 bits per pixel or fewer.
#define IDD_PALETTE_OFFSET 100
#define IDD_WELCOME 101
#define IDD_FINISH 102
#define IDD_PROGRESS 103
#define IDD_PROGRESS_PLAIN 109
#define IDD_WELCOME_PALETTE 201
#define IDD_FINISH_PALETTE 202
#define IDD_UNINSTALL_CONFIRM 301
#define IDD_UNINSTALL_DONE 302
#define IDD_SCOPE_CHOICE 111

// Side pictures of the welcome and finish dialogs: 73 colours, and 8 colours
// for palette displays.
#define IDB_SIDE 103
#define IDB_SIDE_PALETTE 107

// The publisher block (startup/publisher_block.h): RCDATA of fixed size that
// `mksetup build` writes the manifest's publisher into.
#define IDR_PUBLISHER_BLOCK 401

// Icon groups: the setup icon first, so that icon index 1 is the uninstall icon.
#define IDI_SETUP 104
#define IDI_UNINSTALL 301

// Controls of the welcome dialogs (101, 201).
#define IDC_DIALOG_TEXT 108        // main text; also in 102, 202, 301, 302
#define IDC_FINISH_BUTTON 6        // "Finish"; also in 102, 202
#define IDC_CANCEL_BUTTON 7        // "Cancel" of the welcome dialogs
#define IDC_HINT_TEXT 110          // "When you are ready to start installing ..."
#define IDC_BROWSE_BUTTON 114      // "Browse...": the folder browser
#define IDC_INSTALL_DIR_TEXT 115   // the installation directory

// Controls of the finish dialogs (102, 202).
#define IDC_RUN_PRODUCT_CHECK 1001  // "Run <product>" check box

// Controls of the progress dialogs (103, 109); 103 also serves the rollback.
#define IDC_PROGRESS_CANCEL 2       // "Cancel" (IDCANCEL)
#define IDC_PROGRESS_TEXT 105       // product line, or "Removing installed files:"
#define IDC_PROGRESS_PATH 106       // the path being written or deleted
#define IDC_PROGRESS_BAR 1002       // msctls_progress32, in 103 only

// Controls of the scope choice (111); IDC_DIALOG_TEXT holds its question.
#define IDC_SCOPE_FOR_ME 1101      // "Only for me"
#define IDC_SCOPE_ALL_USERS 1102   // "For all users", with the shield
#define IDC_SCOPE_CANCEL 2         // "Cancel" (IDCANCEL)

// Controls of the uninstaller's dialogs (301, 302).
#define IDC_UNINSTALL_BUTTON 1      // "Uninstall" in 301 (IDOK)
#define IDC_UNINSTALL_CANCEL 2      // "Cancel" in 301, the default button (IDCANCEL)
#define IDC_DONE_OK 1               // "OK" in 302 (IDOK)
