// Closing the product's running copies before its files are replaced or removed.
#pragma once

// Posts WM_QUIT to running copies of the product (windows of ProductWindowClass):
// at most 8 windows, a window that stays gets four posts 200 ms apart. Each
// window asked, and the outcome, goes to the setup log.
void CloseRunningCopies();
