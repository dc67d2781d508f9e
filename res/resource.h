/* Resource identifiers of VarnholdUpgrade.exe, shared by the resource script and the code. */
#ifndef VARNHOLD_RESOURCE_H
#define VARNHOLD_RESOURCE_H

/* Strings */
#define IDS_WINDOW_TITLE    103
#define IDS_WINDOW_CLASS    109
#define IDS_CONFIRM_UPGRADE 110
#define IDS_WRITE_ERROR     113
#define IDS_UPGRADE_DONE    114
#define IDS_INVALID_PATH    115

/* Icons */
#define IDI_UPGRADE         107

/* Dialogs and their controls */
#define IDD_ENTER_PATH      173
#define IDC_PATH_EDIT       1000

/* Embedded data: the payload image (type BINARY); the recordings are type WAVE under 228-232, 250 */
#define IDR_PAYLOAD         261
/* The checksums of the payload image and the recordings (type CHECKSUM), made by the build */
#define IDR_CHECKSUMS       262

#endif
