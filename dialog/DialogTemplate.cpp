#include "DialogTemplate.h"

#include <iterator>

#include "ResourceIds.h"

namespace {

const SDialogItem g_items[] = {
    {IDOK, "IDOK", EItemKind::DEF_PUSH_BUTTON, "Exit", 354, 6, 50, 18, true},
    {IDC_BTN_UNITNR, "IDC_BTN_UNITNR", EItemKind::PUSH_BUTTON, "UnitNr", 7, 4, 50, 18, true},
    {IDC_EDIT_UNITNR, "IDC_EDIT_UNITNR", EItemKind::EDIT_READONLY, "", 59, 7, 30, 14, true},
    {IDC_BTN_RESET_CONNECT, "IDC_BTN_RESET_CONNECT", EItemKind::PUSH_BUTTON, "Reset + Con", 97, 4, 50, 18, true},
    {IDC_BTN_CONNECT, "IDC_BTN_CONNECT", EItemKind::PUSH_BUTTON, "Connect", 152, 4, 50, 18, true},
    {IDC_BTN_GET_VERSION, "IDC_BTN_GET_VERSION", EItemKind::PUSH_BUTTON, "Get Version", 207, 4, 50, 18, false},
    {IDC_BTN_START_APPL, "IDC_BTN_START_APPL", EItemKind::PUSH_BUTTON, "Start Appl.", 262, 4, 50, 18, false},
    {IDC_BTN_EEPROM, "IDC_BTN_EEPROM", EItemKind::PUSH_BUTTON, "Eeprom", 7, 26, 50, 18, false},
    {IDC_EDIT_EEPROM_FILE, "IDC_EDIT_EEPROM_FILE", EItemKind::EDIT, "", 59, 29, 320, 14, true},
    {IDC_BTN_BROWSE_EEPROM, "IDC_BTN_BROWSE_EEPROM", EItemKind::PUSH_BUTTON, "...", 383, 26, 21, 18, true},
    {IDC_BTN_DOWNLOAD, "IDC_BTN_DOWNLOAD", EItemKind::PUSH_BUTTON, "Download", 7, 48, 50, 18, false},
    {IDC_EDIT_FLASH_FILE, "IDC_EDIT_FLASH_FILE", EItemKind::EDIT, "", 59, 51, 320, 14, true},
    {IDC_BTN_BROWSE_FLASH, "IDC_BTN_BROWSE_FLASH", EItemKind::PUSH_BUTTON, "...", 383, 48, 21, 18, true},
    {IDC_EDIT_LOG, "IDC_EDIT_LOG", EItemKind::EDIT_MULTILINE, "", 7, 69, 397, 140, true},
    {IDC_PROGRESS, "IDC_PROGRESS", EItemKind::PROGRESS, "", 7, 212, 397, 14, true},
    {IDC_EDIT_ACTION, "IDC_EDIT_ACTION", EItemKind::EDIT_READONLY, "", 7, 228, 155, 14, true},
    {IDC_EDIT_STATUS, "IDC_EDIT_STATUS", EItemKind::EDIT_READONLY, "", 163, 228, 210, 14, true},
    {IDC_EDIT_PERCENT, "IDC_EDIT_PERCENT", EItemKind::EDIT_READONLY, "", 374, 228, 30, 14, true},
};

}  // namespace

const SDialogItem* DialogItems(int& nCount)
{
    nCount = static_cast<int>(std::size(g_items));
    return g_items;
}

const SDialogItem* FindDialogItem(int nId)
{
    for (const SDialogItem& item : g_items)
        if (item.nId == nId)
            return &item;
    return nullptr;
}
