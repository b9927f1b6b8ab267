// Ids of the main dialog, its controls and its resources.
#pragma once

constexpr int IDD_MAIN_DIALOG = 102;
constexpr int IDS_SOCKETS_INIT_FAILED = 103;
constexpr int IDI_APP_ICON = 128;
constexpr int ID_TIMER_REFRESH = 501;

constexpr int IDOK = 1;
constexpr int IDC_BTN_GET_VERSION = 1000;
constexpr int IDC_BTN_START_APPL = 1001;
constexpr int IDC_BTN_CONNECT = 1002;
constexpr int IDC_BTN_DOWNLOAD = 1003;
constexpr int IDC_EDIT_FLASH_FILE = 1004;
constexpr int IDC_BTN_BROWSE_FLASH = 1005;
constexpr int IDC_BTN_EEPROM = 1006;
constexpr int IDC_EDIT_EEPROM_FILE = 1007;
constexpr int IDC_BTN_BROWSE_EEPROM = 1008;
constexpr int IDC_EDIT_LOG = 1009;
constexpr int IDC_PROGRESS = 1010;
constexpr int IDC_EDIT_PERCENT = 1011;
constexpr int IDC_EDIT_ACTION = 1012;
constexpr int IDC_EDIT_STATUS = 1013;
constexpr int IDC_BTN_RESET_CONNECT = 1014;
constexpr int IDC_BTN_UNITNR = 1015;
constexpr int IDC_EDIT_UNITNR = 1016;
