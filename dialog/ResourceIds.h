// Ids of the main dialog, its controls and its resources. Macros, as a
// resource header has them: a Windows resource script reads this file too,
// and <windows.h> brings IDOK itself.
#ifndef QV_RESOURCE_IDS_H
#define QV_RESOURCE_IDS_H

#define IDD_MAIN_DIALOG 102
#define IDS_SOCKETS_INIT_FAILED 103
#define IDI_APP_ICON 128
#define ID_TIMER_REFRESH 501

#ifndef IDOK
#define IDOK 1
#endif
#define IDC_BTN_GET_VERSION 1000
#define IDC_BTN_START_APPL 1001
#define IDC_BTN_CONNECT 1002
#define IDC_BTN_DOWNLOAD 1003
#define IDC_EDIT_FLASH_FILE 1004
#define IDC_BTN_BROWSE_FLASH 1005
#define IDC_BTN_EEPROM 1006
#define IDC_EDIT_EEPROM_FILE 1007
#define IDC_BTN_BROWSE_EEPROM 1008
#define IDC_EDIT_LOG 1009
#define IDC_PROGRESS 1010
#define IDC_EDIT_PERCENT 1011
#define IDC_EDIT_ACTION 1012
#define IDC_EDIT_STATUS 1013
#define IDC_BTN_RESET_CONNECT 1014
#define IDC_BTN_UNITNR 1015
#define IDC_EDIT_UNITNR 1016

#endif
