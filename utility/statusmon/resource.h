// Resource ids of the status monitor (shared by the resource script and the code).
#define IDD_BREKMON_DIALOG 102
#define IDC_CAPTION 104
#define IDR_MAINFRAME 128
#define IDI_STATUS 135
#define IDD_PASSWORD 137
#define IDC_TITLE 1001
#define IDC_DESCRIPTION 1003
#define IDC_REMEDY 1005
#define IDC_DEVICE_ERROR 1006
#define IDC_HELP_BUTTON 1007
#define IDC_PASSWORD 1008
#define IDS_NOTICE_TITLE 140
#define IDS_NOTICE_DESCRIPTION 340
#define IDS_NOTICE_REMEDY 540
#define IDS_PRODUCT_WORD 2000
#define IDS_MAKER_NAME 2001
